#include "json/read.hpp"

#include <limits>

#include "json/print.hpp"

namespace json {
namespace {

std::string quoted_text(std::string_view text) { return message_text(Value(std::string(text))); }

std::string float_text(double value) { return message_text(Value(value)); }

template <class I>
Result<I> read_integer(Input& in, std::string_view type) {
  if (in.peek() != Kind::number) return invalid_type(in, type);
  auto number = in.take_number();
  if (!number) return std::move(number).failure();
  constexpr auto kMax = std::numeric_limits<I>::max();
  constexpr auto kMin = std::numeric_limits<I>::min();
  switch (number->form) {
    case Number::Form::unsigned_integer:
      if (number->u <= static_cast<std::uint64_t>(kMax)) return static_cast<I>(number->u);
      break;
    case Number::Form::signed_integer:
      if constexpr (std::is_signed_v<I>) {
        if (number->i >= static_cast<std::int64_t>(kMin)) return static_cast<I>(number->i);
      }
      break;
    case Number::Form::floating:
      return in.fail("invalid type: " + found_text(*number) + ", expected " + std::string(type));
  }
  return in.fail("invalid value: " + found_text(*number) + ", expected " + std::string(type));
}

}  // namespace

std::string found_text(const Number& number) {
  switch (number.form) {
    case Number::Form::unsigned_integer:
      return "integer `" + std::to_string(number.u) + "`";
    case Number::Form::signed_integer:
      return "integer `" + std::to_string(number.i) + "`";
    case Number::Form::floating:
      break;
  }
  return "floating point `" + float_text(number.f) + "`";
}

Result<std::string> describe_next(Input& in) {
  switch (in.peek()) {
    case Kind::null:
      if (auto s = in.take_null(); !s) return std::move(s).failure();
      return std::string("null");
    case Kind::boolean: {
      auto b = in.take_bool();
      if (!b) return std::move(b).failure();
      return std::string(*b ? "boolean `true`" : "boolean `false`");
    }
    case Kind::number: {
      auto n = in.take_number();
      if (!n) return std::move(n).failure();
      return found_text(*n);
    }
    case Kind::string: {
      auto s = in.take_string();
      if (!s) return std::move(s).failure();
      return "string " + quoted_text(*s);
    }
    case Kind::array:
      return std::string("sequence");
    case Kind::object:
      return std::string("map");
    case Kind::end:
      return in.fail("EOF while parsing a value");
    case Kind::invalid:
      break;
  }
  return in.fail_at_next("expected value");
}

Failure invalid_type(Input& in, std::string_view expected) {
  const Kind kind = in.peek();
  if (kind == Kind::array || kind == Kind::object) {
    // Point at the bracket that was found.
    return in.fail_at_next(std::string("invalid type: ") + (kind == Kind::array ? "sequence" : "map") +
                           ", expected " + std::string(expected));
  }
  auto found = describe_next(in);
  if (!found) return std::move(found).failure();
  return in.fail("invalid type: " + *found + ", expected " + std::string(expected));
}

Failure missing_field(Input& in, std::string_view key) {
  return in.fail("missing field `" + std::string(key) + "`");
}

std::string name_list(std::span<const std::string_view> names) {
  auto ticked = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  if (names.empty()) return "no variant";
  if (names.size() == 1) return ticked(names[0]);
  if (names.size() == 2) return ticked(names[0]) + " or " + ticked(names[1]);
  std::string list = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += ", ";
    list += ticked(names[i]);
  }
  return list;
}

std::string unknown_variant(std::string_view given, std::span<const std::string_view> names) {
  return "unknown variant `" + std::string(given) + "`, expected " + name_list(names);
}

Result<bool> read_bool(Input& in) {
  if (in.peek() != Kind::boolean) return invalid_type(in, "a boolean");
  return in.take_bool();
}

Result<std::uint64_t> read_u64(Input& in) { return read_integer<std::uint64_t>(in, "u64"); }
Result<std::uint32_t> read_u32(Input& in) { return read_integer<std::uint32_t>(in, "u32"); }
Result<std::uint16_t> read_u16(Input& in) { return read_integer<std::uint16_t>(in, "u16"); }
Result<std::int32_t> read_i32(Input& in) { return read_integer<std::int32_t>(in, "i32"); }
Result<std::int64_t> read_i64(Input& in) { return read_integer<std::int64_t>(in, "i64"); }

Result<double> read_f64(Input& in) {
  if (in.peek() != Kind::number) return invalid_type(in, "f64");
  auto number = in.take_number();
  if (!number) return std::move(number).failure();
  switch (number->form) {
    case Number::Form::unsigned_integer:
      return static_cast<double>(number->u);
    case Number::Form::signed_integer:
      return static_cast<double>(number->i);
    case Number::Form::floating:
      break;
  }
  return number->f;
}

