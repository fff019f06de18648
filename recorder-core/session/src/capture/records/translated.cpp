#include "recorder/session/capture/records/translated.hpp"

#include <variant>

#include "recorder/storage/review/tidy.hpp"

namespace recorder::capture::step_records {
namespace {

namespace rec = ::recorder::records;

std::string numbered(char prefix, std::uint64_t seq, const char* what, std::size_t position) {
  return std::string(1, prefix) + std::to_string(seq) + "." + what + std::to_string(position);
}

const std::string* translation_of(const manifest::TranslatedTexts& texts, const std::string& key) {
  auto found = texts.find(key);
  return found == texts.end() ? nullptr : &found->second;
}

}  // namespace

std::string step_note_key(std::uint64_t seq, std::size_t position) { return numbered('s', seq, "note", position); }
std::string text_step_note_key(std::uint64_t seq, std::size_t position) {
  return numbered('x', seq, "note", position);
}
std::string annotation_key(std::uint64_t seq, std::size_t position) { return numbered('s', seq, "mark", position); }

std::vector<rec::Annotation> translate_annotation_labels(std::uint64_t seq,
                                                         const std::vector<rec::Annotation>& annotations,
                                                         const manifest::TranslatedTexts& texts) {
  std::vector<rec::Annotation> out = annotations;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (const std::string* text = translation_of(texts, annotation_key(seq, i)))
      std::visit([text](auto& annotation) { annotation.label = *text; }, out[i]);
  return out;
}

std::vector<rec::Note> translate_notes(const std::vector<rec::Note>& notes, NoteKey key, std::uint64_t seq,
                                       const manifest::TranslatedTexts& texts) {
  std::vector<rec::Note> out = notes;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (const std::string* text = translation_of(texts, key(seq, i))) out[i].text = *text;
  return out;
}

std::vector<rec::Note> translated_notes(const std::vector<rec::Note>& notes, const manifest::TranslatedTexts& texts,
                                        NoteKey key, std::uint64_t seq) {
  auto translated = translate_notes(notes, key, seq, texts);
  if (translated.size() > review::kNotesPerStep) return notes;
  return review::tidy_note_list(translated);
}

}  // namespace recorder::capture::step_records
