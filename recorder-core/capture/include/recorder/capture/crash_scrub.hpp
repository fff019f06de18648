#pragma once

// What of a crash's exceptions may leave the machine: the kind of failure,
// constant-like codes and code locations, nothing else. The records are our
// own; the crash-report client's are mapped onto them where reports are
// sent.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace recorder::capture {

struct CrashStackFrame {
  std::optional<std::string> function;
  std::optional<std::string> symbol;
  std::optional<std::string> module;
  std::optional<std::string> package;
  std::optional<std::string> filename;
  std::optional<std::string> abs_path;
  std::optional<std::uint64_t> lineno;
  std::optional<std::uint64_t> colno;
  std::vector<std::string> pre_context;
  std::optional<std::string> context_line;
  std::vector<std::string> post_context;
  std::optional<bool> in_app;
  std::map<std::string, std::string> vars;
  std::optional<std::uint64_t> image_addr;
  std::optional<std::uint64_t> instruction_addr;
  std::optional<std::uint64_t> symbol_addr;
  std::optional<std::string> addr_mode;
  friend bool operator==(const CrashStackFrame&, const CrashStackFrame&) = default;
};

struct CrashStackTrace {
  std::vector<CrashStackFrame> frames;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> frames_omitted;
  std::map<std::string, std::string> registers;
  friend bool operator==(const CrashStackTrace&, const CrashStackTrace&) = default;
};

struct CrashMechanism {
  std::string type;
  std::optional<bool> handled;
  friend bool operator==(const CrashMechanism&, const CrashMechanism&) = default;
};

struct CrashException {
  std::string type;
  std::optional<std::string> value;
  std::optional<std::string> module;
  std::optional<CrashStackTrace> stacktrace;
  std::optional<CrashStackTrace> raw_stacktrace;
  std::optional<std::uint64_t> thread_id;
  std::optional<CrashMechanism> mechanism;
  friend bool operator==(const CrashException&, const CrashException&) = default;
};

// The function, line, in-app flag and the module's file name (a module path
// holds the user's home folder); nothing else.
CrashStackFrame scrub_stack_frame(const CrashStackFrame& frame);

// Per exception: "native" or "panic", the value only for a native one made
// of codes (words of 1 to 32 bytes of A to Z, 0 to 9 and "_", one space
// between words), and the stack trace's frames scrubbed without omitted frames or
// registers; module, raw stack trace, thread and mechanism never.
std::vector<CrashException> scrub_crash_exceptions(const std::vector<CrashException>& exceptions);

}  // namespace recorder::capture
