#pragma once

// Putting a guide's translated texts back into a step's annotation labels
// and notes, by the text keys the translation sent them under: "s<seq>.mark<i>"
// for annotations, "s<seq>.note<i>" for a step's notes and "x<seq>.note<i>"
// for a text step's, positions counted from 0.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recorder/records/manifest/translation.hpp"
#include "recorder/records/notes.hpp"

namespace recorder::capture::step_records {

using NoteKey = std::string (*)(std::uint64_t seq, std::size_t position);

std::string step_note_key(std::uint64_t seq, std::size_t position);
std::string text_step_note_key(std::uint64_t seq, std::size_t position);
std::string annotation_key(std::uint64_t seq, std::size_t position);

// A copy with every label the map holds a text for replaced; nothing else
// changes and nothing is tidied here.
std::vector<::recorder::records::Annotation> translate_annotation_labels(
    std::uint64_t seq, const std::vector<::recorder::records::Annotation>& annotations,
    const manifest::TranslatedTexts& texts);

std::vector<::recorder::records::Note> translate_notes(const std::vector<::recorder::records::Note>& notes,
                                                       NoteKey key, std::uint64_t seq,
                                                       const manifest::TranslatedTexts& texts);

// The translated notes, tidied; a step with more notes than an edited step
// may hold keeps its old notes untouched.
std::vector<::recorder::records::Note> translated_notes(const std::vector<::recorder::records::Note>& notes,
                                                        const manifest::TranslatedTexts& texts, NoteKey key,
                                                        std::uint64_t seq);

}  // namespace recorder::capture::step_records
