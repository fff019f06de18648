#include "recorder/records/manifest/translation.hpp"

#include "json/parse.hpp"
#include "json/print.hpp"
#include "recorder/records/text/clip.hpp"

namespace recorder::manifest {
namespace {

constexpr char kNoSuchGuide[] = "no such guide";
constexpr char kUnreadable[] = "the guide's manifest could not be read";

class Entries {
 public:
  explicit Entries(std::vector<TextEntry>& out) : out_(out) {}

  // An entry for the text unless it is blank.
  void add(std::string key, const std::string& text) {
    if (!text::is_blank(text)) out_.push_back({std::move(key), text});
  }

 private:
  std::vector<TextEntry>& out_;
};

std::string key_of(char letter, std::uint64_t seq, std::string_view part) {
  return letter + std::to_string(seq) + "." + std::string(part);
}

std::string numbered(char letter, std::uint64_t seq, std::string_view part, std::size_t n) {
  return key_of(letter, seq, part) + std::to_string(n);
}

std::string_view label_of(const records::Annotation& annotation) {
  return std::visit([](const auto& variant) -> std::string_view { return variant.label; }, annotation);
}

bool is_discarded(const Manifest& manifest) {
  return manifest.recording.end && std::holds_alternative<Discarded>(*manifest.recording.end);
}

json::Result<std::string> translated_from(StoredManifest stored, const TranslatedTexts& texts,
                                          const Translated& mark, const PutBack& put_back) {
  if (put_back) put_back(stored.manifest, texts);
  auto tree = json::parse_tree(recording_manifest_json(stored.manifest, &stored.tree));
  if (!tree || !tree->is_object()) return json::Failure{kUnreadable};
  // The carry-over of stored keys would bring back a title the put-back
  // took away.
  if (!stored.manifest.recording.title) {
    if (auto recording = tree->find("recording"); recording != tree->end() && recording->is_object())
      recording->erase("title");
  }
  (*tree)["translation"] = build_json(mark);
  return json::stored_text(*tree);
}

}  // namespace

GuideTexts guide_texts(const Manifest& manifest, std::string title) {
  GuideTexts texts;
  texts.entries.push_back({"title", title});
  texts.title = std::move(title);
  Entries entries(texts.entries);
  for (const records::Step& step : manifest.steps) {
    // A present rename or bubble speaks for the step even when blank: the
    // worded text under it is what the user replaced.
    entries.add(key_of('s', step.seq, "title"), step.rename ? *step.rename : step.title);
    if (step.bubble) {
      entries.add(key_of('s', step.seq, "text"), *step.bubble);
    } else if (step.description) {
      entries.add(key_of('s', step.seq, "text"), *step.description);
    }
    for (std::size_t n = 0; n < step.notes.size(); ++n) {
      entries.add(numbered('s', step.seq, "note", n), step.notes[n].text);
    }
    for (std::size_t n = 0; n < step.annotations.size(); ++n) {
      entries.add(numbered('s', step.seq, "mark", n), std::string(label_of(step.annotations[n])));
    }
    for (const records::TextStep& text_step : step.after) {
      entries.add(key_of('x', text_step.seq, "title"), text_step.title);
      if (text_step.description) entries.add(key_of('x', text_step.seq, "text"), *text_step.description);
      if (text_step.link) entries.add(key_of('x', text_step.seq, "link"), text_step.link->label);
      for (std::size_t n = 0; n < text_step.notes.size(); ++n) {
        entries.add(numbered('x', text_step.seq, "note", n), text_step.notes[n].text);
      }
    }
  }
  return texts;
}

std::optional<GuideTexts> collect_guide_texts(GuideShelf& shelf, const std::filesystem::path& library,
                                              std::string_view id) {
  auto folder = shelf.folder_for_id(library, id);
  if (!folder) return std::nullopt;
  auto probe = shelf.probe_folder_manifest(*folder);
  if (probe.outcome != GuideShelf::Probe::Outcome::read || !probe.manifest) return std::nullopt;
  const Manifest& manifest = probe.manifest->manifest;
  // The probe reports a discarded folder itself; a shelf that lets one
  // through still gives nothing.
  if (is_discarded(manifest)) return std::nullopt;
  std::string title = manifest.recording.title ? *manifest.recording.title
                                               : shelf.default_recording_title(manifest.recording.startedAt);
  return guide_texts(manifest, std::move(title));
}

json::Result<std::string> translated_manifest_json(std::string_view stored, const TranslatedTexts& texts,
                                                   const Translated& mark, const PutBack& put_back) {
  auto read = read_stored_manifest(stored);
  auto* manifest = std::get_if<StoredManifest>(&read);
  if (!manifest) return json::Failure{kUnreadable};
  return translated_from(std::move(*manifest), texts, mark, put_back);
}

json::Result<std::string> write_translated_copy(GuideShelf& shelf, const std::filesystem::path& library,
                                                std::string_view id, const TranslatedTexts& texts,
                                                const Translated& mark, const PutBack& put_back) {
  auto text = shelf.read_guide_manifest(library, id);
  if (!text) return std::move(text).failure();
  auto read = read_stored_manifest(*text);
  auto* stored = std::get_if<StoredManifest>(&read);
  if (!stored) return json::Failure{kUnreadable};
  // A guide deleted while its translation ran has been marked discarded
  // before its folder goes; a copy would inherit that end and be hidden in
  // the library as deleted, while the command reported a new guide.
  if (is_discarded(stored->manifest)) return json::Failure{kNoSuchGuide};
  auto manifest = translated_from(std::move(*stored), texts, mark, put_back);
  if (!manifest) return manifest;
  auto source = shelf.folder_for_id(library, id);
  if (!source) return json::Failure{kNoSuchGuide};
  return shelf.copy_recording_into_guide_folder(library, *source, *manifest);
}

json::Result<std::string> make_translated_copy(GuideShelf& shelf, const std::filesystem::path& library,
                                               std::string_view id, const TranslatedTexts& texts,
                                               std::string_view language, const PutBack& put_back) {
  auto source = collect_guide_texts(shelf, library, id);
  Translated mark{text::clip_text(language, 64).value_or(""), source ? source->title : ""};
  return write_translated_copy(shelf, library, id, texts, mark, put_back);
}

}  // namespace recorder::manifest
