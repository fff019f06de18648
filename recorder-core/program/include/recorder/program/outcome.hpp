#pragma once

// What an owner's operation gives back to a command: its result, or the
// reason it refused. Shared by every service interface that the two command
// dispatchers call.

#include <utility>
#include <variant>

namespace recorder::dispatch {

// The one way an operation fails when its command names the refusal kind
// itself ("notWritten", "notAllowed" ...); a write that failed because the
// disk or the user's quota was full says so, and is refused as "diskFull",
// since only then can the user do something about it.
struct Failed {
  bool disk_full = false;
};

// Thrown by an operation whose owner has not given it a body yet; the
// command is then refused with a sentence that names it, and nothing changes.
struct Unwired {};

[[noreturn]] inline void unwired() { throw Unwired{}; }

template <class T, class E>
class Outcome {
 public:
  using value_type = T;
  using error_type = E;

  Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Outcome(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  E& error() { return std::get<1>(v_); }
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

// A command without a result.
using Nothing = std::monostate;

}  // namespace recorder::dispatch
