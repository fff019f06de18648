#pragma once

// One process-wide instance of a platform interface, installed once at
// start (tests install their doubles before anything runs). A second
// install is refused so that nothing swaps the platform under running code.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/result.hpp"

namespace platform {

template <class Interface>
class Seam {
 public:
  explicit Seam(const char* what) : what_(what) {}

  Status install(std::unique_ptr<Interface> instance) {
    std::lock_guard lock(mutex_);
    if (owned_) return Error{std::string("a ") + what_ + " is installed already"};
    if (!instance) return Error{std::string("no ") + what_ + " to install"};
    owned_ = std::move(instance);
    ptr_.store(owned_.get(), std::memory_order_release);
    return done();
  }
  bool installed() const { return ptr_.load(std::memory_order_acquire) != nullptr; }
  Interface* get() const { return ptr_.load(std::memory_order_acquire); }
  void uninstall_for_tests() {
    std::lock_guard lock(mutex_);
    ptr_.store(nullptr, std::memory_order_release);
    owned_.reset();
  }

 private:
  const char* what_;
  std::mutex mutex_;
  std::unique_ptr<Interface> owned_;
  std::atomic<Interface*> ptr_{nullptr};
};

}  // namespace platform
