#include "recorder/session/review/translated_texts.hpp"

#include <string>
#include <variant>

#include "recorder/records/text/clip.hpp"
#include "recorder/storage/review/tidy.hpp"

namespace recorder::review {
namespace {

constexpr std::size_t kGuideTitleLimit = 200;

class Lookup {
 public:
  Lookup(const manifest::TranslatedTexts& texts, char letter, std::uint64_t seq)
      : texts_(texts), prefix_(letter + std::to_string(seq) + ".") {}

  // The clipped text under the key, none when absent or nothing is left.
  std::optional<std::string> clipped(std::string_view part, std::size_t limit) const {
    const auto found = texts_.find(prefix_ + std::string(part));
    if (found == texts_.end()) return std::nullopt;
    return text::clip_text(found->second, limit);
  }
  std::optional<std::string> clipped(std::string_view part, std::size_t n, std::size_t limit) const {
    return clipped(std::string(part) + std::to_string(n), limit);
  }

 private:
  const manifest::TranslatedTexts& texts_;
  std::string prefix_;
};

void put(std::string& field, std::optional<std::string> text) {
  if (text) field = std::move(*text);
}
void put(std::optional<std::string>& field, std::optional<std::string> text) {
  if (text) field = std::move(*text);
}

void put_notes(std::vector<records::Note>& notes, const Lookup& lookup) {
  if (notes.size() > kNotesPerStep) return;
  std::vector<records::Note> rebuilt = notes;
  for (std::size_t n = 0; n < rebuilt.size(); ++n) put(rebuilt[n].text, lookup.clipped("note", n, kLongTextLimit));
  notes = tidy_note_list(rebuilt);
}

void put_annotations(std::vector<records::Annotation>& annotations, const Lookup& lookup) {
  std::vector<records::Annotation> labelled = annotations;
  for (std::size_t n = 0; n < labelled.size(); ++n) {
    auto text = lookup.clipped("mark", n, kAnnotationLabelLimit);
    if (text) std::visit([&](auto& annotation) { annotation.label = std::move(*text); }, labelled[n]);
  }
  auto tidied = tidy_annotations(labelled);
  if (auto* kept = std::get_if<std::vector<records::Annotation>>(&tidied)) annotations = std::move(*kept);
}

}  // namespace

void apply_translated_texts(manifest::Manifest& manifest, const manifest::TranslatedTexts& texts) {
  if (const auto title = texts.find("title"); title != texts.end()) {
    manifest.recording.title = text::clip_text(title->second, kGuideTitleLimit);
  }
  for (records::Step& step : manifest.steps) {
    const Lookup lookup(texts, 's', step.seq);
    put(step.rename, lookup.clipped("title", kTitleLimit));
    put(step.bubble, lookup.clipped("text", kLongTextLimit));
    put_notes(step.notes, lookup);
    put_annotations(step.annotations, lookup);
    for (records::TextStep& text_step : step.after) {
      const Lookup after(texts, 'x', text_step.seq);
      put(text_step.title, after.clipped("title", kTitleLimit));
      put(text_step.description, after.clipped("text", kLongTextLimit));
      if (text_step.link) put(text_step.link->label, after.clipped("link", kLinkLabelLimit));
      put_notes(text_step.notes, after);
    }
  }
}

}  // namespace recorder::review
