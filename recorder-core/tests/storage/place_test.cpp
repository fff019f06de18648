#include <memory>
#include <optional>

#include "platform/system/system.hpp"
#include "recorder/storage/place.hpp"
#include "support.hpp"

namespace storage_test {
namespace place_test {

using namespace recorder::storage;

class PlaceTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->data_home = (root() / "data").string();
    memory = system.get();
    if (platform::system::installed()) platform::system::uninstall_for_tests();
    ASSERT_TRUE(platform::system::install(std::move(system)));
    fs::create_directories(data());
  }
  void TearDown() override {
    platform::system::uninstall_for_tests();
    StorageTest::TearDown();
  }
  fs::path data() const { return root() / "data" / "io.quellmark.vorsel"; }
  fs::path file() const { return *library_place_path(); }

  platform::system::MemorySystem* memory = nullptr;
};

TEST_F(PlaceTest, IsWrittenAsThreeLinesAndReadBack) {
  ASSERT_TRUE(write_library_place(fs::path("/media/usb/Guides")).ok());
  EXPECT_EQ(file().parent_path(), data());
  EXPECT_EQ(file().filename(), "library-place.json");
  EXPECT_EQ(slurp(file()), "{\n  \"folder\": \"/media/usb/Guides\"\n}");
  EXPECT_EQ(library_folder_from_place(), fs::path("/media/usb/Guides"));

  ASSERT_TRUE(write_library_place(fs::path("/srv/a \"quoted\"\\folder")).ok());
  EXPECT_EQ(slurp(file()), "{\n  \"folder\": \"/srv/a \\\"quoted\\\"\\\\folder\"\n}");
  EXPECT_EQ(library_folder_from_place(), fs::path("/srv/a \"quoted\"\\folder"));
}

TEST_F(PlaceTest, AnythingButAnAbsoluteFolderIsNoFolderLibrary) {
  const char* contents[] = {"{}", "[]", "{\"folder\": 7}", "{\"folder\": \"Guides\"}", "{\"folder\": \"C:Guides\"}",
                            "{\"folder\": \"C:\\\\Guides\"}", "not json", ""};
  for (const char* content : contents) {
    put(file(), content);
    EXPECT_EQ(library_folder_from_place(), std::nullopt) << content;
  }
  fs::remove(file());
  EXPECT_EQ(library_folder_from_place(), std::nullopt);
}

TEST_F(PlaceTest, ForgettingRemovesTheFileAndSucceedsWithoutOne) {
  ASSERT_TRUE(write_library_place(fs::path("/media/usb/Guides")).ok());
  ASSERT_TRUE(write_library_place(std::nullopt).ok());
  EXPECT_FALSE(there(file()));
  EXPECT_TRUE(write_library_place(std::nullopt).ok());
}

TEST_F(PlaceTest, AFolderNameThatIsNotTextIsRefusedAndTheFileStays) {
  ASSERT_TRUE(write_library_place(fs::path("/media/usb/Guides")).ok());
  auto refused = write_library_place(fs::path(std::string("/media/\xff\xfe")));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().index(), 2);
  EXPECT_EQ(refused.error().source.sentence, "the folder's name is not text");
  EXPECT_EQ(refused.error().source.code, std::errc::invalid_argument);
  EXPECT_EQ(slurp(file()), "{\n  \"folder\": \"/media/usb/Guides\"\n}");
}

TEST_F(PlaceTest, AFailedWriteIsKindTwoAndKeepsTheOldFile) {
  ASSERT_TRUE(write_library_place(fs::path("/media/usb/Guides")).ok());
  files->fail(platform::system::FileCall::rename, EIO);
  auto failed = write_library_place(fs::path("/srv/Guides"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().index(), 2);
  EXPECT_EQ(library_folder_from_place(), fs::path("/media/usb/Guides"));
}

TEST_F(PlaceTest, NoApplicationDataFolderIsKindSeven) {
  memory->data_home.clear();
  EXPECT_EQ(library_place_path().error().index(), 7);
  EXPECT_EQ(write_library_place(fs::path("/srv/Guides")).error().index(), 7);
  EXPECT_EQ(write_library_place(std::nullopt).error().index(), 7);
  EXPECT_EQ(library_folder_from_place(), std::nullopt);
}

}  // namespace place_test
}  // namespace storage_test
