#include "recorder/storage/review/tidy.hpp"

#include <algorithm>
#include <cmath>

#include "contracts/measures.hpp"
#include "recorder/records/review/links.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/text/clip.hpp"

namespace recorder::review {
namespace {

constexpr std::size_t kAnnotationIdMax = 64;

bool is_id_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

double safe_percent(double value) {
  if (!std::isfinite(value)) return 0;
  return std::clamp(value, 0.0, 100.0);
}

Tidied<std::optional<records::Link>> tidy_link(const std::optional<records::Link>& link) {
  if (!link) return std::optional<records::Link>();
  const std::string url(contracts::trim_white_space(link->url));
  if (url.empty()) return std::optional<records::Link>();
  if (!is_link_url(url)) return EditRefusal::linkNotAllowed;
  return std::optional<records::Link>(records::Link{text::clip_text(link->label, kLinkLabelLimit).value_or(url), url});
}

std::vector<records::Note> tidy_note_list(const std::vector<records::Note>& notes) {
  std::vector<records::Note> kept;
  for (const auto& note : notes)
    if (auto text = text::clip_text(note.text, kLongTextLimit)) kept.push_back({note.kind, std::move(*text)});
  return kept;
}

Tidied<records::TextStep> tidy_text_step(std::uint64_t seq, const records::TextEdit& edit) {
  auto title = text::clip_text(edit.title, kTitleLimit);
  if (!title) return EditRefusal::noTitle;
  records::TextStep step;
  step.seq = seq;
  step.title = std::move(*title);
  if (edit.description) step.description = text::clip_text(*edit.description, kLongTextLimit);
  auto link = tidy_link(edit.link);
  if (auto* refused = std::get_if<EditRefusal>(&link)) return *refused;
  step.link = std::move(std::get<std::optional<records::Link>>(link));
  if (edit.notes.size() > kNotesPerStep) return EditRefusal::tooMany;
  step.notes = tidy_note_list(edit.notes);
  return step;
}

std::string unique_annotation_id(std::string_view id, std::set<std::string>& used) {
  const bool well_formed = !id.empty() && id.size() <= kAnnotationIdMax && std::all_of(id.begin(), id.end(), is_id_character);
  std::string kept = well_formed && !used.contains(std::string(id)) ? std::string(id) : storage::new_random_id();
  used.insert(kept);
  return kept;
}

std::string tidy_annotation_label(std::string_view label) {
  std::string clipped = text::clip_text(label, kAnnotationLabelLimit).value_or(std::string());
  return std::string(contracts::cut_to_utf16(clipped, kAnnotationLabelLimit));
}

std::optional<records::Annotation> tidy_annotation(const records::Annotation& annotation, std::set<std::string>& used,
                                                   std::uint32_t& callouts) {
  return std::visit(
      [&](const auto& given) -> std::optional<records::Annotation> {
        using T = std::decay_t<decltype(given)>;
        T tidied = given;
        if constexpr (std::is_same_v<T, records::Callout>) {
          tidied.number = ++callouts;
          tidied.x = safe_percent(given.x);
          tidied.y = safe_percent(given.y);
        } else if constexpr (std::is_same_v<T, records::Rectangle>) {
          tidied.x = safe_percent(given.x);
          tidied.y = safe_percent(given.y);
          tidied.width = std::min(safe_percent(given.width), 100 - tidied.x);
          tidied.height = std::min(safe_percent(given.height), 100 - tidied.y);
          if (!(tidied.width > 0 && tidied.height > 0)) return std::nullopt;
        } else {
          tidied.x1 = safe_percent(given.x1);
          tidied.y1 = safe_percent(given.y1);
          tidied.x2 = safe_percent(given.x2);
          tidied.y2 = safe_percent(given.y2);
          if (tidied.x1 == tidied.x2 && tidied.y1 == tidied.y2) return std::nullopt;
        }
        tidied.id = unique_annotation_id(given.id, used);
        tidied.label = tidy_annotation_label(given.label);
        return tidied;
      },
      annotation);
}

Tidied<std::vector<records::Annotation>> tidy_annotations(const std::vector<records::Annotation>& annotations) {
  if (annotations.size() > kAnnotationsPerStep) return EditRefusal::tooMany;
  std::set<std::string> used;
  std::uint32_t callouts = 0;
  std::vector<records::Annotation> kept;
  for (const auto& annotation : annotations)
    if (auto tidied = tidy_annotation(annotation, used, callouts)) kept.push_back(std::move(*tidied));
  return kept;
}

}  // namespace recorder::review
