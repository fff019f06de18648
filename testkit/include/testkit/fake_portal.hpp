#pragma once

// A session bus of the test's own, and a desktop portal on it that answers
// the appearance setting through the old Read only (so readers use their
// fallback), served on a thread with its own loop.

#include <cstdint>
#include <memory>

namespace testkit {

// Brings a private session bus up (DBUS_SESSION_BUS_ADDRESS names it) and
// takes it down again.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class FakePortal {
 public:
  // The colour scheme as the portal numbers it: 0 none, 1 dark, 2 light.
  explicit FakePortal(std::uint32_t scheme);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  // Whether it holds the portal's name on the bus.
  bool owned() const;
  // Reads of the setting answered so far.
  int reads() const;
  // Changes the value and tells the listeners, as the desktop does.
  void change(std::uint32_t scheme);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testkit
