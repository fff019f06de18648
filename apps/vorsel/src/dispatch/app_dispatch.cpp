#include "vorsel/dispatch/app_dispatch.hpp"

namespace vorsel::dispatch {

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = byte(i + k);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

const platform::system::System& AppCall::system() const {
  if (services_->system != nullptr) return *services_->system;
  return platform::system::get();
}

std::string computer_name_text(const platform::system::System& system) {
  auto name = system.computer_name();
  if (!name || !valid_utf8(*name)) return "";
  return *name;
}

std::vector<std::string> app_command_paths() {
  std::vector<std::string> paths;
  for (const auto& command : app_commands()) {
    paths.push_back(std::string(command->unit()) + " :: " + std::string(command->name()));
  }
  return paths;
}

AppDispatcher::AppDispatcher(Services services, platform::shell::Shell* shell, platform::Runtime* runtime)
    : services_(services), shell_(shell), runtime_(runtime) {
  for (const auto& command : app_commands()) {
    const std::size_t length = command->name().size();
    if (length < by_length_.size()) by_length_[length].push_back(command.get());
  }
}

const recorder::dispatch::Command<AppCall>* AppDispatcher::find(std::string_view name) const {
  // No app command is shorter than 6 or longer than 22 characters.
  if (name.size() < 6 || name.size() >= by_length_.size()) return nullptr;
  for (const auto* command : by_length_[name.size()]) {
    if (command->name() == name) return command;
  }
  return nullptr;
}

bool AppDispatcher::invoke_dispatch(Request& request) const {
  const auto* command = find(request.call.command);
  if (command == nullptr) return false;
  recorder::dispatch::start(*command, AppCall(&services_, shell_), std::move(request), *runtime_);
  return true;
}

}  // namespace vorsel::dispatch
