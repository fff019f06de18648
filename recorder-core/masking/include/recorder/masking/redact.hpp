#pragma once

// Masking one captured frame before it is stored: the text on it is read,
// password fields, personal information, secrets and private-key blocks
// become marks, the pixels under the marks are blurred and, with data
// masking on, a made-up value of the same kind is painted over each mark
// that has room for one. A frame that cannot be masked is never given back.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "recorder/capture/display_grab/display_grab.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/records/tables/blur_switches.hpp"

namespace recorder::masking {

class SampleRegister;

struct RedactedFrame {
  capture::CapturedFrame frame;                  // blurred and painted
  std::vector<records::Mark> marks;              // frame pixels, final order
  // Every box in frame pixels. The texts still hold what the marks hide:
  // they are for naming, which screens them; nothing here shows them.
  std::vector<capture::ocr::RecognizedLine> lines;
  tables::UnblurredSet unblurred = 0;            // as given
  // The recogniser gave no text (it timed out or failed): every line it
  // had detected is covered by a mark of kind `other`, and the whole
  // frame when it had detected none. `lines` is empty then.
  bool text_unread = false;
};

// The failure is `Failed` (2) for a failure of the masking itself (a
// password field that maps to no box, pixels the blur refuses); the frame
// is dropped then. A frame whose text could not be read is covered, not
// dropped.
using RedactOutcome = platform::Result<RedactedFrame, capture::ocr::OcrError>;

// `secure_rects` are in logical screen units, like the frame's area; the
// frame comes unpadded. `sample_register` is present exactly when data
// masking is on for the recording.
RedactOutcome redact_frame(capture::CapturedFrame frame, std::span<const capture::Box> secure_rects,
                           tables::UnblurredSet unblurred, std::shared_ptr<SampleRegister> sample_register,
                           const capture::ocr::CoveringRecognizer& recognizer);
// With a recogniser that tells nothing of a read that gave no text: such a
// frame is covered whole.
RedactOutcome redact_frame(capture::CapturedFrame frame, std::span<const capture::Box> secure_rects,
                           tables::UnblurredSet unblurred, std::shared_ptr<SampleRegister> sample_register,
                           const capture::ocr::TextRecognizer& recognizer);

// The scanner handed to the recogniser: the ranges of the personal spans
// of a line's text.
std::vector<capture::ocr::ByteSpan> personal_span_scanner(std::string_view line);

// The line with every x and width multiplied by fx and every y and height
// by fy, in its span boxes, its box and its tile.
capture::ocr::RecognizedLine scale_recognized_line(capture::ocr::RecognizedLine line, double fx, double fy);

}  // namespace recorder::masking
