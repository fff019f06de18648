#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

// An internal failure: a plain English sentence that a caller turns into a
// refusal or passes on as it stands.
struct Error {
  std::string message;
};

// A value or the reason there is none. Used where a platform operation can
// fail in a way the caller must handle (a thread that cannot start, a window
// that does not exist), never thrown. Where a caller branches on the kind of
// failure, E is a typed error instead of a sentence.
template <class T, class E = Error>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

// An operation that answers nothing but may fail.
struct Done {};
using Status = Result<Done>;
inline Status done() { return Done{}; }

}  // namespace platform
