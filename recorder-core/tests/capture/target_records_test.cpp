#include <gtest/gtest.h>

#include <string>

#include "recorder/capture/target_records.hpp"
#include "testkit/case_name.hpp"
#include "testkit/read_cases.hpp"

namespace recorder::capture {
namespace target_records_test {

using testkit::check_read_case;
using testkit::outcome;
using testkit::read_ok;
using testkit::ReadCase;

class CaptureTargetRead : public ::testing::TestWithParam<ReadCase> {};
TEST_P(CaptureTargetRead, GivesTheMessageOfItsSource) { check_read_case(GetParam()); }

constexpr auto kPick = outcome<read_pick>;
constexpr auto kRemembered = outcome<read_remembered>;
constexpr auto kChosenApp = outcome<read_chosen_app>;
constexpr auto kKind = outcome<read_target_kind>;

INSTANTIATE_TEST_SUITE_P(
    Capture, CaptureTargetRead,
    ::testing::Values(
        ReadCase{"app pick with pid -1", kPick, R"({"kind":"app","pid":-1})", "ok", "ok"},
        ReadCase{"app pick with pid past i32", kPick, R"({"kind":"app","pid":2147483648})",
                 "invalid value: integer `2147483648`, expected i32",
                 "invalid value: integer `2147483648`, expected i32 at line 1 column 30"},
        ReadCase{"app pick with pid 12.0", kPick, R"({"kind":"app","pid":12.0})",
                 "invalid type: floating point `12.0`, expected i32",
                 "invalid type: floating point `12.0`, expected i32 at line 1 column 24"},
        ReadCase{"app pick with pid as a text", kPick, R"({"kind":"app","pid":"12"})",
                 "invalid type: string \"12\", expected i32",
                 "invalid type: string \"12\", expected i32 at line 1 column 24"},
        ReadCase{"app pick without pid", kPick, R"({"kind":"app","window":3})", "missing field `pid`",
                 "missing field `pid` at line 1 column 25"},
        ReadCase{"pick kind as a number", kPick, R"({"kind":7})",
                 "invalid type: integer `7`, expected variant identifier",
                 "invalid type: integer `7`, expected variant identifier at line 1 column 9"},
        ReadCase{"bare screen", kPick, R"("screen")", "invalid type: string \"screen\", expected internally tagged enum Pick",
                 "invalid type: string \"screen\", expected internally tagged enum Pick at line 1 column 8"},
        ReadCase{"pick kind display", kPick, R"({"kind":"display"})",
                 "unknown variant `display`, expected one of `screen`, `app`, `window`",
                 "unknown variant `display`, expected one of `screen`, `app`, `window` at line 1 column 17"},
        ReadCase{"screen pick with a display key", kPick, R"({"display":4000000000,"kind":"screen"})", "ok", "ok"},
        ReadCase{"screen pick with the display null", kPick, R"({"kind":"screen","display":null})", "ok", "ok"},
        ReadCase{"window pick with a negative id", kPick, R"({"kind":"window","window":-3})",
                 "invalid value: integer `-3`, expected u32",
                 "invalid value: integer `-3`, expected u32 at line 1 column 28"},
        ReadCase{"empty remembered object", kRemembered, "{}", "ok", "ok"},
        ReadCase{"empty remembered array", kRemembered, "[]", "ok", "ok"},
        ReadCase{"remembered kind display", kRemembered, R"({"kind":"display"})",
                 "unknown variant `display`, expected one of `screen`, `app`, `window`",
                 "unknown variant `display`, expected one of `screen`, `app`, `window` at line 1 column 17"},
        ReadCase{"remembered key twice", kRemembered, R"({"kind":"app","kind":"window"})", "ok",
                 "duplicate field `kind` at line 1 column 21"},
        ReadCase{"extra keys everywhere", kRemembered,
                 R"({"x":[1,{"y":2}],"kind":"app","app":{"z":null,"name":"Editor"},"display":{"identity":"d","q":1}})",
                 "ok", "ok"},
        ReadCase{"remembered then more text", kRemembered, R"({"kind":"app"} x)", "",
                 "trailing characters at line 1 column 16"},
        ReadCase{"chosen app without name", kChosenApp, R"({"bundle":"editor.exe"})", "missing field `name`",
                 "missing field `name` at line 1 column 23"},
        ReadCase{"chosen app as an empty array", kChosenApp, "[]",
                 "invalid length 1, expected struct ChosenApp with 2 elements",
                 "invalid length 1, expected struct ChosenApp with 2 elements at line 1 column 2"},
        ReadCase{"chosen app as an array of one", kChosenApp, R"(["editor.exe"])",
                 "invalid length 1, expected struct ChosenApp with 2 elements",
                 "invalid length 1, expected struct ChosenApp with 2 elements at line 1 column 14"},
        ReadCase{"chosen display identity as a number", outcome<read_chosen_display>, R"({"identity":5})",
                 "invalid type: integer `5`, expected a string",
                 "invalid type: integer `5`, expected a string at line 1 column 13"},
        ReadCase{"target kind as an object", kKind, R"({"window":null})", "ok", "ok"}),
    testkit::named_by_what);

TEST(CaptureTargetRecords, ReadToTheirValues) {
  EXPECT_EQ(read_ok("{}", read_remembered).value(), Remembered{});
  EXPECT_EQ(read_ok(R"({"kind":"app"})", read_remembered).value(), (Remembered{TargetKind::app, {}, {}}));
  EXPECT_EQ(read_ok(R"({"name":"Editor"})", read_chosen_app).value(), (ChosenApp{std::nullopt, "Editor"}));
  EXPECT_EQ(read_ok(R"({"bundle":null,"name":"Editor"})", read_chosen_app).value(),
            (ChosenApp{std::nullopt, "Editor"}));
  EXPECT_EQ(read_ok(R"({"kind":"app","kind":"window"})", read_remembered)->kind, TargetKind::window);

  EXPECT_EQ(read_ok(R"({"kind":"app","pid":-1})", read_pick).value(), (Pick{Pick::App{-1}}));
  EXPECT_EQ(read_ok(R"({"kind":"screen"})", read_pick).value(), (Pick{Pick::Screen{std::nullopt}}));
  EXPECT_EQ(read_ok(R"(["screen", 7])", read_pick).value(), (Pick{Pick::Screen{7u}}));
  EXPECT_EQ(read_ok(R"({"window":12,"kind":"window"})", read_pick).value(), (Pick{Pick::Window{12}}));
  EXPECT_EQ(name_of(TargetKind::window), "window");
}

}  // namespace target_records_test
}  // namespace recorder::capture
