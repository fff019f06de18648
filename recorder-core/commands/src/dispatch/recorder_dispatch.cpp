#include "recorder/commands/dispatch/recorder_dispatch.hpp"

#include <cstdint>

namespace recorder::dispatch {

namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point of the well-formed UTF-8 sequence text[at, at + length);
// none (0xFFFFFFFF) when it is not one.
std::uint32_t decode(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  std::uint32_t c = 0;
  switch (length) {
    case 1:
      return byte(0) < 0x80 ? byte(0) : 0xFFFFFFFF;
    case 2:
      if ((byte(0) & 0xE0) != 0xC0) return 0xFFFFFFFF;
      c = byte(0) & 0x1F;
      break;
    case 3:
      if ((byte(0) & 0xF0) != 0xE0) return 0xFFFFFFFF;
      c = byte(0) & 0x0F;
      break;
    default:
      return 0xFFFFFFFF;  // no white space needs four bytes
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0xFFFFFFFF;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  return c;
}

std::size_t lead_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = lead_length(static_cast<unsigned char>(text.front()));
    if (length > text.size() || !is_white_space(decode(text, 0, length))) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const std::size_t length = text.size() - start;
    if (!is_white_space(decode(text, start, length))) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace

std::string_view app_path_name(std::string_view path) {
  if (auto at = path.rfind("::"); at != std::string_view::npos) path.remove_prefix(at + 2);
  return trim_white_space(path);
}

RecorderDispatcher::RecorderDispatcher(Options options) : options_(std::move(options)) {
  for (const auto& command : recorder_commands()) {
    const std::size_t length = command->name().size();
    if (length < by_length_.size()) by_length_[length].push_back(command.get());
  }
}

RecorderDispatcher::Route RecorderDispatcher::route(std::string_view name) const {
  for (const auto& path : options_.app_command_paths) {
    if (app_path_name(path) == name) return Route{true, nullptr};
  }
  if (name.size() < by_length_.size()) {
    for (const auto* command : by_length_[name.size()]) {
      if (command->name() == name) return Route{false, command};
    }
  }
  return Route{};
}

bool RecorderDispatcher::dispatch(Request& request) const {
  const Route found = route(request.call.command);
  if (found.app) return options_.app_handler ? options_.app_handler(request) : false;
  if (found.command == nullptr) return false;
  RecorderCall call(&options_.services, options_.shell, request.call.window);
  start(*found.command, call, std::move(request), *options_.runtime);
  return true;
}

std::string not_found_sentence(std::string_view command) { return "Command " + std::string(command) + " not found"; }

platform::shell::CommandHandler command_handler(std::shared_ptr<const RecorderDispatcher> dispatcher) {
  return [dispatcher = std::move(dispatcher)](platform::shell::Invoke call, platform::shell::Responder responder) {
    Request request{std::move(call), std::move(responder)};
    bool taken = false;
    try {
      taken = dispatcher->dispatch(request);
    } catch (...) {
      // Nothing crosses into the shell; a call still held is answered.
      if (!request.responder.answered()) {
        request.responder.reject(json::Value(not_started_sentence(request.call.command)));
      }
      return;
    }
    if (!taken) request.responder.reject(json::Value(not_found_sentence(request.call.command)));
  };
}

}  // namespace recorder::dispatch
