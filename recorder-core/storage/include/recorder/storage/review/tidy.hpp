#pragma once

// The cleaning of what enters a review draft from the page or from outside
// (an imported or translated guide): text steps with their links, notes and
// annotations. Pure; each either gives the cleaned value or says why the
// whole value is refused.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "recorder/records/manifest/answers.hpp"
#include "recorder/records/notes.hpp"

namespace recorder::review {

using EditRefusal = manifest::EditProblem;

template <class T>
using Tidied = std::variant<T, EditRefusal>;

inline constexpr std::size_t kTitleLimit = 120;
inline constexpr std::size_t kLongTextLimit = 2000;
inline constexpr std::size_t kLinkLabelLimit = 120;
inline constexpr std::size_t kAnnotationLabelLimit = 200;
inline constexpr std::size_t kNotesPerStep = 8;
inline constexpr std::size_t kAnnotationsPerStep = 50;

// A number in percent from outside: not finite gives 0, otherwise it is
// clamped into 0 to 100.
double safe_percent(double value);

// No link for none or a url that trims to nothing; `linkNotAllowed` for a
// url is_link_url refuses; the label falls back to the trimmed url.
Tidied<std::optional<records::Link>> tidy_link(const std::optional<records::Link>& link);

// Each text clipped to 2000 characters; notes with nothing left dropped.
std::vector<records::Note> tidy_note_list(const std::vector<records::Note>& notes);

// Refuses `noTitle`, then `linkNotAllowed`, then `tooMany` (more than 8
// notes, counted before blank ones are dropped). The uid stays absent.
Tidied<records::TextStep> tidy_text_step(std::uint64_t seq, const records::TextEdit& edit);

// The id kept when it is 1 to 64 of A-Z a-z 0-9 - _ and not used yet,
// else a new random one; either way it joins `used`.
std::string unique_annotation_id(std::string_view id, std::set<std::string>& used);
// Clipped to 200 characters, then shortened to at most 200 UTF-16 units.
std::string tidy_annotation_label(std::string_view label);
// One annotation cleaned, or none when it is dropped; `callouts` counts
// the callouts of the list so far.
std::optional<records::Annotation> tidy_annotation(const records::Annotation& annotation, std::set<std::string>& used,
                                                   std::uint32_t& callouts);
// `tooMany` for more than 50; otherwise the kept annotations in order.
Tidied<std::vector<records::Annotation>> tidy_annotations(const std::vector<records::Annotation>& annotations);

}  // namespace recorder::review
