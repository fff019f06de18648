#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.hpp"
#include "json/value.hpp"

namespace json {

// Arrays and objects may nest this many levels minus one: the container that
// would stand on the 128th level fails. Deeper texts are refused rather than
// parsed, because every tree is later copied and printed recursively.
inline constexpr std::size_t kNestingAllowance = 128;

// What stands next in an input.
enum class Kind { null, boolean, number, string, array, object, end, invalid };

// A JSON number as read: a whole number without fraction or exponent that fits
// 64 bits is an integer (unsigned unless it begins with "-"); every other
// number is a float.
struct Number {
  enum class Form { unsigned_integer, signed_integer, floating };
  Form form = Form::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
};

// One place from which JSON values are pulled, either a parsed tree or the
// text itself. Every reader is written once against this interface, so a
// record reads with the same rules and messages from both sources.
class Input {
 public:
  class Bookmark {
   public:
    virtual ~Bookmark() = default;
  };

  virtual ~Input() = default;

  // True when the values come straight from text (messages then carry a
  // position, and members come in text order rather than key order).
  virtual bool from_text() const = 0;

  // The kind of the next value, without taking it.
  virtual Kind peek() = 0;

  virtual Status take_null() = 0;
  virtual Result<bool> take_bool() = 0;
  virtual Result<Number> take_number() = 0;
  virtual Result<std::string> take_string() = 0;
  // The next value whole, as a tree.
  virtual Result<Value> take_any() = 0;
  virtual Status skip() = 0;

  // Enters the array that stands next; next_element() then says whether an
  // element follows (false once the array is closed).
  virtual Status begin_array() = 0;
  virtual Result<bool> next_element() = 0;
  // Enters the object that stands next; next_key() gives each member's key,
  // leaving its value next, and none once the object is closed.
  virtual Status begin_object() = 0;
  virtual Result<std::optional<std::string>> next_key() = 0;

  // The tree node that stands next, when reading a tree; null for text.
  virtual const Value* node() const = 0;

  // A failure with this message, completed by the input's position.
  virtual Failure fail(std::string message) = 0;
  // The same, counting the byte that stands next as read (text only).
  virtual Failure fail_at_next(std::string message) = 0;

  // Remembers the place, to read a stretch a second time.
  virtual std::unique_ptr<Bookmark> bookmark() const = 0;
  virtual void rewind(const Bookmark& mark) = 0;
};

// Reads a tree that is already in memory. Objects are walked in key order.
class TreeInput final : public Input {
 public:
  explicit TreeInput(const Value& root);

  bool from_text() const override { return false; }
  Kind peek() override;
  Status take_null() override;
  Result<bool> take_bool() override;
  Result<Number> take_number() override;
  Result<std::string> take_string() override;
  Result<Value> take_any() override;
  Status skip() override;
  Status begin_array() override;
  Result<bool> next_element() override;
  Status begin_object() override;
  Result<std::optional<std::string>> next_key() override;
  const Value* node() const override { return next_; }
  Failure fail(std::string message) override;
  Failure fail_at_next(std::string message) override;
  std::unique_ptr<Bookmark> bookmark() const override;
  void rewind(const Bookmark& mark) override;

 private:
  struct Frame {
    const Value* container;
    std::size_t index;
    Value::const_iterator member;
  };
  struct Mark;

  Failure wrong_kind();

  std::vector<Frame> frames_;
  const Value* next_;
};

// Pulls values straight out of JSON text (RFC 8259), counting lines and
// columns for messages. Numbers are converted without the C locale, so a
// user locale with decimal commas cannot change them.
class TextInput final : public Input {
 public:
  explicit TextInput(std::string_view text);

  bool from_text() const override { return true; }
  Kind peek() override;
  Status take_null() override;
  Result<bool> take_bool() override;
  Result<Number> take_number() override;
  Result<std::string> take_string() override;
  Result<Value> take_any() override;
  Status skip() override;
  Status begin_array() override;
  Result<bool> next_element() override;
  Status begin_object() override;
  Result<std::optional<std::string>> next_key() override;
  const Value* node() const override { return nullptr; }
  Failure fail(std::string message) override;
  Failure fail_at_next(std::string message) override;
  std::unique_ptr<Bookmark> bookmark() const override;
  void rewind(const Bookmark& mark) override;

  // After the value: only space, tab, carriage return and line feed may
  // follow, up to the end of the text.
  Status finish();

 private:
  struct Mark;
  enum : char { kFresh = 0, kAfterMember = 1 };

  void skip_white_space();
  bool at_end() const { return pos_ >= text_.size(); }
  unsigned char current() const { return static_cast<unsigned char>(text_[pos_]); }
  void advance();
  Status expect_literal(std::string_view word);
  Status open(char bracket);
  Status read_escape(std::string& out);
  Status read_hex4(std::uint32_t& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  // One entry per open array or object: whether a member was read yet.
  std::vector<char> open_;
};

}  // namespace json
