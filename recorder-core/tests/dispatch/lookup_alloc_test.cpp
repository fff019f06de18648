// Looking a command up must not allocate: every call of every page goes
// through it. A counting allocator for this test binary shows it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "recorder/commands/dispatch/recorder_dispatch.hpp"

namespace lookup_alloc_test {
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
}  // namespace lookup_alloc_test

void* operator new(std::size_t size) {
  if (lookup_alloc_test::counting) ++lookup_alloc_test::allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The pair of the replaced allocation above; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace lookup_alloc_test {

TEST(CommandLookup, FindsEveryNameWithoutAllocating) {
  std::vector<std::string> paths = {"library :: save_state", "files :: export_guide", "files :: export_guides",
                                    " ai ::  translation_target\t", "sync_library"};
  recorder::dispatch::RecorderDispatcher dispatcher({paths, {}, {}, nullptr, nullptr});
  std::vector<std::string_view> names;
  for (const auto& c : recorder::dispatch::recorder_commands()) names.push_back(c->name());
  for (const char* other : {"save_state", "export_guides", "translation_target", "sync_library", "nothing_here",
                            "", "Start_session"}) {
    names.push_back(other);
  }
  counting = true;
  std::size_t app = 0;
  std::size_t recorder = 0;
  for (auto name : names) {
    auto route = dispatcher.route(name);
    app += route.app;
    recorder += route.command != nullptr;
  }
  counting = false;
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(app, 4u);
  EXPECT_EQ(recorder, 94u);
}

}  // namespace lookup_alloc_test
