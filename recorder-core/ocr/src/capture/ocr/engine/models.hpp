#pragma once

// The recogniser's models, linked into the program: the detector, the Latin
// line reader and its character list, and Tesseract's five languages.

#include <array>
#include <string_view>

#include "platform/embed.hpp"

VORSEL_DECLARE_EMBEDDED(ocr_detector);
VORSEL_DECLARE_EMBEDDED(ocr_latin);
VORSEL_DECLARE_EMBEDDED(ocr_latin_config);
VORSEL_DECLARE_EMBEDDED(ocr_russian);
VORSEL_DECLARE_EMBEDDED(ocr_english);
VORSEL_DECLARE_EMBEDDED(ocr_german);
VORSEL_DECLARE_EMBEDDED(ocr_french);
VORSEL_DECLARE_EMBEDDED(ocr_spanish);

namespace recorder::capture::ocr::engine {

// Every model's bytes, for what is done to all of them alike.
inline std::array<std::string_view, 8> embedded_models() {
  return {VORSEL_EMBEDDED(ocr_detector), VORSEL_EMBEDDED(ocr_latin),   VORSEL_EMBEDDED(ocr_latin_config),
          VORSEL_EMBEDDED(ocr_russian),  VORSEL_EMBEDDED(ocr_english), VORSEL_EMBEDDED(ocr_german),
          VORSEL_EMBEDDED(ocr_french),   VORSEL_EMBEDDED(ocr_spanish)};
}

}  // namespace recorder::capture::ocr::engine
