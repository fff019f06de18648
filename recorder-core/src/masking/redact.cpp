#include "recorder/masking/redact.hpp"

namespace recorder::masking {

using capture::ocr::OcrError;
using capture::ocr::RecognizedLine;

RedactOutcome redact_frame(capture::CapturedFrame, std::span<const capture::Box>, tables::UnblurredSet,
                           std::shared_ptr<SampleRegister>, const capture::ocr::TextRecognizer&) {
  return OcrError::Failed;
}

std::vector<capture::ocr::ByteSpan> personal_span_scanner(std::string_view) { return {}; }

RecognizedLine scale_recognized_line(RecognizedLine line, double, double) { return line; }

}  // namespace recorder::masking
