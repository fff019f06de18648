#include "recorder/records/element.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "json/hash.hpp"
#include "recorder/records/box.hpp"

namespace recorder::records {
namespace {

using json::Missing;
using json::Tail;

using json::read_optional_text;

constexpr json::Field<Element> kElementFields[] = {
    json::field<&Element::role, json::read_string>("role"),
    json::field<&Element::name, read_optional_text>("name", Missing::keeps),
    json::field<&Element::bounds, json::read_optional<read_bounds>>("bounds", Missing::keeps),
    json::field<&Element::secure, json::read_bool>("secure", Missing::keeps, Tail::may_end),
    json::field<&Element::identifier, read_optional_text>("identifier", Missing::keeps, Tail::may_end),
    json::field<&Element::surface, read_optional_text>("surface", Missing::keeps, Tail::may_end),
    json::field<&Element::switched, json::read_optional<json::read_bool>>("switched", Missing::keeps, Tail::may_end),
    json::field<&Element::section, read_optional_text>("section", Missing::keeps, Tail::may_end),
    json::field<&Element::siblings, json::read_list<json::read_string>>("siblings", Missing::keeps, Tail::may_end),
    json::field<&Element::near, read_optional_text>("near", Missing::keeps, Tail::may_end),
};

// The label as UTF-16 with white-space runs collapsed and the ends trimmed.
// Bytes that are not UTF-8 count as U+FFFD, like the printers write them.
std::u16string collapse(std::string_view label) {
  std::u16string out;
  bool pending_space = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(label.data());
  const auto length = static_cast<std::int32_t>(label.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (u_isUWhiteSpace(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) {
      out += u' ';
      pending_space = false;
    }
    if (U_IS_BMP(c)) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(U16_LEAD(c));
      out += static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  return out;
}

std::u16string lowercase(const std::u16string& text) {
  if (text.empty()) return text;
  std::u16string out(text.size(), u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: no language's special rules, final sigma included.
    const std::int32_t needed = u_strToLower(out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                                             static_cast<std::int32_t>(text.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(needed), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return text;
    out.resize(static_cast<std::size_t>(needed));
    return out;
  }
  return text;
}

std::string to_utf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size() * 3);
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    std::uint8_t buffer[4];
    std::int32_t written = 0;
    UBool error = false;
    U8_APPEND(buffer, written, 4, c, error);
    if (error) continue;
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
  }
  return out;
}

}  // namespace

json::Result<Bounds> read_bounds(json::Input& in) { return read_box<Bounds>(in, "Bounds"); }

json::Result<Element> read_element(json::Input& in) {
  return json::read_struct(in, json::Record<Element>{"Element", kElementFields});
}

template <json::Tree J>
J build_json(const Bounds& bounds) {
  return build_box<J>(bounds);
}

template <json::Tree J>
J build_json(const Element& element) {
  J object = J::object();
  object["role"] = element.role;
  object["name"] = json::or_null<J>(element.name);
  object["bounds"] = json::or_null<J>(element.bounds, [](const Bounds& b) { return build_box<J>(b); });
  object["secure"] = element.secure;
  object["identifier"] = json::or_null<J>(element.identifier);
  object["surface"] = json::or_null<J>(element.surface);
  object["switched"] = json::or_null<J>(element.switched);
  if (element.section) object["section"] = *element.section;
  if (!element.siblings.empty()) object["siblings"] = element.siblings;
  if (element.near) object["near"] = *element.near;
  return object;
}

template json::Value build_json<json::Value>(const Bounds&);
template json::Ordered build_json<json::Ordered>(const Bounds&);
template json::Value build_json<json::Value>(const Element&);
template json::Ordered build_json<json::Ordered>(const Element&);

std::string label_digest(std::string_view label) {
  return json::hex16(json::fnv1a_64(to_utf8(lowercase(collapse(label)))));
}

json::Value build_json(const StepSurface& surface) { return json::Value{{"kind", surface.kind}}; }

json::Value build_json(const StepContext& context) {
  json::Value object = json::Value::object();
  if (context.surface) object["surface"] = build_json(*context.surface);
  if (context.section) object["section"] = *context.section;
  if (!context.siblings.empty()) object["siblings"] = context.siblings;
  if (context.near) object["near"] = *context.near;
  return object;
}

json::Value build_json(const CaptureApp& app) {
  json::Value object = json::Value::object();
  object["kind"] = app.kind;
  object["key"] = app.key;
  object["name"] = app.name;
  if (app.version) object["version"] = *app.version;
  return object;
}

}  // namespace recorder::records
