#pragma once

// A text step of a guide that comes into the library, made into the text
// step a recording keeps, with its running number.

#include <cstdint>
#include <optional>

#include "recorder/records/notes.hpp"
#include "recorder/storage/imports.hpp"

namespace recorder::masking {

// Takes `next_seq` as the number and raises it, also for a step that is
// then refused; a link that is not allowed is dropped, not the step; the
// uid is kept. None when the step has no usable title or too many notes.
std::optional<records::TextStep> text_step_from_guide(const storage::IncomingTextStep& step, std::uint64_t& next_seq);

}  // namespace recorder::masking
