// The shared field codecs: the AI settings fields, the answer arrays of
// other owners' commands, the export's libraries, and the join links and
// guide files a launch is given.

#include <gtest/gtest.h>

#include "platform/system/system.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/place.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/library/codecs.hpp"

namespace vorsel::library {
namespace field_codecs_test {

namespace fs = std::filesystem;

TEST(AiSettingsFields, ProviderAndMapsInProviderOrder) {
  json::Ordered record = json::Ordered::object();
  write_provider_field(record, ai::Provider::anthropic);
  write_ai_settings_map(record, "baseUrls",
                        {{ai::Provider::custom, "https://c.example"}, {ai::Provider::openAi, "https://o.example"}});
  write_ai_settings_map(record, "keyHints", {});
  EXPECT_EQ(record.dump(2), R"({
  "provider": "anthropic",
  "baseUrls": {
    "openAi": "https://o.example",
    "custom": "https://c.example"
  },
  "keyHints": {}
})");
  json::Ordered none = json::Ordered::object();
  write_provider_field(none, std::nullopt);
  EXPECT_EQ(none.dump(), R"({"provider":null})");
}

TEST(AnswerArrays, KeepTheirMembersInOrderAndEmptyIsAnEmptyArray) {
  const std::vector<PolishSuggestion> suggestions = {{3, "Open \"Pay\"", "Then sign."}};
  EXPECT_EQ(write_polish_suggestions(suggestions).dump(),
            R"([{"seq":3,"title":"Open \"Pay\"","description":"Then sign."}])");
  const std::vector<ModelEntry> models = {{"m-2", "Two"}, {"m-1", "One"}};
  EXPECT_EQ(write_model_list(models).dump(), R"([{"id":"m-2","name":"Two"},{"id":"m-1","name":"One"}])");
  const std::vector<FoundServer> servers = {{"Team", "https://10.0.0.2:8443"}};
  EXPECT_EQ(write_found_servers(servers).dump(), R"([{"name":"Team","address":"https://10.0.0.2:8443"}])");
  EXPECT_EQ(write_found_servers({}).dump(), "[]");
  EXPECT_EQ(write_model_list({}).dump(), "[]");
}

TEST(ExportGuides, StoresInOrderOrThePositionOfTheFirstThatDoesNotResolve) {
  testkit::TempFolder data;
  platform::system::uninstall_for_tests();
  auto system = std::make_unique<platform::system::MemorySystem>();
  system->data_home = data.str();
  ASSERT_TRUE(platform::system::install(std::move(system)).ok());
  ProgramLibrary library;
  const fs::path shared = data.path() / "shared";
  fs::create_directories(shared);
  fs::create_directories(*recorder::storage::app_data_dir());
  ASSERT_TRUE(recorder::storage::write_library_place(shared).ok());

  const std::vector<files::GuideRef> refs = {{Library::local, "a"}, {Library::folder, "b"}, {Library::local, "c"}};
  auto gathered = gather_export_guides(library, refs);
  ASSERT_TRUE(gathered);
  const fs::path local = *recorder::storage::library_dir();
  EXPECT_EQ(gathered.value(), (std::vector<fs::path>{local, recorder::storage::library_dir_in(shared), local}));

  fs::remove_all(shared);  // unplugged
  auto away = gather_export_guides(library, refs);
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error(), 1u);
  const std::vector<files::GuideRef> server_first = {{Library::server, "a"}, {Library::folder, "b"}};
  EXPECT_EQ(gather_export_guides(library, server_first).error(), 0u);
  platform::system::uninstall_for_tests();
}

// Join links in this table are any text starting "join:"; the real reader
// is the library client's own.
std::optional<libclient::JoinLink> fake_join(std::string_view text) {
  if (!text.starts_with("join:")) return std::nullopt;
  return libclient::JoinLink{};
}

TEST(JoinLinkFinders, SkipTheProgramsPathAndReplaceBytesThatAreNotUtf8) {
  const std::vector<std::string> args = {"join:own-path", "--at-login", "join:a", "join:\xff"
                                                                                    "b"};
  EXPECT_EQ(join_links_in_start_args(args, fake_join), (std::vector<std::string>{"join:a", "join:\uFFFDb"}));
  EXPECT_EQ(join_links_in_forwarded_args(args, fake_join), (std::vector<std::string>{"join:a", "join:\uFFFDb"}));
  EXPECT_EQ(find_join_link_in_args(args, fake_join), "join:own-path");
  EXPECT_EQ(join_links_in_urls(args, fake_join),
            (std::vector<std::string>{"join:own-path", "join:a", "join:\uFFFDb"}));
  EXPECT_EQ(find_join_link_in_args(std::vector<std::string>{"a.qmf"}, fake_join), std::nullopt);
}

TEST(JoinLinkFinders, UseTheLibraryClientsReaderByDefault) {
  const std::vector<std::string> args = {"/usr/bin/quellmark-vorsel",
                                         "quellmark-vorsel://join?address=192.0.2.10%3A8443"};
  EXPECT_EQ(join_links_in_start_args(args), (std::vector<std::string>{args[1]}));
}

struct Utf8Case {
  std::string what;
  std::string bytes;
  std::string text;
};

class Utf8Texts : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Texts, KeepCharactersAndReplaceEachStrayByte) {
  EXPECT_EQ(utf8_or_replacement(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, Utf8Texts,
    ::testing::Values(Utf8Case{"plain and multibyte kept", "a\u00e9\u20ac\U0001F600", "a\u00e9\u20ac\U0001F600"},
                      Utf8Case{"a lone continuation byte", "a\x80z", "a\uFFFDz"},
                      Utf8Case{"a cut sequence at the end", "a\xe2\x82", "a\uFFFD\uFFFD"},
                      Utf8Case{"an overlong form", "\xc0\xaf", "\uFFFD\uFFFD"},
                      Utf8Case{"a surrogate", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"}),
    testkit::named_by_what);

struct UrlCase {
  std::string what;
  std::string url;
  std::vector<std::string> paths;
};

class GuideFileUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(GuideFileUrls, GiveTheLocalPathOfAGuideFile) {
  const std::vector<std::string> urls = {GetParam().url};
  EXPECT_EQ(guide_files_in_urls(urls), GetParam().paths);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, GuideFileUrls,
    ::testing::Values(
        UrlCase{"an empty host", "file:///home/u/a.qmf", {"/home/u/a.qmf"}},
        UrlCase{"localhost and a capital extension", "file://localhost/tmp/A.QMF", {"/tmp/A.QMF"}},
        UrlCase{"the scheme in any case", "FILE:///tmp/a.Qmf", {"/tmp/a.Qmf"}},
        UrlCase{"an escaped blank", "file:///home/u/My%20guide.qmf", {"/home/u/My guide.qmf"}},
        UrlCase{"another host names no file here", "file://evil/share/a.qmf", {}},
        UrlCase{"another extension after qmf", "file:///tmp/a.qmf.txt", {}},
        UrlCase{"a bad escape", "file:///tmp/a%2.qmf", {}},
        UrlCase{"an escaped NUL", "file:///tmp/a%00.qmf", {}},
        UrlCase{"another scheme", "https://example.org/a.qmf", {}},
        UrlCase{"the extension alone", "file:///tmp/.qmf", {}},
        UrlCase{"no path", "file://localhost", {}}),
    testkit::named_by_what);

}  // namespace field_codecs_test
}  // namespace vorsel::library
