#include "platform/runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

#include "platform/threads.hpp"

namespace platform {

struct Runtime::Pools {
  Pools(std::size_t tasks, std::size_t blocking) : task_pool(tasks), blocking_pool(blocking) {}
  boost::asio::thread_pool task_pool;
  boost::asio::thread_pool blocking_pool;
};

namespace {
std::size_t task_threads(std::size_t asked) {
  if (asked) return asked;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

template <class Pool>
void post_guarded(Pool& pool, Runtime::Body body, Runtime::OnFailure on_failure) {
  boost::asio::post(pool, [body = std::move(body), on_failure = std::move(on_failure)]() mutable {
    try {
      body();
    } catch (...) {
      std::string what = threads::describe_current_exception();
      if (on_failure) {
        try {
          on_failure(what);
          return;
        } catch (...) {
          what += "; then " + threads::describe_current_exception();
        }
      }
      threads::report_crash("runtime", what);
    }
  });
}
}  // namespace

Runtime::Runtime() : Runtime(Sizes{}) {}

Runtime::Runtime(Sizes sizes)
    : pools_(std::make_unique<Pools>(task_threads(sizes.tasks), sizes.blocking ? sizes.blocking : 16)) {}

Runtime::~Runtime() {
  pools_->task_pool.join();
  pools_->blocking_pool.join();
}

void Runtime::spawn(Body body, OnFailure on_failure) {
  post_guarded(pools_->task_pool, std::move(body), std::move(on_failure));
}

void Runtime::spawn_blocking(Body body, OnFailure on_failure) {
  post_guarded(pools_->blocking_pool, std::move(body), std::move(on_failure));
}

Runtime& process_runtime() {
  // Kept until exit on purpose: commands may still be running when main
  // returns, and joining them there could hang the exit.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

}  // namespace platform
