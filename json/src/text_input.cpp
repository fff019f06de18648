#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "json/input.hpp"

namespace json {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// from_chars reports both overflow and underflow as out of range. A value too
// small for a double is zero; only one too large is refused. The decimal
// order of magnitude tells them apart.
bool too_large(std::string_view lexeme) {
  std::size_t i = 0;
  if (i < lexeme.size() && lexeme[i] == '-') ++i;
  long long order = 0;
  bool seen_nonzero = false;
  long long int_digits = 0;
  long long leading_fraction_zeros = 0;
  for (; i < lexeme.size() && is_digit(lexeme[i]); ++i) {
    if (lexeme[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++int_digits;
  }
  if (i < lexeme.size() && lexeme[i] == '.') {
    for (++i; i < lexeme.size() && is_digit(lexeme[i]); ++i) {
      if (seen_nonzero) continue;
      if (lexeme[i] == '0') {
        ++leading_fraction_zeros;
      } else {
        seen_nonzero = true;
      }
    }
  }
  if (!seen_nonzero) return false;
  order = int_digits > 0 ? int_digits - 1 : -(leading_fraction_zeros + 1);
  long long exponent = 0;
  if (i < lexeme.size() && (lexeme[i] == 'e' || lexeme[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < lexeme.size() && (lexeme[i] == '+' || lexeme[i] == '-')) negative = lexeme[i++] == '-';
    for (; i < lexeme.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (lexeme[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return order + exponent > 0;
}

}  // namespace

struct TextInput::Mark final : Input::Bookmark {
  std::size_t pos;
  std::size_t line;
  std::size_t line_start;
  std::vector<char> open;
};

TextInput::TextInput(std::string_view text) : text_(text) {}

void TextInput::advance() {
  if (text_[pos_] == '\n') {
    ++line_;
    line_start_ = pos_ + 1;
  }
  ++pos_;
}

void TextInput::skip_white_space() {
  // Only a line feed moves the line count: the indentation of a stored
  // file, most of its white space, is passed over without it.
  while (!at_end()) {
    const unsigned char c = current();
    if (c == ' ' || c == '\t' || c == '\r') {
      ++pos_;
    } else if (c == '\n') {
      advance();
    } else {
      return;
    }
  }
}

Failure TextInput::fail(std::string message) {
  message += " at line ";
  message += std::to_string(line_);
  message += " column ";
  message += std::to_string(pos_ - line_start_);
  return Failure{std::move(message)};
}

Failure TextInput::fail_at_next(std::string message) {
  if (!at_end()) advance();
  return fail(std::move(message));
}

Kind TextInput::peek() {
  skip_white_space();
  if (at_end()) return Kind::end;
  switch (current()) {
    case 'n':
      return Kind::null;
    case 't':
    case 'f':
      return Kind::boolean;
    case '"':
      return Kind::string;
    case '[':
      return Kind::array;
    case '{':
      return Kind::object;
    case '-':
      return Kind::number;
    default:
      return is_digit(current()) ? Kind::number : Kind::invalid;
  }
}

Status TextInput::expect_literal(std::string_view word) {
  for (char c : word) {
    if (at_end()) return fail("EOF while parsing a value");
    if (text_[pos_] != c) return fail_at_next("expected ident");
    advance();
  }
  return Ok{};
}

Status TextInput::take_null() {
  if (peek() != Kind::null) return fail_at_next("expected value");
  return expect_literal("null");
}

Result<bool> TextInput::take_bool() {
  if (peek() != Kind::boolean) return fail_at_next("expected value");
  const bool value = current() == 't';
  auto status = expect_literal(value ? "true" : "false");
  if (!status) return std::move(status).failure();
  return value;
}

Result<Number> TextInput::take_number() {
  if (peek() != Kind::number) return fail_at_next("expected value");
  const std::size_t start = pos_;
  bool negative = false;
  bool whole = true;
  if (current() == '-') {
    negative = true;
    advance();
  }
  if (at_end()) return fail("EOF while parsing a value");
  if (!is_digit(current())) return fail_at_next("invalid number");
  if (current() == '0') {
    advance();
    if (!at_end() && is_digit(current())) return fail_at_next("invalid number");
  } else {
    while (!at_end() && is_digit(current())) advance();
  }
  if (!at_end() && current() == '.') {
    whole = false;
    advance();
    if (at_end()) return fail("EOF while parsing a value");
    if (!is_digit(current())) return fail_at_next("invalid number");
    while (!at_end() && is_digit(current())) advance();
  }
  if (!at_end() && (current() == 'e' || current() == 'E')) {
    whole = false;
    advance();
    if (!at_end() && (current() == '+' || current() == '-')) advance();
    if (at_end()) return fail("EOF while parsing a value");
    if (!is_digit(current())) return fail_at_next("invalid number");
    while (!at_end() && is_digit(current())) advance();
  }
  const std::string_view lexeme = text_.substr(start, pos_ - start);
  const char* first = lexeme.data();
  const char* last = lexeme.data() + lexeme.size();

  Number number;
  if (whole) {
    if (!negative) {
      auto [ptr, ec] = std::from_chars(first, last, number.u);
      if (ec == std::errc() && ptr == last) {
        number.form = Number::Form::unsigned_integer;
        return number;
      }
    } else {
      auto [ptr, ec] = std::from_chars(first, last, number.i);
      if (ec == std::errc() && ptr == last) {
        number.form = Number::Form::signed_integer;
        return number;
      }
    }
  }
  number.form = Number::Form::floating;
  auto [ptr, ec] = std::from_chars(first, last, number.f, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    if (too_large(lexeme)) return fail("number out of range");
    number.f = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != last || !std::isfinite(number.f)) {
    return fail("number out of range");
  }
  return number;
}

Status TextInput::read_hex4(std::uint32_t& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_end()) return fail("EOF while parsing a string");
    const unsigned char c = current();
    std::uint32_t digit;
    if (is_digit(c)) {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return fail_at_next("invalid escape");
    }
    out = out * 16 + digit;
    advance();
  }
  return Ok{};
}

Status TextInput::read_escape(std::string& out) {
  // The backslash is read; the escape's letter stands next.
  if (at_end()) return fail("EOF while parsing a string");
  const unsigned char c = current();
  advance();
  switch (c) {
    case '"':
      out += '"';
      return Ok{};
    case '\\':
      out += '\\';
      return Ok{};
    case '/':
      out += '/';
      return Ok{};
    case 'b':
      out += '\b';
      return Ok{};
    case 'f':
      out += '\f';
      return Ok{};
    case 'n':
      out += '\n';
      return Ok{};
    case 'r':
      out += '\r';
      return Ok{};
    case 't':
      out += '\t';
      return Ok{};
    case 'u':
      break;
    default:
      return fail("invalid escape");
  }
  std::uint32_t cp;
  if (auto s = read_hex4(cp); !s) return s;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
      return fail("lone leading surrogate in hex escape");
    }
    advance();
    advance();
    std::uint32_t low;
    if (auto s = read_hex4(low); !s) return s;
    if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, cp);
  return Ok{};
}

Result<std::string> TextInput::take_string() {
  if (peek() != Kind::string) return fail_at_next("expected value");
  advance();
  std::string out;
  for (;;) {
    if (at_end()) return fail("EOF while parsing a string");
    const unsigned char c = current();
    if (c == '"') {
      advance();
      return out;
    }
    if (c == '\\') {
      advance();
      if (auto s = read_escape(out); !s) return std::move(s).failure();
      continue;
    }
    if (c < 0x20) return fail_at_next("control character (\\u0000-\\u001F) found while parsing a string");
    if (c < 0x80) {
      // Plain ASCII runs hold no line feed, so they are taken whole; strings
      // are most of what large answers hold.
      std::size_t end = pos_ + 1;
      while (end < text_.size()) {
        const unsigned char d = static_cast<unsigned char>(text_[end]);
        if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
        ++end;
      }
      out.append(text_.data() + pos_, end - pos_);
      pos_ = end;
      continue;
    }
    // A multi-byte character: lead byte ranges and the tight second-byte
    // ranges exclude overlong forms, surrogates and code points past U+10FFFF.
    std::size_t extra;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return fail_at_next("invalid unicode code point");
    }
    out += static_cast<char>(c);
    advance();
    for (std::size_t k = 0; k < extra; ++k) {
      if (at_end()) return fail("EOF while parsing a string");
      const unsigned char next = current();
      if (next < low || next > high) return fail_at_next("invalid unicode code point");
      low = 0x80;
      high = 0xBF;
      out += static_cast<char>(next);
      advance();
    }
  }
}

Status TextInput::open(char bracket) {
  if (open_.size() + 1 >= kNestingAllowance) return fail_at_next("recursion limit exceeded");
  if (at_end() || text_[pos_] != bracket) return fail_at_next("expected value");
  advance();
  open_.push_back(kFresh);
  return Ok{};
}

Status TextInput::begin_array() {
  skip_white_space();
  return open('[');
}

Status TextInput::begin_object() {
  skip_white_space();
  return open('{');
}

Result<bool> TextInput::next_element() {
  skip_white_space();
  if (at_end()) return fail("EOF while parsing a list");
  char& state = open_.back();
  if (current() == ']') {
    advance();
    open_.pop_back();
    return false;
  }
  if (state == kFresh) {
    state = kAfterMember;
    return true;
  }
  if (current() != ',') return fail_at_next("expected `,` or `]`");
  advance();
  skip_white_space();
  if (at_end()) return fail("EOF while parsing a list");
  if (current() == ']') return fail_at_next("trailing comma");
  return true;
}

Result<std::optional<std::string>> TextInput::next_key() {
  skip_white_space();
  if (at_end()) return fail("EOF while parsing an object");
  char& state = open_.back();
  if (current() == '}') {
    advance();
    open_.pop_back();
    return std::optional<std::string>{};
  }
  if (state == kAfterMember) {
    if (current() != ',') return fail_at_next("expected `,` or `}`");
    advance();
    skip_white_space();
    if (at_end()) return fail("EOF while parsing an object");
    if (current() == '}') return fail_at_next("trailing comma");
  }
  state = kAfterMember;
  if (current() != '"') return fail_at_next("key must be a string");
  auto key = take_string();
  if (!key) return std::move(key).failure();
  skip_white_space();
  if (at_end()) return fail("EOF while parsing an object");
  if (current() != ':') return fail_at_next("expected `:`");
  advance();
  return std::optional<std::string>{std::move(*key)};
}

Status TextInput::skip() {
  switch (peek()) {
    case Kind::null:
      return take_null();
    case Kind::boolean: {
      auto b = take_bool();
      if (!b) return std::move(b).failure();
      return Ok{};
    }
    case Kind::number: {
      auto n = take_number();
      if (!n) return std::move(n).failure();
      return Ok{};
    }
    case Kind::string: {
      auto s = take_string();
      if (!s) return std::move(s).failure();
      return Ok{};
    }
    case Kind::array: {
      if (auto s = begin_array(); !s) return s;
      for (;;) {
        auto more = next_element();
        if (!more) return std::move(more).failure();
        if (!*more) return Ok{};
        if (auto s = skip(); !s) return s;
      }
    }
    case Kind::object: {
      if (auto s = begin_object(); !s) return s;
      for (;;) {
        auto key = next_key();
        if (!key) return std::move(key).failure();
        if (!*key) return Ok{};
        if (auto s = skip(); !s) return s;
      }
    }
    case Kind::end:
      return fail("EOF while parsing a value");
    case Kind::invalid:
      break;
  }
  return fail_at_next("expected value");
}

Result<Value> TextInput::take_any() {
  switch (peek()) {
    case Kind::null: {
      if (auto s = take_null(); !s) return std::move(s).failure();
      return Value(nullptr);
    }
    case Kind::boolean: {
      auto b = take_bool();
      if (!b) return std::move(b).failure();
      return Value(*b);
    }
    case Kind::number: {
      auto n = take_number();
      if (!n) return std::move(n).failure();
      switch (n->form) {
        case Number::Form::unsigned_integer:
          return Value(n->u);
        case Number::Form::signed_integer:
          return Value(n->i);
        case Number::Form::floating:
          return Value(n->f);
      }
      return Value(n->f);
    }
    case Kind::string: {
      auto s = take_string();
      if (!s) return std::move(s).failure();
      return Value(std::move(*s));
    }
    case Kind::array: {
      if (auto s = begin_array(); !s) return std::move(s).failure();
      Value list = Value::array();
      for (;;) {
        auto more = next_element();
        if (!more) return std::move(more).failure();
        if (!*more) return list;
        auto element = take_any();
        if (!element) return element;
        list.push_back(std::move(*element));
      }
    }
    case Kind::object: {
      if (auto s = begin_object(); !s) return std::move(s).failure();
      Value members = Value::object();
      for (;;) {
        auto key = next_key();
        if (!key) return std::move(key).failure();
        if (!*key) return members;
        auto member = take_any();
        if (!member) return member;
        // A key given twice keeps its later value.
        members[std::move(**key)] = std::move(*member);
      }
    }
    case Kind::end:
      return fail("EOF while parsing a value");
    case Kind::invalid:
      break;
  }
  return fail_at_next("expected value");
}

Status TextInput::finish() {
  skip_white_space();
  if (!at_end()) return fail_at_next("trailing characters");
  return Ok{};
}

std::unique_ptr<Input::Bookmark> TextInput::bookmark() const {
  auto mark = std::make_unique<Mark>();
  mark->pos = pos_;
  mark->line = line_;
  mark->line_start = line_start_;
  mark->open = open_;
  return mark;
}

void TextInput::rewind(const Bookmark& mark) {
  const auto& m = static_cast<const Mark&>(mark);
  pos_ = m.pos;
  line_ = m.line;
  line_start_ = m.line_start;
  open_ = m.open;
}

}  // namespace json
