#pragma once

#include <string>
#include <utility>
#include <variant>

namespace json {

// Why a read failed: the reader's whole message, position included when the
// value came from text.
struct Failure {
  std::string message;
};

// A value or the message of the read that did not give one. Readers return
// this instead of throwing, so a caller can never miss a failure silently.
template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(state_).message; }
  Failure failure() && { return std::get<1>(std::move(state_)); }
  const Failure& failure() const& { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

struct Ok {};
using Status = Result<Ok>;

}  // namespace json
