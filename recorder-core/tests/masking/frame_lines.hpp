#pragma once

// Recognised lines for the masking tests, made by hand.

#include <string>

#include "recorder/ocr/capture/ocr/recognition.hpp"

namespace recorder::masking::testing_support {

inline capture::ocr::RecognizedLine line_at(std::string text, double x, double y, double width, double height,
                                            capture::Box tile = {0, 0, 4000, 4000}) {
  capture::ocr::RecognizedLine line;
  line.text = std::move(text);
  line.box = {x, y, width, height};
  line.tile = tile;
  return line;
}

}  // namespace recorder::masking::testing_support
