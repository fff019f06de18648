#pragma once

// The runtime that carries every command: a small task pool for work that
// does not block, and a larger blocking pool for bodies that wait on locks,
// files or the network.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/unique_function.hpp"

namespace platform {

class Runtime {
 public:
  struct Sizes {
    std::size_t tasks = 0;     // 0: one per core, at least 2
    std::size_t blocking = 0;  // 0: 16
  };
  Runtime();
  explicit Runtime(Sizes sizes);
  ~Runtime();  // waits for queued work to finish
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  using Body = UniqueFunction<void()>;
  // Called with the failure's description when a body throws, on the pool
  // thread, so that the caller can still answer; without it the failure is
  // reported to the crash-report channel.
  using OnFailure = UniqueFunction<void(const std::string&)>;

  void spawn(Body body, OnFailure on_failure = {});
  void spawn_blocking(Body body, OnFailure on_failure = {});

 private:
  struct Pools;
  std::unique_ptr<Pools> pools_;
};

// The process's runtime, made on first use and kept until exit.
Runtime& process_runtime();

}  // namespace platform
