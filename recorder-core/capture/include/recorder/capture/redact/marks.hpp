#pragma once

// The blurred areas of a frame's detections, for the masking of frames.

#include <vector>

#include "recorder/records/marks.hpp"

namespace recorder::capture::redact {

// The mark of each detection, in order; the detections (and the texts they
// matched) are let go.
template <class Detection>
std::vector<records::Mark> marks_of_detections(std::vector<Detection> detections) {
  std::vector<records::Mark> marks;
  marks.reserve(detections.size());
  for (Detection& detection : detections) marks.push_back(detection.mark);
  detections.clear();
  return marks;
}

}  // namespace recorder::capture::redact
