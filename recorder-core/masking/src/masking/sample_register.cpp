#include "recorder/masking/sample_register.hpp"

namespace recorder::masking {

namespace {

struct Slot {
  std::mutex mutex;
  std::shared_ptr<SampleRegister> current;
};

Slot& slot() {
  static Slot* s = new Slot;  // kept until exit: frames may still read it then
  return *s;
}

}  // namespace

void set_sample_register(bool on) {
  auto fresh = on ? std::make_shared<SampleRegister>() : nullptr;
  std::shared_ptr<SampleRegister> old;
  {
    std::lock_guard lock(slot().mutex);
    old = std::exchange(slot().current, std::move(fresh));
  }
  // The old register dies outside the slot's lock, when its last frame ends.
}

void clear_sample_register() { set_sample_register(false); }

std::shared_ptr<SampleRegister> current_sample_register() {
  std::lock_guard lock(slot().mutex);
  return slot().current;
}

SampleRegisterGuard lock_sample_register(SampleRegister& sample_register) {
  return SampleRegisterGuard{std::unique_lock(sample_register.mutex), sample_register.map};
}

}  // namespace recorder::masking
