#include <charconv>
#include <cmath>
#include <string>

#include "qmf/records.hpp"

namespace qmf {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Only the quotation mark, the reverse solidus and the characters below
// U+0020 are escaped; everything else goes out as its UTF-8 bytes. Bytes that
// are not UTF-8 (a caller's text can carry them) become U+FFFD, so that what
// is written always reads back.
void write_string(std::string_view text, std::string& out) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    std::size_t extra = 0;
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
    }
    std::size_t n = 0;
    if (extra > 0) {
      for (n = 1; n <= extra && i + n < text.size(); ++n) {
        const auto next = static_cast<unsigned char>(text[i + n]);
        if (next < low || next > high) break;
        low = 0x80;
        high = 0xBF;
      }
    }
    if (extra > 0 && n == extra + 1) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += n > 0 ? n : 1;
    }
  }
  out += '"';
}

void write_u64(std::uint64_t value, std::string& out) { out += std::to_string(value); }

template <class T>
void write_optional_u32(const std::optional<T>& value, std::string& out) {
  if (value) {
    write_u64(*value, out);
  } else {
    out += "null";
  }
}

// Coordinates always carry a decimal point (12.0, 1.0e+21); a number that is
// not finite is written as null.
void write_coordinate(double value, std::string& out) {
  const std::size_t start = out.size();
  write_json_number(value, out);
  const std::string_view text = std::string_view(out).substr(start);
  if (text != "null" && text.find('.') == std::string_view::npos) {
    const auto e = text.find_first_of("eE");
    if (e == std::string_view::npos) {
      out += ".0";
    } else {
      out.insert(start + e, ".0");
    }
  }
}

void write_optional_value(const std::optional<json::Value>& value, std::string& out) {
  if (value) {
    write_json_value(*value, out);
  } else {
    out += "null";
  }
}

// Writes `"key":`, after a comma unless it is the first member.
void key(std::string_view name, bool first, std::string& out) {
  if (!first) out += ',';
  out += '"';
  out += name;
  out += "\":";
}

template <class List, class F>
void write_list(const List& list, std::string& out, F&& write) {
  out += '[';
  bool first = true;
  for (const auto& element : list) {
    if (!first) out += ',';
    first = false;
    write(element, out);
  }
  out += ']';
}

void write_created_by(const CreatedBy& by, std::string& out) {
  out += '{';
  key("app", true, out);
  write_string(by.app, out);
  key("version", false, out);
  write_string(by.version, out);
  key("system", false, out);
  write_string(by.system, out);
  out += '}';
}

}  // namespace

void write_json_number(double value, std::string& out) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest digits that read back to the same double; a general
  // algorithm that is close but not always shortest would make the same
  // value measure differently against the metadata caps than peers measure.
  char buffer[40];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(done.ptr - buffer));
  if (!text.empty() && text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  // Where the decimal point falls after the digits' first place.
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  if (k <= n && n <= 15) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= 15) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-4 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    const int shown = n - 1;
    out += shown < 0 ? '-' : '+';
    const int magnitude = shown < 0 ? -shown : shown;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  }
}

void write_json_value(const json::Value& value, std::string& out) {
  using Type = json::Value::value_t;
  switch (value.type()) {
    case Type::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Type::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Type::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Type::number_float:
      write_json_number(value.get<double>(), out);
      return;
    case Type::string:
      write_string(value.get_ref<const std::string&>(), out);
      return;
    case Type::array:
      write_list(value, out, [](const json::Value& element, std::string& o) { write_json_value(element, o); });
      return;
    case Type::object: {
      // The tree keeps its members ordered by the bytes of their keys.
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        write_string(name, out);
        out += ':';
        write_json_value(member, out);
      }
      out += '}';
      return;
    }
    case Type::null:
    case Type::binary:
    case Type::discarded:
      break;
  }
  out += "null";
}

std::string write_qmf_guide(const Guide& guide) {
  std::string out;
  write_qmf_guide(guide, out);
  return out;
}

json::Value serialize_annotation(const Annotation& annotation) {
  // Non-finite numbers have no JSON form; null makes a reader refuse them.
  auto number = [](double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); };
  json::Value object = json::Value::object();
  if (const auto* c = std::get_if<Callout>(&annotation)) {
    object["type"] = "callout";
    object["id"] = c->id;
    object["number"] = c->number;
    object["x"] = number(c->x);
    object["y"] = number(c->y);
    object["label"] = c->label;
  } else if (const auto* r = std::get_if<Rectangle>(&annotation)) {
    object["type"] = "rectangle";
    object["id"] = r->id;
    object["x"] = number(r->x);
    object["y"] = number(r->y);
    object["width"] = number(r->width);
    object["height"] = number(r->height);
    object["label"] = r->label;
    if (r->variant) object["variant"] = "outline";
  } else {
    const auto& a = std::get<Arrow>(annotation);
    object["type"] = "arrow";
    object["id"] = a.id;
    object["x1"] = number(a.x1);
    object["y1"] = number(a.y1);
    object["x2"] = number(a.x2);
    object["y2"] = number(a.y2);
    object["label"] = a.label;
  }
  return object;
}

void write_qmf_link(const Link& link, std::string& out) {
  out += '{';
  key("label", true, out);
  write_string(link.label, out);
  key("url", false, out);
  write_string(link.url, out);
  out += '}';
}

