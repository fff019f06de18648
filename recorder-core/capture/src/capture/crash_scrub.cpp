#include "recorder/capture/crash_scrub.hpp"

#include <string_view>

namespace recorder::capture {
namespace {

constexpr std::string_view kNative = "native";
constexpr std::size_t kLongestCode = 32;

bool code_character(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The last component of a path written with either separator.
std::string file_name_of(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_code_value(const std::string& value) {
  std::size_t start = 0;
  for (;;) {
    std::size_t space = value.find(' ', start);
    std::size_t end = space == std::string::npos ? value.size() : space;
    std::size_t length = end - start;
    if (length == 0 || length > kLongestCode) return false;
    for (std::size_t i = start; i < end; ++i) {
      if (!code_character(value[i])) return false;
    }
    if (space == std::string::npos) return true;
    start = space + 1;
  }
}

}  // namespace

CrashStackFrame scrub_stack_frame(const CrashStackFrame& frame) {
  CrashStackFrame kept;
  kept.function = frame.function;
  if (frame.module) kept.module = file_name_of(*frame.module);
  kept.lineno = frame.lineno;
  kept.in_app = frame.in_app;
  return kept;
}

std::vector<CrashException> scrub_crash_exceptions(const std::vector<CrashException>& exceptions) {
  std::vector<CrashException> scrubbed;
  scrubbed.reserve(exceptions.size());
  for (const CrashException& exception : exceptions) {
    CrashException out;
    bool native = exception.type == kNative;
    out.type = native ? std::string(kNative) : "panic";
    if (native && exception.value && is_code_value(*exception.value)) out.value = exception.value;
    if (exception.stacktrace) {
      CrashStackTrace trace;
      for (const CrashStackFrame& frame : exception.stacktrace->frames) trace.frames.push_back(scrub_stack_frame(frame));
      out.stacktrace = std::move(trace);
    }
    scrubbed.push_back(std::move(out));
  }
  return scrubbed;
}

}  // namespace recorder::capture
