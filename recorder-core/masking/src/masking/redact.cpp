#include "recorder/masking/redact.hpp"

#include <atomic>
#include <cmath>
#include <limits>

#include "masking/frame_marks.hpp"
#include "masking/sample_draw.hpp"
#include "masking/second_reading.hpp"
#include "recorder/capture/resolution/resample.hpp"
#include "recorder/masking/blur.hpp"
#include "recorder/masking/sample_register.hpp"
#include "recorder/masking/test_failure.hpp"
#include "recorder/records/tables/sample_table.hpp"
#include "recorder/wording/masking/text/cut_values.hpp"
#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::masking {

using capture::Box;
using capture::ocr::OcrError;
using capture::ocr::RecognizedLine;
using frame::MarkBox;
using records::MarkKind;

std::vector<capture::ocr::ByteSpan> personal_span_scanner(std::string_view line) {
  std::vector<capture::ocr::ByteSpan> out;
  const std::vector<PersonalSpan> spans = find_personal_spans(line);
  for (const PersonalSpan& s : spans) {
    out.push_back(capture::ocr::ByteSpan{static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.end)});
  }
  // The value an edge may have cut short comes last: its box is kept only
  // for a line that turns out to be cut.
  for (const PersonalSpan& s : find_cut_spans(line, spans)) {
    out.push_back(capture::ocr::ByteSpan{static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.end)});
  }
  return out;
}

RecognizedLine scale_recognized_line(RecognizedLine line, double fx, double fy) {
  auto scale = [&](double& x, double& y, double& w, double& h) {
    x *= fx;
    w *= fx;
    y *= fy;
    h *= fy;
  };
  for (capture::ocr::SpanBox& b : line.span_boxes) scale(b.x, b.y, b.width, b.height);
  scale(line.box.x, line.box.y, line.box.width, line.box.height);
  scale(line.tile.x, line.tile.y, line.tile.width, line.tile.height);
  return line;
}

namespace {

std::atomic<bool> masking_fails{false};

bool holds_pixels(const capture::CapturedFrame& f) {
  const std::uint64_t n = std::uint64_t{f.width} * f.height;
  return n <= std::numeric_limits<std::size_t>::max() / 4 && f.pixels.size() >= n * 4;
}

// Password fields as marks. A field of no width or height hides nothing;
// any other that does not map to a finite box with an area fails the frame,
// since skipping it would store the field unmasked.
bool append_secure_marks(const capture::CapturedFrame& f, std::span<const Box> rects, std::vector<MarkBox>& marks) {
  for (const Box& r : rects) {
    if (std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
        (r.width == 0 || r.height == 0)) {
      continue;
    }
    const Box mapped{(r.x - f.area.x) * f.scale, (r.y - f.area.y) * f.scale, r.width * f.scale, r.height * f.scale};
    if (!std::isfinite(mapped.x) || !std::isfinite(mapped.y) || !std::isfinite(mapped.width) ||
        !std::isfinite(mapped.height) || !(mapped.width > 0) || !(mapped.height > 0)) {
      return false;
    }
    if (auto m = frame::mark_box_of_text(MarkKind::password, mapped, 1, 1, f.width, f.height)) {
      marks.push_back(std::move(*m));
    }
  }
  return true;
}

// The frame whose text could not be read, covered: the password fields,
// and each line the recogniser had detected, or the whole frame when it
// had detected none. `found` is in the recogniser's pixels, which are the
// frame's times (fx, fy).
RedactOutcome covered_unread(capture::CapturedFrame f, std::span<const Box> secure_rects,
                             const std::optional<std::vector<Box>>& found, double fx, double fy,
                             tables::UnblurredSet unblurred) {
  std::vector<MarkBox> marks;
  if (!append_secure_marks(f, secure_rects, marks)) return OcrError::Failed;
  if (found && !found->empty()) {
    for (const Box& line : *found) {
      const Box box{line.x * fx, line.y * fy, line.width * fx, line.height * fy};
      if (auto m = frame::mark_box_of_text(MarkKind::other, box, 1, 1, f.width, f.height)) marks.push_back(*m);
    }
  } else if (f.width > 0 && f.height > 0) {
    MarkBox whole;
    whole.kind = MarkKind::other;
    whole.width = f.width;
    whole.height = f.height;
    marks.push_back(std::move(whole));
  }
  std::vector<records::Mark> out;
  out.reserve(marks.size());
  for (const MarkBox& m : marks) out.push_back(records::Mark{m.kind, m.left, m.top, m.width, m.height});
  if (blur_marks(f.pixels, f.width, f.height, f.scale, out)) return OcrError::Failed;
  RedactedFrame covered{std::move(f), std::move(out), {}, unblurred};
  covered.text_unread = true;
  return covered;
}

}  // namespace

RedactOutcome redact_frame(capture::CapturedFrame f, std::span<const Box> secure_rects, tables::UnblurredSet unblurred,
                           std::shared_ptr<SampleRegister> sample_register,
                           const capture::ocr::TextRecognizer& recognizer) {
  const capture::ocr::CoveringRecognizer telling_nothing =
      [&recognizer](const capture::ocr::FrameView& frame, const capture::ocr::LineScanner& scanner,
                    capture::ocr::ReadSoFar&) { return recognizer(frame, scanner); };
  return redact_frame(std::move(f), secure_rects, unblurred, std::move(sample_register), telling_nothing);
}