void write_decision_option(const DecisionOption& option, std::string& out) {
  out += '{';
  key("label", true, out);
  write_string(option.label, out);
  key("targetStepPosition", false, out);
  write_optional_u32(option.targetStepPosition, out);
  key("position", false, out);
  write_u64(option.position, out);
  out += '}';
}

void write_qmf_annotation(const Annotation& annotation, std::string& out) {
  out += '{';
  key("type", true, out);
  if (const auto* c = std::get_if<Callout>(&annotation)) {
    out += "\"callout\"";
    key("id", false, out);
    write_string(c->id, out);
    key("number", false, out);
    write_u64(c->number, out);
    key("x", false, out);
    write_coordinate(c->x, out);
    key("y", false, out);
    write_coordinate(c->y, out);
    key("label", false, out);
    write_string(c->label, out);
  } else if (const auto* r = std::get_if<Rectangle>(&annotation)) {
    out += "\"rectangle\"";
    key("id", false, out);
    write_string(r->id, out);
    key("x", false, out);
    write_coordinate(r->x, out);
    key("y", false, out);
    write_coordinate(r->y, out);
    key("width", false, out);
    write_coordinate(r->width, out);
    key("height", false, out);
    write_coordinate(r->height, out);
    key("label", false, out);
    write_string(r->label, out);
    // The one member that is left out when absent.
    if (r->variant) {
      key("variant", false, out);
      out += "\"outline\"";
    }
  } else {
    const auto& a = std::get<Arrow>(annotation);
    out += "\"arrow\"";
    key("id", false, out);
    write_string(a.id, out);
    key("x1", false, out);
    write_coordinate(a.x1, out);
    key("y1", false, out);
    write_coordinate(a.y1, out);
    key("x2", false, out);
    write_coordinate(a.x2, out);
    key("y2", false, out);
    write_coordinate(a.y2, out);
    key("label", false, out);
    write_string(a.label, out);
  }
  out += '}';
}

void write_qmf_media(const Media& media, std::string& out) {
  out += '{';
  key("file", true, out);
  write_string(media.file, out);
  key("mimeType", false, out);
  write_string(media.mimeType, out);
  key("width", false, out);
  write_u64(media.width, out);
  key("height", false, out);
  write_u64(media.height, out);
  key("annotations", false, out);
  write_list(media.annotations, out, write_qmf_annotation);
  out += '}';
}

void write_qmf_step(const Step& step, std::string& out) {
  out += '{';
  key("position", true, out);
  write_u64(step.position, out);
  key("stepType", false, out);
  write_string(step.stepType, out);
  key("title", false, out);
  write_string(step.title, out);
  key("bodyRichtext", false, out);
  write_optional_value(step.bodyRichtext, out);
  key("links", false, out);
  write_list(step.links, out, write_qmf_link);
  key("estimatedMinutes", false, out);
  write_optional_u32(step.estimatedMinutes, out);
  key("metadata", false, out);
  write_optional_value(step.metadata, out);
  key("decisionOptions", false, out);
  write_list(step.decisionOptions, out, write_decision_option);
  key("media", false, out);
  if (step.media) {
    write_qmf_media(*step.media, out);
  } else {
    out += "null";
  }
  out += '}';
}

void write_qmf_guide(const Guide& guide, std::string& out) {
  out += '{';
  key("id", true, out);
  write_string(guide.id, out);
  key("title", false, out);
  write_string(guide.title, out);
  key("description", false, out);
  if (guide.description) {
    write_string(*guide.description, out);
  } else {
    out += "null";
  }
  key("outcome", false, out);
  if (guide.outcome) {
    write_string(*guide.outcome, out);
  } else {
    out += "null";
  }
  key("kind", false, out);
  write_string(guide.kind, out);
  key("visibility", false, out);
  write_string(guide.visibility, out);
  key("tags", false, out);
  write_list(guide.tags, out, [](const std::string& tag, std::string& o) { write_string(tag, o); });
  key("estimatedMinutes", false, out);
  write_optional_u32(guide.estimatedMinutes, out);
  key("metadata", false, out);
  write_optional_value(guide.metadata, out);
  key("steps", false, out);
  write_list(guide.steps, out, write_qmf_step);
  out += '}';
}

std::string write_guide_doc(const GuideDoc& doc) {
  std::string out;
  out += '{';
  key("schemaVersion", true, out);
  write_u64(doc.schemaVersion, out);
  key("exportedAt", false, out);
  write_string(doc.exportedAt, out);
  key("guide", false, out);
  write_qmf_guide(doc.guide, out);
  out += '}';
  return out;
}

std::string write_qmf_envelope(const Envelope& envelope) {
  std::string out;
  out += '{';
  key("format", true, out);
  write_string(envelope.format, out);
  key("formatVersion", false, out);
  write_u64(envelope.formatVersion, out);
  key("createdAt", false, out);
  write_string(envelope.createdAt, out);
  key("createdBy", false, out);
  write_created_by(envelope.createdBy, out);
  key("guides", false, out);
  write_list(envelope.guides, out, [](const std::string& id, std::string& o) { write_string(id, o); });
  key("files", false, out);
  out += '{';
  bool first = true;
  for (const auto& [name, entry] : envelope.files) {
    if (!first) out += ',';
    first = false;
    write_string(name, out);
    out += ":{";
    key("sha256", true, out);
    write_string(entry.sha256, out);
    key("bytes", false, out);
    write_u64(entry.bytes, out);
    out += '}';
  }
  out += "}}";
  return out;
}

}  // namespace qmf