Result<std::string> read_string(Input& in) {
  if (in.peek() != Kind::string) return invalid_type(in, "a string");
  return in.take_string();
}

Result<Value> read_any(Input& in) { return in.take_any(); }

namespace detail {

std::string length_expected(std::string_view name, std::size_t fields) {
  return "struct " + std::string(name) + " with " + std::to_string(fields) +
         (fields == 1 ? " element" : " elements");
}

Result<std::size_t> read_tag_value(Input& in, const Tags& tags) {
  if (in.peek() != Kind::string) return invalid_type(in, "variant identifier");
  auto name = in.take_string();
  if (!name) return std::move(name).failure();
  for (std::size_t i = 0; i < tags.variants.size(); ++i) {
    if (tags.variants[i] == *name) return i;
  }
  return in.fail(unknown_variant(*name, tags.variants));
}

Result<std::size_t> find_tag(Input& in, const Tags& tags) {
  if (auto s = in.begin_object(); !s) return std::move(s).failure();
  std::optional<std::size_t> variant;
  for (;;) {
    auto key = in.next_key();
    if (!key) return std::move(key).failure();
    if (!*key) break;
    if (**key != tags.key) {
      if (auto s = in.skip(); !s) return std::move(s).failure();
      continue;
    }
    // Only text can hold the tag twice; a tree kept the later one.
    if (variant) return in.fail("duplicate field `" + std::string(tags.key) + "`");
    auto found = read_tag_value(in, tags);
    if (!found) return found;
    variant = *found;
  }
  if (!variant) return missing_field(in, tags.key);
  return *variant;
}

}  // namespace detail

Failure too_long(Input& in, std::size_t read, bool variant, std::size_t fields) {
  // The message counts the whole array, so walk past the elements left.
  std::size_t length = read;
  for (;;) {
    if (auto s = in.skip(); !s) return std::move(s).failure();
    ++length;
    auto more = in.next_element();
    if (!more) return std::move(more).failure();
    if (!*more) break;
  }
  if (variant) {
    return in.fail("invalid length " + std::to_string(length) + ", expected " + std::to_string(fields) +
                   " elements in sequence");
  }
  return in.fail("invalid length " + std::to_string(length) + ", expected fewer elements in array");
}

std::optional<std::size_t> index_of_name(std::string_view name, const Names& names) {
  for (std::size_t i = 0; i < names.names.size(); ++i) {
    if (names.names[i] == name) return i;
  }
  return std::nullopt;
}

namespace {

Result<std::size_t> match_name(Input& in, const std::string& name, const Names& names) {
  if (auto index = index_of_name(name, names)) return *index;
  if (names.fallback) return *names.fallback;
  return in.fail(unknown_variant(name, names.names));
}

constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";

// The value of the one-key object form must be null.
Status read_unit(Input& in) {
  if (in.peek() != Kind::null) return invalid_type(in, "unit");
  return in.take_null();
}

Result<std::size_t> read_name_from_tree(Input& in, const Names& names) {
  const Value* node = in.node();
  if (node->is_string()) {
    auto name = in.take_string();
    if (!name) return std::move(name).failure();
    return match_name(in, *name, names);
  }
  if (node->is_object()) {
    if (node->size() != 1) return in.fail(std::string(kSingleKey));
    if (auto s = in.begin_object(); !s) return std::move(s).failure();
    auto key = in.next_key();
    if (!key) return std::move(key).failure();
    auto index = match_name(in, **key, names);
    if (!index) return index;
    if (auto s = read_unit(in); !s) return std::move(s).failure();
    auto end = in.next_key();
    if (!end) return std::move(end).failure();
    return index;
  }
  return invalid_type(in, "string or map");
}

Result<std::size_t> read_name_from_text(Input& in, const Names& names) {
  switch (in.peek()) {
    case Kind::string: {
      auto name = in.take_string();
      if (!name) return std::move(name).failure();
      return match_name(in, *name, names);
    }
    case Kind::object: {
      if (auto s = in.begin_object(); !s) return std::move(s).failure();
      auto key = in.next_key();
      if (!key) return std::move(key).failure();
      if (!*key) return in.fail(std::string(kSingleKey));
      auto index = match_name(in, **key, names);
      if (!index) return index;
      if (auto s = read_unit(in); !s) return std::move(s).failure();
      auto end = in.next_key();
      if (!end) return std::move(end).failure();
      if (*end) return in.fail(std::string(kSingleKey));
      return index;
    }
    case Kind::end:
      return in.fail("EOF while parsing a value");
    default:
      return in.fail_at_next("expected value");
  }
}

}  // namespace

Result<std::size_t> read_name(Input& in, const Names& names) {
  return in.from_text() ? read_name_from_text(in, names) : read_name_from_tree(in, names);
}

}  // namespace json
