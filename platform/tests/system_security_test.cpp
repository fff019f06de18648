#include "platform/system/security.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/system/files.hpp"
#include "testkit/testkit.hpp"

namespace platform::system {
namespace system_security_test {

mode_t mode_at(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(Sddl, ThePrivateListsComeToOwnerOnlyModes) {
  EXPECT_EQ(private_sddl_text(true), "D:P(A;OICI;FA;;;" + current_user_sid() + ")(A;OICI;FA;;;SY)");
  EXPECT_EQ(private_sddl_text(false), "D:P(A;;FA;;;" + current_user_sid() + ")(A;;FA;;;SY)");
  auto folder = security_descriptor_from_sddl(private_sddl_text(true));
  ASSERT_TRUE(folder.descriptor);
  EXPECT_EQ(folder.error, 0u);
  EXPECT_TRUE(folder.descriptor->protected_list);
  ASSERT_EQ(folder.descriptor->entries.size(), 2u);
  EXPECT_EQ(folder.descriptor->entries[1].trustee, "SY");
  EXPECT_EQ(folder.descriptor->entries[0].inheritance, (std::vector<std::string>{"OI", "CI"}));

  testkit::TempFolder temp;
  auto dir = temp.path() / "recording";
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0777);
  ASSERT_FALSE(apply_security_descriptor(dir, *folder.descriptor, true));
  EXPECT_EQ(mode_at(dir), 0700);

  auto file = dir / "manifest.json";
  std::ofstream(file) << "{}";
  ::chmod(file.c_str(), 0777);
  auto file_list = security_descriptor_from_sddl(private_sddl_text(false));
  ASSERT_TRUE(file_list.descriptor);
  ASSERT_FALSE(apply_security_descriptor(file, *file_list.descriptor, false));
  EXPECT_EQ(mode_at(file), 0600);

  // The folder protection of the file calls goes through the same list.
  ::chmod(dir.c_str(), 0755);
  ASSERT_FALSE(files().protect_folder(dir));
  EXPECT_EQ(mode_at(dir), 0700);
}

TEST(Sddl, OthersEntriesNeverWidenAndDenialsNarrow) {
  const std::string user = current_user_sid();
  struct Row {
    std::string text;
    bool folder;
    mode_t mode;
  };
  const Row rows[] = {
      {"D:(A;;FA;;;WD)(A;;FA;;;S-1-5-32-544)", true, 0},  // everyone, administrators
      {"D:P(A;;FR;;;" + user + ")", false, 0400},
      {"D:P(A;;FRFX;;;" + user + ")", true, 0500},
      {"D:P(A;;0x3;;;" + user + ")", false, 0600},
      {"D:P(A;;GA;;;OW)(D;;FW;;;" + user + ")", true, 0500},
      {"D:P(A;OICIIO;FA;;;" + user + ")", true, 0},  // only for what is inside
      {"D:PAI", true, 0},
  };
  for (const Row& row : rows) {
    auto conversion = security_descriptor_from_sddl(row.text);
    ASSERT_TRUE(conversion.descriptor) << row.text;
    EXPECT_EQ(mode_of(*conversion.descriptor, row.folder), row.mode) << row.text;
  }
}

TEST(Sddl, TextItCannotReadIsInvalidParameter) {
  for (const char* text : {"", "O:SY", "D:X", "D:P(A;OICI;FA;;;S-1-22-1-0", "D:P(Q;;FA;;;SY)",
                           "D:P(A;ZZ;FA;;;SY)", "D:P(A;;FA;;;nobody)", "D:P(A;;FA;;)", "D:P(A;;XX;;;SY)",
                           "D:P(A;;FA;;;S-1-)", "D:P(A;;FA;;;SY)junk", "D:P(A;;0xZ;;;SY)",
                           "D:P(OA;;FA;1234;;SY)", "d:P(A;;FA;;;SY)"}) {
    auto conversion = security_descriptor_from_sddl(text);
    EXPECT_FALSE(conversion.descriptor) << text;
    EXPECT_EQ(conversion.error, kInvalidParameter) << text;
  }
}

}  // namespace system_security_test
}  // namespace platform::system
