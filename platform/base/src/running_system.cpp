#include "platform/running_system.hpp"

#include <atomic>

namespace platform {

namespace {
std::atomic<std::string (*)()> answer_source{nullptr};
}  // namespace

std::string running_system() {
  auto answer = answer_source.load(std::memory_order_acquire);
  return answer ? answer() : std::string();
}

void answer_running_system_with(std::string (*answer)()) {
  answer_source.store(answer, std::memory_order_release);
}

}  // namespace platform
