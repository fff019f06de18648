// What of a prepared event may leave the machine: each case is an event as
// the client prepared it, and the whole event as it would be written.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "recorder/session/report/event.hpp"
#include "testkit/case_name.hpp"

namespace recorder::report {
namespace filter_test {

using capture::CrashException;
using capture::CrashStackFrame;
using capture::CrashStackTrace;

// A prepared event with every kind of field the service's form knows.
ReportEvent prepared() {
  ReportEvent e;
  e.event_id = "00112233445566778899aabbccddeeff";
  e.timestamp = 1700000000.5;
  e.platform = "native";
  e.level = "info";
  e.release = "quellmark-vorsel@1.5.1";
  e.environment = "production";
  e.sdk = Sdk{"quellmark-vorsel.report", "1.5.1"};
  e.other = json::Ordered::parse(
      R"({"tags":{"a":"b"},"user":{"username":"ann"},"contexts":{"os":{"name":"Linux"}},
          "breadcrumbs":[{"message":"clicked"}],"modules":{"libc":"2.36"},"server_name":"ann-laptop",
          "request":{"url":"file:///home/ann"},"threads":[],"fingerprint":["x"],"logger":"main",
          "debug_meta":{"images":[]}})");
  return e;
}

constexpr const char* kIdentification =
    R"("event_id":"00112233445566778899aabbccddeeff","timestamp":1700000000.5,"platform":"native",)";
constexpr const char* kTail =
    R"("release":"quellmark-vorsel@1.5.1","environment":"production","sdk":{"name":"quellmark-vorsel.report","version":"1.5.1"})";

ReportEvent usage(const char* name, const char* extra) {
  auto e = prepared();
  e.message = name;
  e.extra = json::Ordered::parse(extra);
  return e;
}

ReportEvent crash(std::vector<CrashException> exceptions, const char* level = "error") {
  auto e = prepared();
  e.level = level;
  e.message = "vector::_M_range_check: __n (which is 3) >= this->size() (which is 0)";
  e.extra = json::Ordered::parse(R"({"folder":"/home/ann/guides"})");
  e.exceptions = std::move(exceptions);
  return e;
}

CrashException native(const char* value) {
  CrashException e;
  e.type = "native";
  e.value = value;
  return e;
}

struct Case {
  const char* what;
  std::function<ReportEvent()> event;
  // The written event between identification and tail; null: not sent.
  const char* kept;
};

class FilterReportEvent : public ::testing::TestWithParam<Case> {};

TEST_P(FilterReportEvent, KeepsOnlyWhatMayLeave) {
  const Case& c = GetParam();
  auto out = filter_report_event(c.event());
  if (!c.kept) {
    EXPECT_FALSE(out.has_value()) << event_json(*out).dump();
    return;
  }
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(event_json(*out).dump(), std::string("{") + kIdentification + c.kept + kTail + "}");
}

INSTANTIATE_TEST_SUITE_P(
    Events, FilterReportEvent,
    ::testing::Values(
        Case{"a finished recording keeps only its unsigned counts",
             [] {
               return usage("usage.recording_finished",
                            R"({"folder":"/home/ann","seconds":-1,"steps":7,"dropped":2.5,"dropped_behind":true,
                                "dropped_no_screenshot":"3","dropped_not_saved":[1],"dropped_after_stop":{"n":1},
                                "text_on_card":1,"dropped_not_allowed":0})");
             },
             R"("level":"info","message":"usage.recording_finished",)"
             R"("extra":{"steps":7,"dropped_not_allowed":0,"text_on_card":1},)"},
        Case{"a finished recording before text recognition ran has no text_on_card",
             [] {
               return usage("usage.recording_finished",
                            R"({"steps":1,"seconds":2,"dropped":3,"dropped_behind":4,"dropped_no_screenshot":5,
                                "dropped_not_redacted":6,"dropped_redaction_behind":7,"dropped_not_saved":8,
                                "dropped_after_stop":9,"dropped_not_allowed":10,"dropped_as_administrator":11})");
             },
             R"("level":"info","message":"usage.recording_finished","extra":{"steps":1,"seconds":2,"dropped":3,)"
             R"("dropped_behind":4,"dropped_no_screenshot":5,"dropped_not_redacted":6,"dropped_redaction_behind":7,)"
             R"("dropped_not_saved":8,"dropped_after_stop":9,"dropped_not_allowed":10,"dropped_as_administrator":11},)"},
        Case{"a polish keeps its steps and drops its seconds",
             [] { return usage("usage.polished", R"({"seconds":12,"steps":3})"); },
             R"("level":"info","message":"usage.polished","extra":{"steps":3},)"},
        Case{"a usage name is compared as a whole",
             [] { return usage("usage.polished ", R"({"steps":3})"); }, nullptr},
        Case{"a plain message without an exception is not sent",
             [] { return usage("started", R"({"steps":3})"); }, nullptr},
        Case{"a native error code is kept and the level is fatal",
             [] { return crash({native("ACCESS_VIOLATION 0XC0000005"), native("")}, "info"); },
             R"("level":"fatal","exception":{"values":[{"type":"native","value":"ACCESS_VIOLATION 0XC0000005"},)"
             R"({"type":"native"}]},)"},
        Case{"a native value that does not read like a code is dropped",
             [] {
               return crash({native("a/b"), native("Access denied"), native("ABC.DEF"),
                             native("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), native("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
                             native("A  B")});
             },
             R"("level":"fatal","exception":{"values":[{"type":"native"},{"type":"native"},{"type":"native"},)"
             R"({"type":"native"},{"type":"native","value":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},{"type":"native"}]},)"},
        Case{"a panic keeps its frames' function, module, line and flag only",
             [] {
               CrashException e;
               e.type = "std::out_of_range";
               e.value = "vector::_M_range_check: /home/ann";
               e.module = "/usr/lib/libstdc++.so.6";
               e.thread_id = 7;
               e.mechanism = capture::CrashMechanism{"panic", false};
               CrashStackFrame f;
               f.function = "recorder::steps::take(unsigned long)";
               f.symbol = "_ZN8recorder5steps4takeEm";
               f.module = "/home/ann/bin/quellmark-vorsel";
               f.package = "/home/ann/bin/quellmark-vorsel";
               f.filename = "steps.cpp";
               f.abs_path = "/home/ann/src/steps.cpp";
               f.lineno = 12;
               f.colno = 4;
               f.pre_context = {"int a;"};
               f.context_line = "v.at(3);";
               f.post_context = {"}"};
               f.in_app = true;
               f.vars = {{"user", "ann"}};
               f.image_addr = 0x1000;
               f.instruction_addr = 0x1234;
               f.symbol_addr = 0x1200;
               f.addr_mode = "abs";
               CrashStackFrame bare;
               bare.module = "libc.so.6";
               e.stacktrace = CrashStackTrace{{f, bare}, std::make_pair(1, 2), {{"rip", "0x1"}}};
               e.raw_stacktrace = e.stacktrace;
               return crash({e});
             },
             R"("level":"fatal","exception":{"values":[{"type":"panic","stacktrace":{"frames":[)"
             R"j({"function":"recorder::steps::take(unsigned long)","module":"quellmark-vorsel","lineno":12,"in_app":true},)j"
             R"({"module":"libc.so.6"}]}}]},)"}),
    testkit::named_by_what);

}  // namespace filter_test
}  // namespace recorder::report
