#pragma once

// The strict readers: one set of rules and messages for every record that
// the program takes from a file, a contract or a page.
//
// A value reader is a function `Result<T> (Input&)`. Readers compose at
// compile time (read_optional<read_string>, read_list<read_note>), and a
// record is read by a table of its fields in declared order.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/input.hpp"
#include "json/result.hpp"
#include "json/value.hpp"

namespace json {

// ---------------------------------------------------------------- messages

// How a found value is named in messages: "null", "boolean `true`",
// "integer `-1`", "floating point `2.0`", "string \"abc\"", "sequence", "map".
std::string found_text(const Number& number);

// Names the next value for a message, taking it when it is a scalar.
Result<std::string> describe_next(Input& in);

// "invalid type: <the next value>, expected <expected>"; at the end of a text
// "EOF while parsing a value", before a byte that starts no value
// "expected value".
Failure invalid_type(Input& in, std::string_view expected);
Failure missing_field(Input& in, std::string_view key);

// The accepted names of an unmatched-name message: `a`; `a` or `b`;
// one of `a`, `b`, `c`.
std::string name_list(std::span<const std::string_view> names);
std::string unknown_variant(std::string_view given, std::span<const std::string_view> names);

// ----------------------------------------------------------- value readers

Result<bool> read_bool(Input& in);
Result<std::uint64_t> read_u64(Input& in);
Result<std::uint32_t> read_u32(Input& in);
Result<std::uint16_t> read_u16(Input& in);
Result<std::int32_t> read_i32(Input& in);
Result<std::int64_t> read_i64(Input& in);
Result<double> read_f64(Input& in);
Result<std::string> read_string(Input& in);
// Any value, kept as parsed.
Result<Value> read_any(Input& in);

template <auto Reader>
using read_type = typename std::invoke_result_t<decltype(Reader), Input&>::value_type;

// Missing or null: absent. Anything else is read by Reader.
template <auto Reader>
Result<std::optional<read_type<Reader>>> read_optional(Input& in) {
  if (in.peek() == Kind::null) {
    if (auto s = in.take_null(); !s) return std::move(s).failure();
    return std::optional<read_type<Reader>>{};
  }
  auto value = Reader(in);
  if (!value) return std::move(value).failure();
  return std::optional<read_type<Reader>>{std::move(*value)};
}

// A JSON array only (null fails too); the first element that fails fails
// the list.
template <auto Reader>
Result<std::vector<read_type<Reader>>> read_list(Input& in) {
  if (in.peek() != Kind::array) return invalid_type(in, "a sequence");
  if (auto s = in.begin_array(); !s) return std::move(s).failure();
  std::vector<read_type<Reader>> list;
  for (;;) {
    auto more = in.next_element();
    if (!more) return std::move(more).failure();
    if (!*more) return list;
    auto element = Reader(in);
    if (!element) return std::move(element).failure();
    list.push_back(std::move(*element));
  }
}

// A JSON object of values; a key given twice keeps its later value.
template <auto Reader>
Result<std::map<std::string, read_type<Reader>>> read_map(Input& in) {
  if (in.peek() != Kind::object) return invalid_type(in, "a map");
  if (auto s = in.begin_object(); !s) return std::move(s).failure();
  std::map<std::string, read_type<Reader>> map;
  for (;;) {
    auto key = in.next_key();
    if (!key) return std::move(key).failure();
    if (!*key) return map;
    auto value = Reader(in);
    if (!value) return std::move(value).failure();
    map.insert_or_assign(std::move(**key), std::move(*value));
  }
}

// ---------------------------------------------------------------- records

// What a missing key does in the object form: fail with "missing field", or
// keep the value the record started with (absent, or the field's default).
enum class Missing { fails, keeps };
// Whether the array form may end before this field.
enum class Tail { needed, may_end };

template <class T>
struct Field {
  std::string_view key;
  Status (*read)(Input&, T&);
  Missing missing = Missing::fails;
  Tail tail = Tail::needed;
};

template <class T>
struct Record {
  // As messages name it: "Step" gives "struct Step", and a variant's fields
  // are named "variant Annotation::Callout".
  std::string_view name;
  std::span<const Field<T>> fields;
};

namespace detail {

template <class M>
struct member_of;
template <class C, class V>
struct member_of<V C::*> {
  using record = C;
  using value = V;
};

template <auto Member, auto Reader>
Status read_member(Input& in, typename member_of<decltype(Member)>::record& record) {
  auto value = Reader(in);
  if (!value) return std::move(value).failure();
  record.*Member = std::move(*value);
  return Ok{};
}

std::string length_expected(std::string_view name, std::size_t fields);

}  // namespace detail

// One field: the member it fills and the reader of its value.
template <auto Member, auto Reader>
constexpr Field<typename detail::member_of<decltype(Member)>::record> field(
    std::string_view key, Missing missing = Missing::fails, Tail tail = Tail::needed) {
  return {key, &detail::read_member<Member, Reader>, missing, tail};
}

// The members of the object that was just entered, in the input's order:
// a key the record does not name is skipped with its value, a named key
// given twice fails. Then the fields not given are settled in declared
// order.
template <class T>
Status read_object_fields(Input& in, const Record<T>& record, T& out) {
  std::bitset<64> seen;
  for (;;) {
    auto key = in.next_key();
    if (!key) return std::move(key).failure();
    if (!*key) break;
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
      if (record.fields[i].key == **key) {
        index = i;
        break;
      }
    }
    if (!index) {
      if (auto s = in.skip(); !s) return s;
      continue;
    }
    if (seen[*index]) return in.fail("duplicate field `" + **key + "`");
    seen[*index] = true;
    if (auto s = record.fields[*index].read(in, out); !s) return s;
  }
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (!seen[i] && record.fields[i].missing == Missing::fails) {
      return missing_field(in, record.fields[i].key);
    }
  }
  return Ok{};
}

