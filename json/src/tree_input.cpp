#include "json/input.hpp"

namespace json {

struct TreeInput::Mark final : Input::Bookmark {
  std::vector<Frame> frames;
  const Value* next;
};

TreeInput::TreeInput(const Value& root) : next_(&root) {}

Kind TreeInput::peek() {
  if (next_ == nullptr) return Kind::end;
  switch (next_->type()) {
    case Value::value_t::null:
      return Kind::null;
    case Value::value_t::boolean:
      return Kind::boolean;
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      return Kind::number;
    case Value::value_t::string:
      return Kind::string;
    case Value::value_t::array:
      return Kind::array;
    case Value::value_t::object:
      return Kind::object;
    case Value::value_t::binary:
    case Value::value_t::discarded:
      break;
  }
  return Kind::invalid;
}

// Readers peek before they take, so this only answers a caller's mistake.
Failure TreeInput::wrong_kind() { return Failure{"the value is not of the kind taken"}; }

Status TreeInput::take_null() {
  if (peek() != Kind::null) return wrong_kind();
  next_ = nullptr;
  return Ok{};
}

Result<bool> TreeInput::take_bool() {
  if (peek() != Kind::boolean) return wrong_kind();
  const bool value = next_->get<bool>();
  next_ = nullptr;
  return value;
}

Result<Number> TreeInput::take_number() {
  if (peek() != Kind::number) return wrong_kind();
  Number number;
  if (next_->is_number_unsigned()) {
    number.form = Number::Form::unsigned_integer;
    number.u = next_->get<std::uint64_t>();
  } else if (next_->is_number_integer()) {
    // A tree built in code holds small numbers as signed ones; a value that
    // is not negative reads as the unsigned integer it is.
    const auto value = next_->get<std::int64_t>();
    if (value >= 0) {
      number.form = Number::Form::unsigned_integer;
      number.u = static_cast<std::uint64_t>(value);
    } else {
      number.form = Number::Form::signed_integer;
      number.i = value;
    }
  } else {
    number.form = Number::Form::floating;
    number.f = next_->get<double>();
  }
  next_ = nullptr;
  return number;
}

Result<std::string> TreeInput::take_string() {
  if (peek() != Kind::string) return wrong_kind();
  std::string value = next_->get_ref<const std::string&>();
  next_ = nullptr;
  return value;
}

Result<Value> TreeInput::take_any() {
  if (next_ == nullptr) return wrong_kind();
  Value value = *next_;
  next_ = nullptr;
  return value;
}

Status TreeInput::skip() {
  if (next_ == nullptr) return wrong_kind();
  next_ = nullptr;
  return Ok{};
}

Status TreeInput::begin_array() {
  if (peek() != Kind::array) return wrong_kind();
  frames_.push_back(Frame{next_, 0, {}});
  next_ = nullptr;
  return Ok{};
}

Result<bool> TreeInput::next_element() {
  Frame& frame = frames_.back();
  if (frame.index < frame.container->size()) {
    next_ = &(*frame.container)[frame.index++];
    return true;
  }
  frames_.pop_back();
  next_ = nullptr;
  return false;
}

Status TreeInput::begin_object() {
  if (peek() != Kind::object) return wrong_kind();
  frames_.push_back(Frame{next_, 0, next_->cbegin()});
  next_ = nullptr;
  return Ok{};
}

Result<std::optional<std::string>> TreeInput::next_key() {
  Frame& frame = frames_.back();
  if (frame.member != frame.container->cend()) {
    std::optional<std::string> key{frame.member.key()};
    next_ = &frame.member.value();
    ++frame.member;
    return key;
  }
  frames_.pop_back();
  next_ = nullptr;
  return std::optional<std::string>{};
}

Failure TreeInput::fail(std::string message) { return Failure{std::move(message)}; }

Failure TreeInput::fail_at_next(std::string message) { return Failure{std::move(message)}; }

std::unique_ptr<Input::Bookmark> TreeInput::bookmark() const {
  auto mark = std::make_unique<Mark>();
  mark->frames = frames_;
  mark->next = next_;
  return mark;
}

void TreeInput::rewind(const Bookmark& mark) {
  const auto& m = static_cast<const Mark&>(mark);
  frames_ = m.frames;
  next_ = m.next;
}

}  // namespace json