RedactOutcome redact_frame(capture::CapturedFrame f, std::span<const Box> secure_rects, tables::UnblurredSet unblurred,
                           std::shared_ptr<SampleRegister> sample_register,
                           const capture::ocr::CoveringRecognizer& covering) {
  if (masking_fails.load(std::memory_order_acquire)) return OcrError::Failed;
  // Recognition reads the frame at its logical size, as the prefetch did.
  const auto size = capture::resolution::logical_frame_size(f.width, f.height, f.scale);
  std::vector<std::uint8_t> reduced;
  if ((size.width != f.width || size.height != f.height) && holds_pixels(f)) {
    reduced = capture::resolution::resample_rgba(f.pixels, f.width, f.height, size.width, size.height);
  }
  const bool scaled = !reduced.empty();
  capture::ocr::FrameView view{f.pixels, f.width, f.height};
  if (scaled) view = capture::ocr::FrameView{reduced, size.width, size.height};
  capture::ocr::ReadSoFar so_far;
  capture::ocr::OcrAnswer answer = covering(view, personal_span_scanner, so_far);
  reduced = {};
  const double fx = scaled ? static_cast<double>(f.width) / size.width : 1.0;
  const double fy = scaled ? static_cast<double>(f.height) / size.height : 1.0;
  // A frame the recogniser could not read is still a step, with nothing
  // it did not read left to be seen.
  if (!answer.ok()) return covered_unread(std::move(f), secure_rects, so_far.lines, fx, fy, unblurred);
  std::vector<RecognizedLine> lines = std::move(answer).value();
  if (scaled) {
    for (RecognizedLine& line : lines) line = scale_recognized_line(std::move(line), fx, fy);
  }
  const capture::ocr::TextRecognizer recognizer = [&covering](const capture::ocr::FrameView& frame,
                                                              const capture::ocr::LineScanner& scanner) {
    capture::ocr::ReadSoFar ignored;
    return covering(frame, scanner, ignored);
  };

  std::vector<MarkBox> marks;
  if (!append_secure_marks(f, secure_rects, marks)) return OcrError::Failed;

  const frame::FramePixels pixels{f.pixels, f.width, f.height};
  std::vector<std::vector<PersonalSpan>> spans;
  spans.reserve(lines.size());
  for (const RecognizedLine& line : lines) spans.push_back(find_personal_spans(line.text));
  // Lines whose likely item failed its check are read once more, enlarged.
  frame::read_failed_lines_again(pixels, lines, spans, recognizer, personal_span_scanner);
  std::vector<Box> address_boxes;
  std::vector<Box> address_part_boxes;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    RecognizedLine& line = lines[li];
    std::vector<PersonalSpan>& found = spans[li];
    // A value cut short by a window's or the screen's edge is masked as far
    // as it shows; on any other line the scanner's box for it is dropped.
    const std::vector<PersonalSpan> cut = find_cut_spans(line.text, found);
    if (!cut.empty() && line.span_boxes.size() == found.size() + cut.size()) {
      if (frame::cut_at_right(line.box, pixels)) {
        found.insert(found.end(), cut.begin(), cut.end());
      } else {
        line.span_boxes.resize(found.size());
      }
    }
    bool address = false;
    bool part = false;
    for (const PersonalSpan& s : found) {
      address = address || s.kind == SpanKind::address;
      part = part || s.kind == SpanKind::locality;
    }
    if (address) address_boxes.push_back(line.box);
    if (part) address_part_boxes.push_back(line.box);
  }

  const frame::SpanPassInput pass{lines, spans, address_boxes, address_part_boxes, unblurred,
                                  tables::sample_table().kinds, pixels};
  if (!frame::append_span_marks(pass, marks)) return OcrError::Failed;
  if (!frame::append_joined_secrets(lines, spans, pixels, marks)) return OcrError::Failed;
  if (!frame::append_wrapped_values(lines, spans, pixels, marks)) return OcrError::Failed;
  for (const frame::KeyBlock& block : frame::find_key_blocks(lines, f.height)) {
    const Box box{block.x, block.y, block.width, block.height};
    const double mx = std::max(0.1 * block.line_height, 1.0);
    const double my = std::max(0.2 * block.line_height, 2.0);
    if (auto m = frame::mark_box_of_text(MarkKind::secret, box, mx, my, f.width, f.height)) {
      marks.push_back(std::move(*m));
    }
  }
  marks = frame::split_stacked_marks(frame::merge_marks(std::move(marks)));

  std::vector<frame::SamplePatch> patches;
  if (sample_register && holds_pixels(f)) {
    SampleRegisterGuard guard = lock_sample_register(*sample_register);
    patches = frame::draw_marks_samples(pixels, marks, guard.map, f.scale);
  }

  std::vector<records::Mark> out;
  out.reserve(marks.size());
  for (const MarkBox& m : marks) out.push_back(records::Mark{m.kind, m.left, m.top, m.width, m.height});
  if (blur_marks(f.pixels, f.width, f.height, f.scale, out)) return OcrError::Failed;
  frame::paint_sample_patches(f.pixels, f.width, f.height, patches);
  return RedactedFrame{std::move(f), std::move(out), std::move(lines), unblurred};
}

void fail_masking_for_tests(bool fail) { masking_fails.store(fail, std::memory_order_release); }

}  // namespace recorder::masking
