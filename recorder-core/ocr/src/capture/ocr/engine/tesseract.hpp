#pragma once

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
// handles are not to be shared between threads: each pool thread that reads
// makes its own the first time and keeps it for the reader's life.
std::unique_ptr<CropReader> tesseract_reader(std::string languages, std::span<const StoredLanguage> stored);

}  // namespace recorder::capture::ocr::engine
