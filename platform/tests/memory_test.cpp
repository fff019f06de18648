#include "platform/memory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPages = 16;

std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

// The resident kB of the mapping that starts at `at`, as /proc/self/smaps gives it.
long resident_kb(const void* at) {
  char start[32];
  std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(at));
  std::ifstream smaps("/proc/self/smaps");
  bool in = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.rfind(start, 0) == 0) in = true;
    else if (in && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

// A file of kPages pages, each filled with its own number, and its mapping.
class FileMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() / ("vorsel-pages-" + std::to_string(::getpid()) + ".bin");
    size_ = kPages * page_size();
    std::vector<char> bytes(size_);
    for (std::size_t i = 0; i < size_; ++i) bytes[i] = static_cast<char>(i / page_size() + 1);
    std::ofstream(path_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size_));
    fd_ = ::open(path_.c_str(), O_RDONLY);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (map_) ::munmap(map_, size_);
    if (fd_ >= 0) ::close(fd_);
    std::filesystem::remove(path_);
  }
  // Maps the file privately with `protection` and reads every page in.
  char* map(int protection) {
    map_ = static_cast<char*>(::mmap(nullptr, size_, protection, MAP_PRIVATE, fd_, 0));
    EXPECT_NE(map_, MAP_FAILED);
    volatile char sum = 0;
    for (std::size_t i = 0; i < size_; i += page_size()) sum = sum + map_[i];
    return map_;
  }
  bool holds_the_file() const {
    for (std::size_t i = 0; i < size_; ++i) {
      if (map_[i] != static_cast<char>(i / page_size() + 1)) return false;
    }
    return true;
  }

  std::filesystem::path path_;
  std::size_t size_ = 0;
  int fd_ = -1;
  char* map_ = nullptr;
};

TEST_F(FileMapping, AReadOnlyMappingIsLetGoOfAndReadsTheSameAfter) {
  char* at = map(PROT_READ);
  EXPECT_EQ(resident_kb(at), static_cast<long>(size_ / 1024));
  EXPECT_EQ(platform::let_go_of_file_pages(at, size_), size_);
  EXPECT_EQ(resident_kb(at), 0);
  EXPECT_TRUE(holds_the_file());
}

TEST_F(FileMapping, OnlyWholePagesInsideTheRangeGo) {
  char* at = map(PROT_READ);
  // From the middle of the first page to the middle of the fourth: the
  // second and third pages.
  const std::size_t half = page_size() / 2;
  EXPECT_EQ(platform::let_go_of_file_pages(at + half, 3 * page_size()), 2 * page_size());
  EXPECT_EQ(resident_kb(at), static_cast<long>((size_ - 2 * page_size()) / 1024));
  EXPECT_TRUE(holds_the_file());
}

// The file is vorsel-pages-<pid>.bin: named in full, or without what
// follows a dot as a library's version, and by no other part of its name.
TEST_F(FileMapping, FoundByTheFilesNameWithOrWithoutItsVersion) {
  char* at = map(PROT_READ);
  const std::string name = path_.filename().string();
  const std::string unversioned = name.substr(0, name.size() - 4);
  for (const std::string& other : {name.substr(0, name.size() - 1), unversioned + "-x", std::string("vorsel-pages")}) {
    EXPECT_EQ(platform::let_go_of_file_pages(other), 0u) << other;
  }
  EXPECT_EQ(resident_kb(at), static_cast<long>(size_ / 1024));
  EXPECT_EQ(platform::let_go_of_file_pages(unversioned), size_);
  EXPECT_EQ(resident_kb(at), 0);
  EXPECT_EQ(platform::let_go_of_file_pages(name), size_);
  EXPECT_TRUE(holds_the_file());
}

// Written pages are the process's own: letting go of them would put the
// file's bytes back in their place.
TEST_F(FileMapping, WrittenPagesAreKeptEvenOnceTheMappingIsReadOnly) {
  char* at = map(PROT_READ | PROT_WRITE);
  at[3 * page_size()] = 'w';
  EXPECT_EQ(platform::let_go_of_file_pages(at, size_), 0u);
  ASSERT_EQ(::mprotect(at, size_, PROT_READ), 0);  // as the loader leaves relocated data
  EXPECT_EQ(platform::let_go_of_file_pages(at, size_), 0u);
  EXPECT_EQ(platform::let_go_of_file_pages(path_.filename().string()), 0u);
  EXPECT_EQ(at[3 * page_size()], 'w');
  EXPECT_EQ(resident_kb(at), static_cast<long>(size_ / 1024));
}

TEST(AnonymousMemory, IsNeverLetGoOf) {
  const std::size_t size = kPages * page_size();
  auto* at = static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(at, MAP_FAILED);
  std::memset(at, 7, size);
  ASSERT_EQ(::mprotect(at, size, PROT_READ), 0);
  EXPECT_EQ(platform::let_go_of_file_pages(at, size), 0u);
  EXPECT_EQ(at[size - 1], 7);
  ::munmap(at, size);
}

// Blocks freed below one still held stay resident in the allocator's heap
// until a bound that has seen them grow past it hands them back; a bound
// they have not passed leaves them, and nothing is handed back twice.
TEST(FreePages, HandedBackOnceGrownPastTheBound) {
  constexpr std::size_t kBlock = 100 << 10;  // under the size the allocator maps on its own
  constexpr std::size_t kBlocks = 320;       // some 32 MB
  platform::FreePagesBound loose(std::size_t{1} << 30, std::chrono::steady_clock::duration::zero());
  platform::FreePagesBound tight(std::size_t{16} << 20, std::chrono::steady_clock::duration::zero());
  const std::size_t before = platform::resident_beyond_allocated();
  std::vector<char*> blocks;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(static_cast<char*>(std::malloc(kBlock)));
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(blocks.back(), 1, kBlock);
  }
  char* held = static_cast<char*>(std::malloc(64));  // keeps the freed blocks off the heap's end
  ASSERT_NE(held, nullptr);
  for (char* block : blocks) std::free(block);
  const std::size_t freed = platform::resident_beyond_allocated();
  ASSERT_GT(freed, before + (24u << 20));

  EXPECT_FALSE(loose.check());
  EXPECT_GT(platform::resident_beyond_allocated(), before + (24u << 20));
  EXPECT_TRUE(tight.check());
  EXPECT_LT(platform::resident_beyond_allocated(), freed - (24u << 20));
  EXPECT_FALSE(tight.check());
  std::free(held);
}

}  // namespace
