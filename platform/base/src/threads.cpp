#include "platform/threads.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <thread>

namespace platform::threads {

namespace {
std::mutex reporter_mutex;
CrashReporter reporter;
std::atomic<int> failing_starts{0};
}  // namespace

void set_crash_reporter(CrashReporter r) {
  std::lock_guard lock(reporter_mutex);
  reporter = std::move(r);
}

void report_crash(std::string_view where, std::string_view what) {
  CrashReporter r;
  {
    std::lock_guard lock(reporter_mutex);
    r = reporter;
  }
  if (r) r(where, what);
}

std::string describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

std::string system_thread_name(std::string_view name) {
  // Cut on a UTF-8 boundary so the kernel never holds half a character.
  std::size_t n = std::min(name.size(), kThreadNameBytes);
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return std::string(name.substr(0, n));
}

void fail_next_thread_starts_for_tests(int count) { failing_starts.store(count); }

namespace {
// Takes one of the failures a test asked for; true when this start is to fail.
bool injected_start_failure() {
  int left = failing_starts.load();
  while (left > 0 && !failing_starts.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}
}  // namespace

Status run_on_own_stack(std::size_t stack_bytes, UniqueFunction<void()> body) {
  if (injected_start_failure()) return Error{"the system refused to start a thread"};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return Error{"the system refused to start a thread"};
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
          (*static_cast<UniqueFunction<void()>*>(p))();
          return nullptr;
        },
        &body);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error{std::string("the system refused to start a thread: ") + std::strerror(rc)};
  pthread_join(thread, nullptr);
  return done();
}

Status spawn_detached(std::string_view name, UniqueFunction<void()> body) {
  if (injected_start_failure()) return Error{"the system refused to start a thread"};

  auto task = std::make_shared<UniqueFunction<void()>>(std::move(body));
  std::string os_name = system_thread_name(name);
  try {
    std::thread([task, os_name]() mutable {
      if (!os_name.empty()) pthread_setname_np(pthread_self(), os_name.c_str());
      try {
        (*task)();
      } catch (...) {
        // An exception leaving a thread would end the process; the thread ends alone.
        report_crash(os_name.empty() ? "thread" : os_name, describe_current_exception());
      }
      task.reset();
    }).detach();
  } catch (const std::system_error& e) {
    return Error{std::string("the system refused to start a thread: ") + e.what()};
  }
  return done();
}

std::uint64_t os_thread_id() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

}  // namespace platform::threads
