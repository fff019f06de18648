#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "capture/ocr/engine/engine.hpp"

namespace recorder::capture::ocr::engine {

// One traineddata the program carries: its language code ("rus") and bytes.
struct StoredLanguage {
  std::string_view code;
  std::string_view bytes;
};

// A line reader on Tesseract's LSTM line recogniser with the given
// languages ("rus+eng"), from traineddata stored in the program. Tesseract
// handles are not to be shared between threads: each pool thread makes its
// own at its first line and keeps it while the reader lives.
std::unique_ptr<CropReader> tesseract_reader(std::string languages, std::span<const StoredLanguage> stored);

// The handles made so far in this process, for the tests that show they are
// kept.
std::size_t tesseract_handles_made();

}  // namespace recorder::capture::ocr::engine
