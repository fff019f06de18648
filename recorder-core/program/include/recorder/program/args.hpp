#pragma once

// The argument kinds that commands read by key, each with the strict JSON
// reader that gives its refusal messages and a sample value for tests and
// for the command list.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/read.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/program/command.hpp"

namespace recorder::dispatch {

template <auto Reader>
json::Result<json::read_type<Reader>> plain(json::Input& in, const ReadScope&) {
  return Reader(in);
}

template <auto Reader>
json::Result<std::optional<json::read_type<Reader>>> plain_optional(json::Input& in, const ReadScope&) {
  return json::read_optional<Reader>(in);
}

template <auto Reader>
json::Result<std::vector<json::read_type<Reader>>> plain_list(json::Input& in, const ReadScope&) {
  return json::read_list<Reader>(in);
}

// A required argument read by `Reader`; `type` names it in the command list.
template <auto Reader, auto Sample>
Param<json::read_type<Reader>> arg(std::string_view key, std::string_view type) {
  return {key, &plain<Reader>, type, false, +[] { return json::Value(Sample()); }};
}

// Missing or null: absent.
template <auto Reader, auto Sample>
Param<std::optional<json::read_type<Reader>>> optional_arg(std::string_view key, std::string_view type) {
  return {key, &plain_optional<Reader>, type, true, +[] { return json::Value(Sample()); }};
}

// A JSON array of `Reader`'s values.
template <auto Reader, auto Sample>
Param<std::vector<json::read_type<Reader>>> list_arg(std::string_view key, std::string_view type) {
  return {key, &plain_list<Reader>, type, false, +[] { return json::Value::array({Sample()}); }};
}

namespace samples {
inline json::Value yes() { return true; }
inline json::Value text() { return "a"; }
inline json::Value zero() { return 0; }
}  // namespace samples

inline Param<bool> flag(std::string_view key) { return arg<json::read_bool, samples::yes>(key, "bool"); }
inline Param<std::string> text(std::string_view key) { return arg<json::read_string, samples::text>(key, "text"); }
inline Param<std::optional<std::string>> optional_text(std::string_view key) {
  return optional_arg<json::read_string, samples::text>(key, "text?");
}
// The recorder's "number": a whole number that is not negative.
inline Param<std::uint64_t> number(std::string_view key) { return arg<json::read_u64, samples::zero>(key, "number"); }
inline Param<std::optional<std::uint64_t>> optional_number(std::string_view key) {
  return optional_arg<json::read_u64, samples::zero>(key, "number?");
}

using Channel = std::shared_ptr<platform::shell::ChannelSender>;

// The shell's reference to a channel of the calling page, which must be one
// that this page made.
json::Result<Channel> read_channel(json::Input& in, const ReadScope& scope);
Param<Channel> channel(std::string_view key);

// The raw body of a call: the bytes a page sent in place of an argument object.
Param<platform::shell::Bytes> raw_body(std::string_view key);
// The raw bytes, or no bytes when the call carried JSON.
Param<platform::shell::Bytes> raw_body_or_none(std::string_view key);

}  // namespace recorder::dispatch
