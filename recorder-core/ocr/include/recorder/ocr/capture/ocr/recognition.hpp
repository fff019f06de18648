#pragma once

// Reading the text on a frame. One worker thread owns the only recognition
// engine; every other thread reaches it through a queue with room for one
// waiting request, and waits for its answer with a deadline.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/wording/capture/text/words.hpp"

namespace recorder::capture::ocr {

using text::ByteSpan;

// Turns the text of one recognised line into the byte ranges the requester
// wants boxes for (end exclusive).
using LineScanner = std::function<std::vector<ByteSpan>(std::string_view line)>;

// A frame as the requesters hand it over: RGBA, 4 bytes a pixel, rows from
// the top, no gap between rows.
struct FrameView {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Why a request gave no lines. The byte values are part of the records.
enum class OcrError : std::uint8_t { TimedOut = 0, Unreachable = 1, Failed = 2 };

// The box of one scanner range: the union of the boxes of the line's
// characters lying wholly inside it; `found` is false when none does.
struct SpanBox {
  bool found = false;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct RecognizedLine {
  std::string text;
  std::vector<SpanBox> span_boxes;  // one per scanner range, in its order
  Box box;                          // the line, in frame pixels
  Box tile;                         // the tile the line was found in
};

using OcrAnswer = platform::Result<std::vector<RecognizedLine>, OcrError>;

// The callable masking, the step pipeline and the text search hold.
using TextRecognizer = std::function<OcrAnswer(const FrameView& frame, const LineScanner& scanner)>;

// What a read that gave no lines had found by then: the boxes of the lines
// it detected, in the frame's pixels; none when its detection had not
// finished (or nothing was read at all). Among them, `read` holds the lines
// it had read to the end, as an answer gives them.
struct ReadSoFar {
  std::optional<std::vector<Box>> lines;
  std::vector<RecognizedLine> read;
};

// A recogniser that tells, besides, what a read that gave no lines had
// found, for masking to cover what it could not read.
using CoveringRecognizer =
    std::function<OcrAnswer(const FrameView& frame, const LineScanner& scanner, ReadSoFar& so_far)>;

// Copies the frame, queues it and waits while the read goes on: until it
// has gone 8 s without finishing a piece of the frame (90 s until a frame
// has been read, while the models may still be loading), or 90 s from its
// start. A zero size, a size that overflows or a buffer shorter than
// width × height × 4 is refused with `Failed` unsent.
OcrAnswer recognize_via_ocr_thread(const FrameView& frame, const LineScanner& scanner);
// The same, telling what a read that gave no lines had found.
OcrAnswer recognize_via_ocr_thread_so_far(const FrameView& frame, const LineScanner& scanner, ReadSoFar& so_far);

// Starts the worker (which then loads its models) with a small white frame,
// until some request has been answered. Never waits.
void warm_up_ocr();

// Queues a copy of a frame whose answer nobody waits for, so that the
// engine's cache already holds its lines. Never waits; a full queue drops it.
void prefetch_ocr(const FrameView& frame);

// 0 before the engine is built (or when building failed), 1 on the CPU,
// 2 on the GPU. Read from any thread.
std::uint8_t ocr_backend();

// Whether any request has been answered with lines (an empty list counts).
bool ocr_answered();

// The overlapping tiles a frame is cut into before detection, row by row
// from the top, left to right; none for a side of 0.
std::vector<Box> plan_tiles(std::uint32_t width, std::uint32_t height);

}  // namespace recorder::capture::ocr
