#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "json/print.hpp"
#include "qmf/import.hpp"
#include "support/fixtures.hpp"
#include "testkit/temp_folder.hpp"

namespace fs = std::filesystem;

namespace import_test {

// What the store's probe answers for the summary: a folder of that id,
// whatever it holds.
bool folder_of_id(const fs::path& folder, const std::string& id) {
  std::error_code error;
  return fs::is_directory(folder / id, error);
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Holds the folder's lock as a recording in progress would.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT, 0600)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { ::close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

TEST(QmfImport, SummariesListTheLibrariesThatHoldEachGuide) {
  testkit::TempFolder root;
  const fs::path local = root.path() / "local";
  const fs::path folder = root.path() / "folder";
  const fs::path server = root.path() / "server";
  const std::string id = qmftest::guide_id(1);
  // The local copy is sound, the folder library's copy locked with no
  // manifest, the server's copy a manifest that does not read.
  fs::create_directories(local / id);
  write_file(local / id / "manifest.json", "{}");
  fs::create_directories(folder / id);
  HeldLock lock(folder / id / ".lock");
  fs::create_directories(server / id);
  write_file(server / id / "manifest.json", "not json");
  fs::create_directories(local / qmftest::guide_id(2));

  const std::vector<qmf::ConvertedGuide> guides = {
      {id, "Held", 3, std::string("Team")},
      {qmftest::guide_id(3), "New", 1, std::nullopt},
      {std::nullopt, "No id", 0, std::nullopt},
      {".." , "Not an id", 2, std::nullopt},
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "Upper case", 2, std::nullopt},
  };
  const std::vector<qmf::LibraryFolder> all_on = {{"local", local}, {"folder", folder}, {"server", server}};
  const std::vector<qmf::LibraryFolder> folder_off = {{"local", local}, {"server", server}};
  const std::vector<std::string> none;

  auto on = qmf::summarise_import_guides(guides, all_on, folder_of_id);
  ASSERT_EQ(on.size(), guides.size());
  EXPECT_EQ(on[0], (qmf::ImportGuide{"Held", 3, std::string("Team"), {"local", "folder", "server"}}));
  EXPECT_EQ(on[1].inLibraries, none);
  EXPECT_EQ(on[2].inLibraries, none);
  EXPECT_EQ(on[3].inLibraries, none);
  EXPECT_EQ(on[4].inLibraries, none);
  EXPECT_EQ(qmf::summarise_import_guides(guides, folder_off, folder_of_id)[0].inLibraries,
            (std::vector<std::string>{"local", "server"}));

  // Ids of another shape never reach the probe.
  std::vector<std::string> probed;
  (void)qmf::summarise_import_guides(guides, all_on, [&](const fs::path&, const std::string& asked) {
    probed.push_back(asked);
    return false;
  });
  EXPECT_EQ(probed, (std::vector<std::string>{id, id, id, qmftest::guide_id(3), qmftest::guide_id(3),
                                              qmftest::guide_id(3)}));
}

TEST(QmfImport, WrittenForms) {
  const qmf::ImportGuide held{"Held \"one\"", 3, std::string("Team"), {"local", "server"}};
  const qmf::ImportGuide loose{"Loose", 0, std::nullopt, {}};
  EXPECT_EQ(json::message_text(qmf::write_import_guide(held)),
            R"({"title":"Held \"one\"","steps":3,"collection":"Team","inLibraries":["local","server"]})");
  EXPECT_EQ(json::message_text(qmf::write_import_guide(loose)),
            R"({"title":"Loose","steps":0,"collection":null,"inLibraries":[]})");

  auto view = qmf::import_view(qmf::CreatedBy{"Quellmark Vorsel", "1.2.3", "macos"}, {held, loose});
  ASSERT_TRUE(std::holds_alternative<qmf::ImportView>(view));
  EXPECT_EQ(json::message_text(qmf::write_import_view(std::get<qmf::ImportView>(view))),
            R"({"app":"Quellmark Vorsel","version":"1.2.3","system":"macos","guides":[)"
            R"({"title":"Held \"one\"","steps":3,"collection":"Team","inLibraries":["local","server"]},)"
            R"({"title":"Loose","steps":0,"collection":null,"inLibraries":[]}]})");
  EXPECT_EQ(std::get<qmf::ImportRefusal>(qmf::import_view(qmftest::creator(), {})), qmf::ImportRefusal::noGuides);

  const std::pair<qmf::ImportRefusal, const char*> refusals[] = {
      {qmf::ImportRefusal::unreadable, R"("unreadable")"},
      {qmf::ImportRefusal::newer, R"("newer")"},
      {qmf::ImportRefusal::notAGuideFile, R"("notAGuideFile")"},
      {qmf::ImportRefusal::noGuides, R"("noGuides")"},
      {qmf::ImportRefusal::nothingWaiting, R"("nothingWaiting")"},
      {qmf::ImportRefusal::notFiled, R"("notFiled")"},
  };
  for (const auto& [refusal, text] : refusals) EXPECT_EQ(json::message_text(qmf::write_import_refusal(refusal)), text);
}

TEST(QmfImport, SanitizedFileNames) {
  const std::pair<std::string, std::string> rows[] = {
      {"Report 2025-03-07: C:/data", "Report 2025-03-07  C  data"},
      {"\"*/:<>?\\|", "         "},
      {"a\tb\nc\x1f" "d\x7f" "e", "a b c d e"},
      {"\xC2\x80x\xC2\x9F\xC2\xA0", " x \xC2\xA0"},
      {"  two  blanks. dots...", "  two  blanks. dots..."},
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x92\xA1", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x92\xA1"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"", ""},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(qmf::sanitize_file_name(text), expected) << text;
}

TEST(QmfImport, StepFramesOnePerStep) {
  qmf::GuideDoc doc = qmftest::base_doc(qmftest::guide_id(1), 3, true);
  doc.guide.steps[1].media.reset();
  const std::string first = doc.guide.steps[0].media->file;
  doc.guide.steps[2].media->file = "media/" + std::string(64, 'b') + ".webp";
  const qmf::MediaEntries media = {{first, "one"},
                                   {"media/" + std::string(64, 'B') + ".webp", "case differs"}};
  auto frames = qmf::collect_step_frames(doc, media);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], std::optional<std::string>("one"));
  EXPECT_EQ(frames[1], std::nullopt);
  EXPECT_EQ(frames[2], std::nullopt);
}

}  // namespace import_test
