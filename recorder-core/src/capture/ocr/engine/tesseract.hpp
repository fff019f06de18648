#pragma once

#include <memory>
#include <string_view>

#include "capture/ocr/engine/engine.hpp"

namespace recorder::capture::ocr::engine {

// The Cyrillic reader: Tesseract's LSTM line recogniser with Russian and
// English, one instance per pool thread, from the given traineddata.
std::unique_ptr<CropReader> tesseract_reader(std::string_view russian, std::string_view english);

}  // namespace recorder::capture::ocr::engine
