#pragma once

// The records of a guide file's JSON documents: the envelope "qmf.json" and
// one "guides/<guideId>/guide.json" per guide. Readers are strict: a record
// refuses a key it does not have, a key given twice and a missing required
// key; each record is also read from an array of its field values in
// declared order. Writers give compact JSON with every member, in declared
// order, null for none.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/input.hpp"
#include "json/result.hpp"
#include "json/value.hpp"

namespace qmf {

struct CreatedBy {
  std::string app;
  std::string version;
  std::string system;
  friend bool operator==(const CreatedBy&, const CreatedBy&) = default;
};

struct FileEntry {
  std::string sha256;
  std::uint64_t bytes = 0;
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct Envelope {
  std::string format;
  std::uint32_t formatVersion = 0;
  std::string createdAt;
  CreatedBy createdBy;
  std::vector<std::string> guides;
  // Ordered by the bytes of the entry names.
  std::map<std::string, FileEntry> files;
  friend bool operator==(const Envelope&, const Envelope&) = default;
};

struct Link {
  std::string label;
  std::string url;
  friend bool operator==(const Link&, const Link&) = default;
};

struct DecisionOption {
  std::string label;
  std::optional<std::uint32_t> targetStepPosition;
  std::uint32_t position = 0;
  friend bool operator==(const DecisionOption&, const DecisionOption&) = default;
};

enum class RectangleVariant { outline };

struct Callout {
  std::string id;
  std::uint32_t number = 0;
  double x = 0;
  double y = 0;
  std::string label;
  friend bool operator==(const Callout&, const Callout&) = default;
};

struct Rectangle {
  std::string id;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::string label;
  std::optional<RectangleVariant> variant;
  friend bool operator==(const Rectangle&, const Rectangle&) = default;
};

struct Arrow {
  std::string id;
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  std::string label;
  friend bool operator==(const Arrow&, const Arrow&) = default;
};

// Tagged by "type": "callout", "rectangle", "arrow", in this order.
using Annotation = std::variant<Callout, Rectangle, Arrow>;

struct Media {
  std::string file;
  std::string mimeType;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Annotation> annotations;
  friend bool operator==(const Media&, const Media&) = default;
};

struct Step {
  std::uint32_t position = 0;
  std::string stepType;
  std::string title;
  std::optional<json::Value> bodyRichtext;
  std::vector<Link> links;
  std::optional<std::uint32_t> estimatedMinutes;
  std::optional<json::Value> metadata;  // an object when present
  std::vector<DecisionOption> decisionOptions;
  std::optional<Media> media;
  friend bool operator==(const Step&, const Step&) = default;
};

struct Guide {
  std::string id;
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> outcome;
  std::string kind;
  std::string visibility;
  std::vector<std::string> tags;
  std::optional<std::uint32_t> estimatedMinutes;
  std::optional<json::Value> metadata;  // an object when present
  std::vector<Step> steps;
  friend bool operator==(const Guide&, const Guide&) = default;
};

struct GuideDoc {
  std::uint32_t schemaVersion = 0;
  std::string exportedAt;
  Guide guide;
  friend bool operator==(const GuideDoc&, const GuideDoc&) = default;
};

// The version probe, read before the whole document; it skips every other key.
struct Versioned {
  std::optional<std::string> format;
  std::optional<std::uint64_t> formatVersion;
  std::optional<std::uint64_t> schemaVersion;
};

// ----------------------------------------------------------------- readers

// Each reads the one value that stands next and leaves the input behind it.
json::Result<Guide> read_qmf_guide(json::Input& in);
json::Result<Step> read_qmf_step(json::Input& in);
json::Result<Link> read_qmf_link(json::Input& in);
json::Result<DecisionOption> read_qmf_decision_option(json::Input& in);
json::Result<Media> read_qmf_media(json::Input& in);
json::Result<Annotation> read_qmf_annotation(json::Input& in);

// Which field of the record a member name names, compared byte for byte;
// any other name fails as a member outside the record.
json::Result<std::size_t> qmf_guide_field_of_name(json::Input& in, std::string_view name);
json::Result<std::size_t> qmf_step_field_of_name(json::Input& in, std::string_view name);
json::Result<std::size_t> media_field_of_name(json::Input& in, std::string_view name);
json::Result<std::size_t> callout_field_of_name(json::Input& in, std::string_view name);
json::Result<std::size_t> rectangle_field_of_name(json::Input& in, std::string_view name);
json::Result<std::size_t> arrow_field_of_name(json::Input& in, std::string_view name);

// The tag of an annotation, as its "type" member names it.
enum class AnnotationTag { callout, rectangle, arrow };

// The same rules over a value already parsed, which is consumed. Failures
// carry no position. A parsed object cannot hold a key twice, so the refusal
// of repeated members only ever meets text.
json::Result<Annotation> read_annotation_value(json::Value value);
json::Result<AnnotationTag> read_annotation_tag(json::Value value);

// Whole documents: one value, then only white space.
json::Result<Versioned> read_qmf_versioned(std::string_view bytes);
json::Result<Envelope> read_qmf_envelope(std::string_view bytes);
json::Result<GuideDoc> read_guide_doc(std::string_view bytes);
// A guide kept alone as a whole text.
json::Result<Guide> read_qmf_guide_text(std::string_view text);

// ----------------------------------------------------------------- writers

// Each appends one compact JSON value to `out`; none of them fails.
void write_qmf_guide(const Guide& guide, std::string& out);
void write_qmf_step(const Step& step, std::string& out);
void write_qmf_link(const Link& link, std::string& out);
void write_decision_option(const DecisionOption& option, std::string& out);
void write_qmf_media(const Media& media, std::string& out);
void write_qmf_annotation(const Annotation& annotation, std::string& out);
// An untyped value: object members in byte order of their keys, integers
// exact, other numbers in their shortest round-trip form, non-finite as null.
void write_json_value(const json::Value& value, std::string& out);
// The one writer of floating-point numbers: the shortest digits that read
// back to the same double, with a point or an exponent (0.5, 12.0, 1e+300);
// null when not finite.
void write_json_number(double value, std::string& out);

// The guide alone, nothing before or after it.
std::string write_qmf_guide(const Guide& guide);
// An annotation as a parsed value with the members write_qmf_annotation
// writes: `variant` only when set, null for a number that is not finite.
json::Value serialize_annotation(const Annotation& annotation);

std::string write_guide_doc(const GuideDoc& doc);
std::string write_qmf_envelope(const Envelope& envelope);

}  // namespace qmf
