#include <gtest/gtest.h>

#include <string>

#include "json/print.hpp"
#include "recorder/records/runs/outline_record.hpp"
#include "recorder/settings/choices.hpp"
#include "recorder/settings/never_app.hpp"
#include "testkit/case_name.hpp"
#include "testkit/read_cases.hpp"

namespace recorder::settings {
namespace settings_records_test {

using testkit::check_read_case;
using testkit::outcome;
using testkit::read_ok;
using testkit::ReadCase;

class SettingsRecordRead : public ::testing::TestWithParam<ReadCase> {};
TEST_P(SettingsRecordRead, GivesTheMessageOfItsSource) { check_read_case(GetParam()); }

constexpr auto kNeverApp = outcome<read_never_app>;
constexpr auto kKept = outcome<runs::read_kept>;
constexpr auto kAppearance = outcome<read_appearance>;
constexpr auto kLanguage = outcome<read_app_language>;

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsRecordRead,
    ::testing::Values(
        ReadCase{"never-recorded app without chosen", kNeverApp, R"({"bundle":"KeePass.exe","name":"KeePass"})", "ok",
                 "ok"},
        ReadCase{"never-recorded app without bundle and name", kNeverApp, R"({"chosen":true})",
                 "missing field `bundle`", "missing field `bundle` at line 1 column 15"},
        ReadCase{"never-recorded app key Name", kNeverApp, R"({"bundle":"a.exe","Name":"A"})", "missing field `name`",
                 "missing field `name` at line 1 column 29"},
        ReadCase{"never-recorded app as two texts", kNeverApp, R"(["a.exe","A"])", "ok", "ok"},
        ReadCase{"never-recorded app chosen as 1", kNeverApp, R"(["a.exe","A",1])",
                 "invalid type: integer `1`, expected a boolean",
                 "invalid type: integer `1`, expected a boolean at line 1 column 14"},
        ReadCase{"never-recorded app given twice a name", kNeverApp, R"({"bundle":"a.exe","name":"A","name":"B"})",
                 "ok", "duplicate field `name` at line 1 column 36"},
        ReadCase{"outline of an empty object", kKept, "{}", "missing field `shown`",
                 "missing field `shown` at line 1 column 2"},
        ReadCase{"outline shown as a text", kKept, R"({"shown":"true"})",
                 "invalid type: string \"true\", expected a boolean",
                 "invalid type: string \"true\", expected a boolean at line 1 column 15"},
        ReadCase{"outline of an empty array", kKept, "[]", "invalid length 0, expected struct Kept with 1 element",
                 "invalid length 0, expected struct Kept with 1 element at line 1 column 2"},
        ReadCase{"appearance Dark", kAppearance, R"("Dark")",
                 "unknown variant `Dark`, expected one of `system`, `light`, `dark`",
                 "unknown variant `Dark`, expected one of `system`, `light`, `dark` at line 1 column 6"},
        ReadCase{"appearance as a one-key object", kAppearance, R"({"dark":null})", "ok", "ok"},
        ReadCase{"appearance one-key object with 1", kAppearance, R"({"dark":1})",
                 "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit at line 1 column 9"},
        ReadCase{"appearance as an empty object", kAppearance, "{}",
                 "invalid value: map, expected map with a single key",
                 "invalid value: map, expected map with a single key at line 1 column 2"},
        ReadCase{"appearance with a second key", kAppearance, R"({"dark":null,"light":null})",
                 "invalid value: map, expected map with a single key",
                 "invalid value: map, expected map with a single key at line 1 column 21"},
        ReadCase{"appearance as a number", kAppearance, "1", "invalid type: integer `1`, expected string or map",
                 "expected value at line 1 column 1"},
        ReadCase{"language en-GB", kLanguage, R"("en-GB")",
                 "unknown variant `en-GB`, expected one of `system`, `en`, `de`, `fr`, `es`, `it`",
                 "unknown variant `en-GB`, expected one of `system`, `en`, `de`, `fr`, `es`, `it` at line 1 column 7"}),
    testkit::named_by_what);

TEST(SettingsNeverApp, WritesChosenOnlyWhenTrue) {
  const NeverApp builtin{"KeePass.exe", "KeePass", false};
  EXPECT_EQ(json::message_text(build_json(builtin)), R"({"bundle":"KeePass.exe","name":"KeePass"})");
  EXPECT_EQ(read_ok(json::message_text(build_json(builtin)), read_never_app).value(), builtin);
  const NeverApp picked{"C:\\Tools\\vault.exe", "Vault", true};
  EXPECT_EQ(json::indented_text(build_json(picked)),
            "{\n  \"bundle\": \"C:\\\\Tools\\\\vault.exe\",\n  \"name\": \"Vault\",\n  \"chosen\": true\n}");
  EXPECT_EQ(read_ok(json::indented_text(build_json(picked)), read_never_app).value(), picked);
}

TEST(SettingsChoices, ReadToTheirMembers) {
  EXPECT_EQ(read_ok(R"({"dark":null})", read_appearance).value(), Appearance::dark);
  EXPECT_EQ(read_ok(R"("it")", read_app_language).value(), AppLanguage::it);
  EXPECT_EQ(name_of(AppLanguage::system), "system");
  EXPECT_EQ(name_of(Appearance::light), "light");
  EXPECT_EQ(read_ok(R"({"shown":false})", runs::read_kept).value(), runs::Kept{false});
}

}  // namespace settings_records_test
}  // namespace recorder::settings
