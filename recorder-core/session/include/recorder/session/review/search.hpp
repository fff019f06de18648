#pragma once

// Where else in a recording the text under one cover box stands. The text
// under the box is taken word by word from that step's recognised lines
// and sought again, byte for byte, within single lines of every step's
// plain frame. Runs with the session lock released, over copies made
// under it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/build.hpp"
#include "recorder/ocr/capture/ocr/phrases.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/program/outcome.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/records/step_values.hpp"
#include "recorder/session/review/draft_edits.hpp"

namespace recorder::review {

// One step as the search sees it; its plain frame travels in the parallel
// list of frame files.
struct SearchStep {
  std::uint64_t seq = 0;
  std::uint32_t pixelWidth = 0;
  std::uint32_t pixelHeight = 0;
  // The step's hand-drawn covers.
  std::vector<records::Mark> covers;
  bool operator==(const SearchStep&) const = default;
};

// What a search needs of the draft, copied under the session lock. A
// frame whose plain frame does not lie directly in the folder gets an
// empty file name, which no read takes.
struct TextSearch {
  std::filesystem::path folder;
  std::vector<SearchStep> steps;
  std::vector<records::FrameFile> frames;
  bool operator==(const TextSearch&) const = default;
};
TextSearch text_search_of_draft(const ReviewDraft& draft);

// The step whose frame address is `url` and its `at`-th hand-drawn cover:
// `noSuchStep`, `noSuchBox`.
struct PickedCover {
  std::uint64_t seq = 0;
  records::Mark box;
  bool operator==(const PickedCover&) const = default;
};
dispatch::Outcome<PickedCover, EditRefusal> pick_cover(const ReviewDraft& draft, std::string_view url,
                                                       std::uint64_t at);

// One place found, in percent of that step's frame, not rounded.
struct TextHit {
  std::uint64_t seq = 0;
  records::PctRect area;
  bool operator==(const TextHit&) const = default;
};
// {seq, area} in this order.
template <json::Tree J> J build_json(const TextHit& hit);
// The JSON array of the hits, in order.
std::string text_hits_json(std::span<const TextHit> hits);

using Phrase = std::vector<std::string>;

// The indices, ascending, of the words whose box centre lies in the box,
// its edges included.
std::vector<std::size_t> words_in_box(std::span<const capture::ocr::Word> words, const records::Mark& box);
// Owned copies of the texts of words [first, last].
Phrase phrase_words(std::span<const capture::ocr::Word> words, std::size_t first, std::size_t last);
// From the first word under the box to the last, the words between
// included; none when no word is under it.
std::optional<Phrase> phrase_under_box(const capture::ocr::FrameLine& line, const records::Mark& box);
// One phrase per line that gives one, in line order.
std::vector<Phrase> phrases_under_cover(std::span<const capture::ocr::FrameLine> lines, const records::Mark& box);

// The program's recogniser as the step frames are read with it: each
// line's word boxes are the boxes it finds for the word spans.
capture::ocr::StepFrameRecogniser step_frame_recogniser(capture::ocr::TextRecognizer recognise);

// The places, in draft order, then lines, phrases and start positions; the
// picked step is searched too. None (the caller's `noText`) when `picked`
// is not among the steps, its frame does not read, or no word lies under
// the box; any other frame that does not read is skipped. `frames` pairs
// with `steps`.
std::optional<std::vector<TextHit>> find_text_in_recording(std::uint64_t picked, const records::Mark& box,
                                                           std::span<const SearchStep> steps,
                                                           const std::filesystem::path& folder,
                                                           std::span<const records::FrameFile> frames,
                                                           const capture::ocr::StepFrameRecogniser& recognise);

}  // namespace recorder::review
