#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder/capture/crash_scrub.hpp"

namespace recorder::capture {
namespace crash_scrub_test {

CrashException native(std::optional<std::string> value) {
  CrashException e;
  e.type = "native";
  e.value = std::move(value);
  return e;
}

TEST(ScrubCrashExceptions, TypeAndCodeValues) {
  struct Row {
    const char* what;
    CrashException in;
    std::string type;
    std::optional<std::string> value;
  };
  const std::string code32(32, 'A');
  const Row rows[] = {
      {"two codes, one space", native("EXCEPTION_ACCESS_VIOLATION 0XC0000005"), "native",
       "EXCEPTION_ACCESS_VIOLATION 0XC0000005"},
      {"two spaces", native("SIGSEGV  SEGV_MAPERR"), "native", std::nullopt},
      {"a 32-byte code", native(code32), "native", code32},
      {"a 33-byte code", native(code32 + "A"), "native", std::nullopt},
      {"leading space", native(" SIGSEGV"), "native", std::nullopt},
      {"trailing space", native("SIGSEGV "), "native", std::nullopt},
      {"empty", native(""), "native", std::nullopt},
      {"lower case", native("sigsegv"), "native", std::nullopt},
      {"a path", native("/home/alice/x"), "native", std::nullopt},
      {"not ASCII", native("\xC3\x84RGER"), "native", std::nullopt},
      {"no value", native(std::nullopt), "native", std::nullopt},
      {"Native with a capital", CrashException{"Native", "SIGSEGV", {}, {}, {}, {}, {}}, "panic", std::nullopt},
      {"a panic", CrashException{"panic", "called unwrap on None", {}, {}, {}, {}, {}}, "panic", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto out = scrub_crash_exceptions({row.in});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, row.type);
    EXPECT_EQ(out[0].value, row.value);
  }
}

TEST(ScrubCrashExceptions, OnlyCodeLocationsSurvive) {
  CrashStackFrame frame;
  frame.function = "recorder::capture::run";
  frame.symbol = "_ZN8recorder";
  frame.module = "/home/alice/.local/lib/libx.so";
  frame.package = "libx";
  frame.filename = "run.cpp";
  frame.abs_path = "/home/alice/src/run.cpp";
  frame.lineno = 42;
  frame.colno = 7;
  frame.pre_context = {"a"};
  frame.context_line = "b";
  frame.post_context = {"c"};
  frame.in_app = true;
  frame.vars = {{"user", "alice"}};
  frame.image_addr = 1;
  frame.instruction_addr = 2;
  frame.symbol_addr = 3;
  frame.addr_mode = "abs";

  CrashStackFrame expected;
  expected.function = frame.function;
  expected.module = "libx.so";
  expected.lineno = 42;
  expected.in_app = true;
  EXPECT_EQ(scrub_stack_frame(frame), expected);

  CrashStackFrame file_only;
  file_only.filename = "C:\\Users\\alice\\x.cpp";
  file_only.lineno = 3;
  CrashStackFrame line_only;
  line_only.lineno = 3;
  EXPECT_EQ(scrub_stack_frame(file_only), line_only);
  CrashStackFrame windows_module;
  windows_module.module = "C:\\Users\\alice\\x.dll";
  EXPECT_EQ(scrub_stack_frame(windows_module).module, "x.dll");

  CrashException e = native("SIGSEGV");
  e.module = "/home/alice/bin/vorsel";
  e.stacktrace = CrashStackTrace{{frame}, std::pair<std::uint64_t, std::uint64_t>{1, 2}, {{"rip", "0x1"}}};
  e.raw_stacktrace = e.stacktrace;
  e.thread_id = 9;
  e.mechanism = CrashMechanism{"signalhandler", false};
  CrashException empty_trace = native("SIGABRT");
  empty_trace.stacktrace = CrashStackTrace{};
  auto out = scrub_crash_exceptions({e, empty_trace, native("SIGILL")});
  ASSERT_EQ(out.size(), 3u);
  ASSERT_TRUE(out[0].stacktrace);
  EXPECT_EQ(out[0].stacktrace->frames, (std::vector<CrashStackFrame>{expected}));
  EXPECT_EQ(out[0].stacktrace->frames_omitted, std::nullopt);
  EXPECT_TRUE(out[0].stacktrace->registers.empty());
  EXPECT_EQ(out[0].module, std::nullopt);
  EXPECT_EQ(out[0].raw_stacktrace, std::nullopt);
  EXPECT_EQ(out[0].thread_id, std::nullopt);
  EXPECT_EQ(out[0].mechanism, std::nullopt);
  ASSERT_TRUE(out[1].stacktrace);
  EXPECT_TRUE(out[1].stacktrace->frames.empty());
  EXPECT_EQ(out[2].stacktrace, std::nullopt);
}

}  // namespace crash_scrub_test
}  // namespace recorder::capture
