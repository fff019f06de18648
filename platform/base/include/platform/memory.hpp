#pragma once

// Memory the process can hand back to the system while it rests, and the
// allocator's free pages it hands back while it works.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Lets the system take back the pages this process holds of read-only file
// mappings lying in [begin, begin + size): a library's code, bytes linked
// into the program. The pages stay in the system's file cache and are read
// in again, unchanged, when next touched; until then they no longer count
// as this process's memory. Mappings that are writable, or that hold pages
// of their own (a read-only part the loader once wrote, such as relocated
// data), are left alone, and so is the part of a page shared with what lies
// outside the range. The mappings must stay while it runs: no library in
// the range is unloaded meanwhile. Answers how many bytes of mappings were
// let go of, resident or not.
std::size_t let_go_of_file_pages(const void* begin, std::size_t size);

// The same for every mapping of a file whose name (its last path part) is
// `file_name`, or `file_name` followed by a version ("libz.so" is also
// "libz.so.1.2.13"): a loaded library.
std::size_t let_go_of_file_pages(std::string_view file_name);

// This process's resident anonymous bytes that the allocator has not handed
// out: mostly the pages of blocks freed and kept, besides thread stacks and
// other allocators' mappings, which stay about the same while it works.
std::size_t resident_beyond_allocated();

// Keeps the allocator's free pages within a bound through a long piece of
// work on many threads: blocks freed between blocks still held stay
// resident until the allocator is told to hand them back, and piece by
// piece the work's churn leaves hundreds of MB of them. `check` hands them
// back (malloc_trim) once they have grown by more than `bound` since the
// work began or since they were last handed back; it looks at most once
// each `every`, so it is cheap to call after each small piece. Any thread
// may call it.
class FreePagesBound {
 public:
  FreePagesBound(std::size_t bound, std::chrono::steady_clock::duration every);
  // Whether it handed pages back.
  bool check();

 private:
  const std::size_t bound_;
  const std::chrono::steady_clock::duration every_;
  std::atomic<std::size_t> floor_;
  std::atomic<std::int64_t> next_;  // steady clock ticks
  std::atomic<bool> looking_{false};
};

}  // namespace platform
