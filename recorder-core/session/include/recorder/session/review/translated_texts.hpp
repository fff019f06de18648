#pragma once

// Putting a guide's translated texts back into its manifest, each into the
// place its text key names, through the same cleaning review applies to
// what the user types.

#include "recorder/records/manifest/translation.hpp"

namespace recorder::review {

// A key without a text, or a text that clips to nothing, leaves its field
// as it was; the guide title is the exception and goes. A step's notes are
// rebuilt only while it has at most 8, and a step keeps its annotations
// when the tidied list is refused.
void apply_translated_texts(manifest::Manifest& manifest, const manifest::TranslatedTexts& texts);

}  // namespace recorder::review
