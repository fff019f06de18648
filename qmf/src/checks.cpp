#include "qmf/checks.hpp"

#include <set>

#include "qmf/contract.hpp"
#include "qmf/names.hpp"

namespace qmf {
namespace {

bool within(std::string_view text, std::uint64_t low, std::uint64_t high) {
  const std::uint64_t n = code_points(text);
  return n >= low && n <= high;
}

bool percent(double v) { return v >= 0 && v <= 100; }

bool annotation_in_range(const Annotation& annotation) {
  if (const auto* c = std::get_if<Callout>(&annotation)) {
    return c->number != 0 && percent(c->x) && percent(c->y);
  }
  if (const auto* r = std::get_if<Rectangle>(&annotation)) {
    return percent(r->x) && percent(r->y) && r->width > 0 && r->height > 0 && r->x + r->width <= 100 &&
           r->y + r->height <= 100;
  }
  const auto& a = std::get<Arrow>(annotation);
  return percent(a.x1) && percent(a.y1) && percent(a.x2) && percent(a.y2);
}

const std::string& id_of(const Annotation& annotation) {
  return std::visit([](const auto& a) -> const std::string& { return a.id; }, annotation);
}
const std::string& label_of(const Annotation& annotation) {
  return std::visit([](const auto& a) -> const std::string& { return a.label; }, annotation);
}

bool is_rich_text_doc(const json::Value& body) {
  if (!body.is_object()) return false;
  const auto type = body.find("type");
  const auto content = body.find("content");
  return type != body.end() && type->is_string() && type->get_ref<const std::string&>() == "doc" &&
         content != body.end() && content->is_array();
}

bool link_ok(const Link& link, const std::vector<std::string>& prefixes) {
  if (link.label.empty()) return false;
  for (const auto& prefix : prefixes) {
    if (link.url.size() > prefix.size() && link.url.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

bool refused_code_point(std::uint32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::uint64_t code_points(std::string_view text) {
  std::uint64_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::uint64_t rich_text_chars(const json::Value& value) {
  // Nesting is bounded: a document read from a file holds at most 127 levels.
  if (value.is_array()) {
    std::uint64_t sum = 0;
    for (const auto& element : value) sum += rich_text_chars(element);
    return sum;
  }
  if (!value.is_object()) return 0;
  std::uint64_t own = 0;
  const auto type = value.find("type");
  const auto text = value.find("text");
  if (type != value.end() && type->is_string() && type->get_ref<const std::string&>() == "text" &&
      text != value.end() && text->is_string()) {
    own = code_points(text->get_ref<const std::string&>());
  }
  const auto content = value.find("content");
  if (content != value.end()) own += rich_text_chars(*content);
  return own;
}

bool metadata_within_cap(const std::optional<json::Value>& metadata, std::uint64_t cap) {
  if (!metadata) return true;
  std::string text;
  text.reserve(128);
  write_json_value(*metadata, text);
  return text.size() <= cap;
}

bool clean_text_within(std::uint64_t cap, std::string_view text) {
  if (!within(text, 1, cap)) return false;
  // Decodes well-formed UTF-8; text read from a file always is.
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::uint32_t cp;
    std::size_t n;
    if (b < 0x80) {
      cp = b;
      n = 1;
    } else if (b >= 0xC0 && b < 0xE0) {
      cp = b & 0x1F;
      n = 2;
    } else if (b >= 0xE0 && b < 0xF0) {
      cp = b & 0x0F;
      n = 3;
    } else {
      cp = b & 0x07;
      n = 4;
    }
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (refused_code_point(cp)) return false;
    i += n;
  }
  return true;
}

bool created_by_within_caps(const CreatedBy& by) {
  const std::uint64_t cap = qmf_contract().caps.createdByChars;
  return clean_text_within(cap, by.app) && clean_text_within(cap, by.version) && clean_text_within(cap, by.system);
}

std::optional<StepFault> check_qmf_media(const Media& media) {
  const Contract& contract = qmf_contract();
  const Caps& caps = contract.caps;
  if (!is_member(contract.mediaTypes, media.mimeType)) return StepFault::UnknownMediaType;
  const auto name = parse_entry_name(media.file);
  if (!std::holds_alternative<EntryName>(name) || !std::holds_alternative<MediaEntry>(std::get<EntryName>(name))) {
    return StepFault::NotAFrameName;
  }
  if (media.width < 1 || media.height < 1 || media.width > caps.frameSide || media.height > caps.frameSide ||
      static_cast<std::uint64_t>(media.width) * media.height > caps.framePixels) {
    return StepFault::BadFrameSize;
  }
  if (media.annotations.size() > caps.annotationsPerMedia) return StepFault::TooManyAnnotations;
  std::set<std::string_view> ids;
  for (const auto& annotation : media.annotations) {
    const std::string& id = id_of(annotation);
    if (!ids.insert(id).second || id.empty()) return StepFault::BadAnnotation;
    if (code_points(label_of(annotation)) > caps.annotationLabelChars) return StepFault::BadAnnotation;
    if (!annotation_in_range(annotation)) return StepFault::BadAnnotation;
  }
  return std::nullopt;
}

std::optional<StepFault> check_qmf_step(std::uint64_t index, const Step& step, std::uint64_t steps) {
  const Contract& contract = qmf_contract();
  const Caps& caps = contract.caps;
  if (step.position != index) return StepFault::PositionNotIndex;
  if (!is_member(contract.stepTypes, step.stepType)) return StepFault::UnknownStepType;
  if (!within(step.title, 1, caps.stepTitleChars)) return StepFault::BadStepTitle;
  if (step.bodyRichtext) {
    if (!is_rich_text_doc(*step.bodyRichtext)) return StepFault::NotARichTextDoc;
    if (rich_text_chars(*step.bodyRichtext) > caps.stepDescriptionChars) return StepFault::StepDescriptionTooLong;
  }
  for (const auto& link : step.links) {
    if (!link_ok(link, contract.linkPrefixes)) return StepFault::BadLink;
  }
  if (step.estimatedMinutes && *step.estimatedMinutes == 0) return StepFault::ZeroStepMinutes;
  if (!metadata_within_cap(step.metadata, caps.stepMetadataBytes)) return StepFault::StepMetadataTooLarge;
  for (const auto& option : step.decisionOptions) {
    if (!within(option.label, 1, caps.stepTitleChars) || option.position == 0) return StepFault::BadDecisionOption;
    if (option.targetStepPosition && *option.targetStepPosition >= steps) return StepFault::TargetOutOfRange;
  }
  if (step.media) return check_qmf_media(*step.media);
  return std::nullopt;
}

std::optional<GuideFault> check_guide_doc(const GuideDoc& doc) {
  const Contract& contract = qmf_contract();
  const Caps& caps = contract.caps;
  const Guide& guide = doc.guide;
  auto fault = [](GuideFaultKind kind) { return GuideFault::of(kind); };
  if (doc.schemaVersion != contract.schemaVersion) return fault(GuideFaultKind::WrongSchemaVersion);
  if (!is_utc_timestamp(doc.exportedAt)) return fault(GuideFaultKind::BadExportedAt);
  if (!is_guide_id(guide.id)) return fault(GuideFaultKind::BadGuideId);
  if (!within(guide.title, 1, caps.guideTitleChars)) return fault(GuideFaultKind::BadGuideTitle);
  if (guide.description && code_points(*guide.description) > caps.guideDescriptionChars) {
    return fault(GuideFaultKind::GuideDescriptionTooLong);
  }
  if (guide.outcome && code_points(*guide.outcome) > caps.guideDescriptionChars) {
    return fault(GuideFaultKind::GuideOutcomeTooLong);
  }
  if (!is_member(contract.guideKinds, guide.kind)) return fault(GuideFaultKind::UnknownGuideKind);
  if (!is_member(contract.visibilities, guide.visibility)) return fault(GuideFaultKind::UnknownVisibility);
  if (guide.estimatedMinutes && *guide.estimatedMinutes == 0) return fault(GuideFaultKind::ZeroGuideMinutes);
  if (!metadata_within_cap(guide.metadata, caps.guideMetadataBytes)) {
    return fault(GuideFaultKind::GuideMetadataTooLarge);
  }
  if (guide.steps.size() > caps.stepsPerGuide) return fault(GuideFaultKind::TooManySteps);
  const std::uint64_t n = guide.steps.size();
  for (std::uint64_t k = 0; k < n; ++k) {
    if (auto step = check_qmf_step(k, guide.steps[k], n)) return GuideFault::step_refused(*step, k);
  }
  return std::nullopt;
}

bool check_envelope_guide_ids(const std::vector<std::string>& guides) {
  std::set<std::string_view> seen;
  for (const auto& id : guides) {
    if (!is_guide_id(id) || !seen.insert(id).second) return false;
  }
  return true;
}

}  // namespace qmf
