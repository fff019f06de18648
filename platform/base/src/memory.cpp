#include "platform/memory.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace platform {

namespace {

struct Mapping {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  bool writable = true;
  std::string path;
  long own_kb = -1;  // pages of its own (Anonymous:), unknown until read
};

// Calls `take` with each mapping of this process whose pages are all the
// file's: read-only, of a file, with no page of its own.
void each_file_only_mapping(const std::function<void(const Mapping&)>& take) {
  std::ifstream smaps("/proc/self/smaps");
  Mapping at;
  bool have = false;
  const auto offer = [&] {
    if (have && !at.writable && !at.path.empty() && at.path.front() == '/' && at.own_kb == 0) take(at);
  };
  for (std::string line; std::getline(smaps, line);) {
    unsigned long begin = 0, end = 0;
    char perms[5] = {};
    int path_at = 0;
    // "begin-end perms offset dev inode   path": a new mapping starts.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s %*s %*s %*s %n", &begin, &end, perms, &path_at) >= 3 &&
        line.find(':') > line.find(' ')) {
      offer();
      at = Mapping{begin, end, perms[1] == 'w', path_at > 0 ? line.substr(static_cast<std::size_t>(path_at)) : ""};
      have = true;
      continue;
    }
    if (line.rfind("Anonymous:", 0) == 0) at.own_kb = std::stol(line.substr(10));
  }
  offer();
}

std::size_t let_go(std::uintptr_t begin, std::uintptr_t end) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  begin = (begin + page - 1) / page * page;
  end = end / page * page;
  if (end <= begin) return 0;
  if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0) return 0;
  return end - begin;
}

}  // namespace

std::size_t let_go_of_file_pages(const void* begin, std::size_t size) {
  const auto from = reinterpret_cast<std::uintptr_t>(begin);
  const auto to = from + size;
  std::size_t released = 0;
  each_file_only_mapping([&](const Mapping& m) {
    if (m.end <= from || m.begin >= to) return;
    released += let_go(std::max(m.begin, from), std::min(m.end, to));
  });
  return released;
}

std::size_t let_go_of_file_pages(std::string_view file_name) {
  std::size_t released = 0;
  each_file_only_mapping([&](const Mapping& m) {
    const std::string_view name = std::string_view(m.path).substr(m.path.rfind('/') + 1);
    const bool named = name.substr(0, file_name.size()) == file_name &&
                       (name.size() == file_name.size() || name[file_name.size()] == '.');
    if (named) released += let_go(m.begin, m.end);
  });
  return released;
}

std::size_t resident_beyond_allocated() {
  // "size resident shared …" in pages; shared counts the file's and shared
  // memory's pages, so resident less shared is the anonymous part.
  char text[128] = {};
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  unsigned long size = 0, resident = 0, shared = 0;
  if (got <= 0 || std::sscanf(text, "%lu %lu %lu", &size, &resident, &shared) != 3 || shared > resident) return 0;
  const std::size_t anonymous = (resident - shared) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const struct mallinfo2 info = ::mallinfo2();
  const std::size_t allocated = info.uordblks + info.hblkhd;
  return anonymous > allocated ? anonymous - allocated : 0;
}

namespace {

std::int64_t steady_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

FreePagesBound::FreePagesBound(std::size_t bound, std::chrono::steady_clock::duration every)
    : bound_(bound), every_(every), floor_(resident_beyond_allocated()), next_(steady_ticks() + every.count()) {}

bool FreePagesBound::check() {
  const std::int64_t now = steady_ticks();
  if (now < next_.load(std::memory_order_relaxed)) return false;
  // One thread looks at a time; the others go on with their work.
  if (looking_.exchange(true, std::memory_order_acquire)) return false;
  next_.store(now + every_.count(), std::memory_order_relaxed);
  const std::size_t beyond = resident_beyond_allocated();
  const std::size_t floor = floor_.load(std::memory_order_relaxed);
  bool handed_back = false;
  if (beyond > floor + bound_) {
    ::malloc_trim(0);
    handed_back = true;
    floor_.store(std::min(beyond, resident_beyond_allocated()), std::memory_order_relaxed);
  } else if (beyond < floor) {
    floor_.store(beyond, std::memory_order_relaxed);
  }
  looking_.store(false, std::memory_order_release);
  return handed_back;
}

}  // namespace platform
