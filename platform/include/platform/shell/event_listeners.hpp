#pragma once

// The native listeners of app events that both shell backends keep: called
// on the emitting thread, outside the lock, so a listener may emit again.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"

namespace platform::shell {

class EventListeners {
 public:
  void add(const std::string& name, Shell::EventListener listener) {
    std::lock_guard lock(mutex_);
    listeners_[name].push_back(std::make_shared<Shell::EventListener>(std::move(listener)));
  }
  void tell(const std::string& event, const json::Value& payload) {
    std::vector<std::shared_ptr<Shell::EventListener>> called;
    {
      std::lock_guard lock(mutex_);
      auto it = listeners_.find(event);
      if (it == listeners_.end()) return;
      called = it->second;
    }
    for (const auto& listener : called) (*listener)(payload);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<std::shared_ptr<Shell::EventListener>>> listeners_;
};

}  // namespace platform::shell