Failure too_long(Input& in, std::size_t read, bool variant, std::size_t fields);

// The elements of the array that was just entered (after the tag, for a
// variant), one per field in declared order.
template <class T>
Status read_array_fields(Input& in, const Record<T>& record, T& out, bool variant = false) {
  std::size_t i = 0;
  for (;;) {
    auto more = in.next_element();
    if (!more) return std::move(more).failure();
    if (!*more) break;
    if (i == record.fields.size()) return too_long(in, i, variant, record.fields.size());
    if (auto s = record.fields[i].read(in, out); !s) return s;
    ++i;
  }
  for (std::size_t j = i; j < record.fields.size(); ++j) {
    if (record.fields[j].tail == Tail::needed) {
      return in.fail("invalid length " + std::to_string(j) + ", expected " +
                     detail::length_expected(record.name, record.fields.size()));
    }
  }
  return Ok{};
}

// A record in object form or array form; `start` holds the values that
// fields not given keep.
template <class T>
Result<T> read_struct(Input& in, const Record<T>& record, T start = T{}) {
  switch (in.peek()) {
    case Kind::object: {
      if (auto s = in.begin_object(); !s) return std::move(s).failure();
      if (auto s = read_object_fields(in, record, start); !s) return std::move(s).failure();
      return start;
    }
    case Kind::array: {
      if (auto s = in.begin_array(); !s) return std::move(s).failure();
      if (auto s = read_array_fields(in, record, start); !s) return std::move(s).failure();
      return start;
    }
    default:
      return invalid_type(in, "struct " + std::string(record.name));
  }
}

// ----------------------------------------------------------- enumerations

// The names of an enumeration in declared order, with the index that a name
// matching none reads as, where the enumeration has such a fallback.
struct Names {
  std::span<const std::string_view> names;
  std::optional<std::size_t> fallback = std::nullopt;
};

// A name, given as a JSON string or as an object whose single key is the name
// and whose value is null; gives the name's index.
Result<std::size_t> read_name(Input& in, const Names& names);

template <class E, const Names& N>
Result<E> read_enum(Input& in) {
  auto index = read_name(in, N);
  if (!index) return std::move(index).failure();
  return static_cast<E>(*index);
}

// The index of a name, compared exactly; none when it matches no name.
std::optional<std::size_t> index_of_name(std::string_view name, const Names& names);

// ------------------------------------------------------- tagged variants

struct Tags {
  std::string_view name;  // "Annotation", as in "internally tagged enum Annotation"
  std::string_view key;   // the tag key: "type"
  std::span<const std::string_view> variants;
};

// Where a variant's fields follow its tag: in the same object (tag key
// anywhere among them) or as the array's elements after the tag.
enum class Form { object, array };

namespace detail {
Result<std::size_t> read_tag_value(Input& in, const Tags& tags);
Result<std::size_t> find_tag(Input& in, const Tags& tags);
}  // namespace detail

// Reads the tag and hands over to read_variant(in, variant index, form),
// which reads the variant's fields with read_variant_fields.
template <class T, class F>
Result<T> read_tagged(Input& in, const Tags& tags, F&& read_variant) {
  switch (in.peek()) {
    case Kind::object: {
      // The tag may stand anywhere, so find it first and then read the same
      // object again for the variant, to which the tag key is one it skips.
      auto mark = in.bookmark();
      auto variant = detail::find_tag(in, tags);
      if (!variant) return std::move(variant).failure();
      in.rewind(*mark);
      return read_variant(in, *variant, Form::object);
    }
    case Kind::array: {
      if (auto s = in.begin_array(); !s) return std::move(s).failure();
      auto more = in.next_element();
      if (!more) return std::move(more).failure();
      if (!*more) return missing_field(in, tags.key);
      auto variant = detail::read_tag_value(in, tags);
      if (!variant) return std::move(variant).failure();
      return read_variant(in, *variant, Form::array);
    }
    default:
      return invalid_type(in, "internally tagged enum " + std::string(tags.name));
  }
}

template <class V>
Result<V> read_variant_fields(Input& in, const Record<V>& record, Form form) {
  V out{};
  if (form == Form::object) return read_struct(in, record, std::move(out));
  if (auto s = read_array_fields(in, record, out, true); !s) return std::move(s).failure();
  return out;
}

// ---------------------------------------------------------------- sources

// Reads one value from a tree.
template <class R>
auto read_tree(const Value& value, R&& reader) {
  TreeInput in(value);
  return reader(in);
}

// Reads one value from text, then accepts only white space up to the end
// ("trailing characters" otherwise).
template <class R>
auto read_text(std::string_view text, R&& reader) -> decltype(reader(std::declval<Input&>())) {
  TextInput in(text);
  auto result = reader(in);
  if (!result) return result;
  if (auto s = in.finish(); !s) return std::move(s).failure();
  return result;
}

// Readers that many records share.
inline constexpr auto read_optional_text = read_optional<read_string>;
inline constexpr auto read_texts = read_list<read_string>;

}  // namespace json
