#pragma once

// Annotations between the form review edits and the library stores and the
// form guide files carry. Both ways pass through the JSON object form, so an
// annotation with a number that has none (not finite) is left out and the
// others keep their order; every other value passes exactly. The file's
// limits are not applied here: the guide file's checks refuse the document.

#include <vector>

#include "json/result.hpp"
#include "json/value.hpp"
#include "qmf/records.hpp"
#include "recorder/records/notes.hpp"

namespace recorder::guides {

// The rectangle's variant is left unset.
std::vector<qmf::Annotation> recording_annotations_to_file(const std::vector<records::Annotation>& annotations);
// The rectangle's variant is dropped.
std::vector<records::Annotation> file_annotations_to_recording(const std::vector<qmf::Annotation>& annotations);

// `type`, then the kind's fields; a number that is not finite becomes null.
json::Value write_annotation_value_json(const records::Annotation& annotation);
// By the recording's own reader: keys the kind does not have, `variant`
// among them, are ignored; every field is required and null is refused.
json::Result<records::Annotation> read_step_annotation(json::Value value);

}  // namespace recorder::guides
