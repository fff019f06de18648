#include "recorder/session/report/panic.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

constexpr int kMostFrames = 64;

struct ThrowSite {
  std::array<void*, kMostFrames> addresses{};
  int count = 0;
};
thread_local ThrowSite throw_site;

using CxaThrow = void (*)(void*, void*, void (*)(void*));

}  // namespace

// Every throw passes here first: the program's own definition of the C++
// runtime's throw comes before the runtime's, which it then calls. (The
// compiler knows the runtime's declaration, so the definition carries the
// symbol's name as its label.)
extern "C" __attribute__((noreturn, visibility("default"))) void noting_cxa_throw(void* thrown, void* type,
                                                                                    void (*destroy)(void*))
    __asm__("__cxa_throw");
extern "C" void noting_cxa_throw(void* thrown, void* type, void (*destroy)(void*)) {
  throw_site.count = backtrace(throw_site.addresses.data(), kMostFrames);
  static const auto next = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
  if (!next) std::abort();
  next(thrown, type, destroy);
  __builtin_unreachable();
}

namespace recorder::report {

namespace {

std::string file_name(const char* path) {
  if (!path) return {};
  const std::string_view text(path);
  const auto slash = text.rfind('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

std::string demangled(const char* symbol) {
  if (!symbol) return {};
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(symbol);
}

std::string own_program() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

}  // namespace

std::vector<void*> throw_site_addresses() {
  // The first address is the note-taking above.
  if (throw_site.count <= 1) return {};
  return std::vector<void*>(throw_site.addresses.begin() + 1, throw_site.addresses.begin() + throw_site.count);
}

std::vector<void*> addresses_here() {
  std::array<void*, kMostFrames> addresses{};
  const int count = backtrace(addresses.data(), kMostFrames);
  if (count <= 1) return {};
  return std::vector<void*>(addresses.begin() + 1, addresses.begin() + count);
}

std::vector<capture::CrashStackFrame> symbolised_frames(std::span<void* const> addresses) {
  std::vector<capture::CrashStackFrame> frames(addresses.size());
  char* no_debuginfo_path = nullptr;
  const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                    &no_debuginfo_path};
  Dwfl* dwfl = dwfl_begin(&callbacks);
  const bool reported = dwfl && dwfl_linux_proc_report(dwfl, getpid()) == 0 && dwfl_report_end(dwfl, nullptr, nullptr) == 0;
  const std::string program = own_program();
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    auto& frame = frames[addresses.size() - 1 - i];
    const auto address = reinterpret_cast<Dwarf_Addr>(addresses[i]);
    frame.instruction_addr = address;
    frame.function = std::string();
    if (!reported) continue;
    // A return address points after its call; the call is what ran.
    const Dwarf_Addr pc = address > 0 ? address - 1 : address;
    Dwfl_Module* module = dwfl_addrmodule(dwfl, pc);
    if (!module) continue;
    const char* path = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    frame.module = file_name(path);
    frame.in_app = path && !program.empty() && program == path;
    frame.function = demangled(dwfl_module_addrname(module, pc));
    if (Dwfl_Line* line = dwfl_module_getsrc(module, pc)) {
      int number = 0;
      if (dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr) && number > 0)
        frame.lineno = static_cast<std::uint64_t>(number);
    }
  }
  if (dwfl) dwfl_end(dwfl);
  return frames;
}

}  // namespace recorder::report
