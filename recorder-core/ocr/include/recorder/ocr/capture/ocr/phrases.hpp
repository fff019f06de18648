#pragma once

// Finding a searched text on the picture of one step: the step's frame file
// read and decoded, its text recognised, the lines cut into words with
// boxes, and every occurrence of a phrase given as a rectangle in percent
// of the frame, leaving out occurrences an area already masked hides.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "recorder/records/capture/picture.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/records/step_values.hpp"
#include "recorder/wording/capture/text/words.hpp"

namespace recorder::capture::ocr {

using text::ByteSpan;

// A box as the recogniser gives it, in frame pixels.
struct TextBox {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const TextBox&, const TextBox&) = default;
};

// One recognised line: its text, its box and, per word of the line's word
// splitter, a box where the recogniser has one.
struct FrameLine {
  std::string text;
  TextBox box;
  std::vector<std::optional<TextBox>> word_boxes;
};

struct Word {
  std::string_view text;
  TextBox box;
};

// What the recogniser is handed: the decoded frame with its record, and
// how to cut a line into words.
struct StepPicture {
  const RgbaPicture& picture;
  const records::FrameFile& frame;
};
using LineScanner = std::function<std::vector<ByteSpan>(std::string_view line)>;
using StepFrameRecogniser =
    std::function<std::optional<std::vector<FrameLine>>(const StepPicture& picture, const LineScanner& words)>;

// The recognised lines of a step's frame; none when the name is no plain
// frame name lying directly in the folder, when the file cannot be read or
// decoded at its recorded size, or when recognition fails.
std::optional<std::vector<FrameLine>> recognise_step_frame(const std::filesystem::path& folder,
                                                           const records::FrameFile& frame,
                                                           const StepFrameRecogniser& recognise);

// The WebP picture at exactly the expected size, opaque when it has no
// alpha; every failure is "the kept frame could not be read".
platform::Result<RgbaPicture> decode_frame_file(std::string_view webp, std::uint32_t width, std::uint32_t height);

// One word per span on character boundaries: the recogniser's box of the
// word with the span's index, else the line's box.
std::vector<Word> words_with_boxes(const FrameLine& line, std::span<const ByteSpan> spans);

// Every occurrence of a phrase as consecutive, byte-equal words of one line,
// widened by 2 pixels and clamped to the frame, in percent of the frame
// (a side of 0 counts as 1); an occurrence a masked area covers by 0.8 or
// more is left out. In the order lines, phrases, start positions.
std::vector<records::PercentBox> phrase_boxes(std::span<const FrameLine> lines,
                                              std::span<const std::vector<std::string>> phrases, std::uint32_t width,
                                              std::uint32_t height, std::span<const records::Mark> masked);

}  // namespace recorder::capture::ocr
