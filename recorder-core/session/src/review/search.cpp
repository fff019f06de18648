#include "recorder/session/review/search.hpp"

#include <algorithm>

#include "json/print.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/wording/capture/text/words.hpp"

namespace recorder::review {
namespace {

using capture::ocr::FrameLine;
using capture::ocr::Word;
using records::Mark;
using records::MarkKind;

std::vector<Mark> by_hand_covers(const storage::DraftStep& step) {
  std::vector<Mark> covers;
  if (step.redactions)
    for (const Mark& mark : *step.redactions)
      if (mark.kind == MarkKind::byHand) covers.push_back(mark);
  return covers;
}

// The step's plain frame by its name, when it lies directly in the folder.
std::string plain_frame_file(const std::filesystem::path& folder, const std::filesystem::path& frame) {
  auto plain = storage::plain_frame_of_path(frame);
  if (!plain || plain->parent_path().lexically_normal() != folder.lexically_normal()) return {};
  return plain->filename().string();
}

}  // namespace

TextSearch text_search_of_draft(const ReviewDraft& draft) {
  TextSearch search{draft.folder, {}, {}};
  search.steps.reserve(draft.steps.size());
  search.frames.reserve(draft.steps.size());
  for (const auto& step : draft.steps) {
    search.steps.push_back({step.seq, step.pixelWidth, step.pixelHeight, by_hand_covers(step)});
    search.frames.push_back(
        {plain_frame_file(draft.folder, step.framePath), step.pixelWidth, step.pixelHeight, step.scale, step.inset});
  }
  return search;
}

dispatch::Outcome<PickedCover, EditRefusal> pick_cover(const ReviewDraft& draft, std::string_view url,
                                                       std::uint64_t at) {
  auto it = std::find_if(draft.steps.begin(), draft.steps.end(),
                         [&](const storage::DraftStep& step) { return step.frame == url; });
  if (it == draft.steps.end()) return EditRefusal::noSuchStep;
  std::vector<Mark> covers = by_hand_covers(*it);
  if (at >= covers.size()) return EditRefusal::noSuchBox;
  return PickedCover{it->seq, covers[at]};
}

template <json::Tree J>
J build_json(const TextHit& hit) {
  J object = J::object();
  object["seq"] = hit.seq;
  object["area"] = records::build_json<J>(hit.area);
  return object;
}
template json::Value build_json<json::Value>(const TextHit&);
template json::Ordered build_json<json::Ordered>(const TextHit&);

std::string text_hits_json(std::span<const TextHit> hits) {
  return json::message_text(json::list_of<json::Ordered>(hits, [](const TextHit& hit) {
    return build_json<json::Ordered>(hit);
  }));
}

std::vector<std::size_t> words_in_box(std::span<const Word> words, const Mark& box) {
  const double left = box.x, top = box.y;
  const double right = left + box.width, bottom = top + box.height;
  std::vector<std::size_t> under;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const double cx = static_cast<double>(words[i].box.x) + static_cast<double>(words[i].box.width) / 2;
    const double cy = static_cast<double>(words[i].box.y) + static_cast<double>(words[i].box.height) / 2;
    if (left <= cx && cx <= right && top <= cy && cy <= bottom) under.push_back(i);
  }
  return under;
}

Phrase phrase_words(std::span<const Word> words, std::size_t first, std::size_t last) {
  Phrase phrase;
  for (std::size_t i = first; i <= last && i < words.size(); ++i) phrase.emplace_back(words[i].text);
  return phrase;
}

std::optional<Phrase> phrase_under_box(const FrameLine& line, const Mark& box) {
  const std::vector<capture::text::ByteSpan> spans = capture::text::word_spans(line.text);
  const std::vector<Word> words = capture::ocr::words_with_boxes(line, spans);
  const std::vector<std::size_t> under = words_in_box(words, box);
  if (under.empty()) return std::nullopt;
  return phrase_words(words, under.front(), under.back());
}

std::vector<Phrase> phrases_under_cover(std::span<const FrameLine> lines, const Mark& box) {
  std::vector<Phrase> phrases;
  for (const FrameLine& line : lines)
    if (auto phrase = phrase_under_box(line, box)) phrases.push_back(std::move(*phrase));
  return phrases;
}

capture::ocr::StepFrameRecogniser step_frame_recogniser(capture::ocr::TextRecognizer recognise) {
  return [recognise = std::move(recognise)](const capture::ocr::StepPicture& step,
                                            const capture::ocr::LineScanner& words)
             -> std::optional<std::vector<FrameLine>> {
    const capture::ocr::FrameView view{step.picture.pixels, step.picture.width, step.picture.height};
    auto answer = recognise(view, words);
    if (!answer.ok()) return std::nullopt;
    std::vector<FrameLine> lines;
    lines.reserve(answer->size());
    for (const auto& read : *answer) {
      FrameLine line;
      line.text = read.text;
      line.box = {static_cast<float>(read.box.x), static_cast<float>(read.box.y), static_cast<float>(read.box.width),
                  static_cast<float>(read.box.height)};
      for (const auto& span : read.span_boxes) {
        if (!span.found) {
          line.word_boxes.emplace_back();
          continue;
        }
        line.word_boxes.emplace_back(capture::ocr::TextBox{static_cast<float>(span.x), static_cast<float>(span.y),
                                                           static_cast<float>(span.width),
                                                           static_cast<float>(span.height)});
      }
      lines.push_back(std::move(line));
    }
    return lines;
  };
}

std::optional<std::vector<TextHit>> find_text_in_recording(std::uint64_t picked, const Mark& box,
                                                           std::span<const SearchStep> steps,
                                                           const std::filesystem::path& folder,
                                                           std::span<const records::FrameFile> frames,
                                                           const capture::ocr::StepFrameRecogniser& recognise) {
  const std::size_t count = std::min(steps.size(), frames.size());
  std::size_t at = 0;
  while (at < count && steps[at].seq != picked) ++at;
  if (at == count) return std::nullopt;
  const auto picked_lines = capture::ocr::recognise_step_frame(folder, frames[at], recognise);
  if (!picked_lines) return std::nullopt;
  const std::vector<Phrase> phrases = phrases_under_cover(*picked_lines, box);
  if (phrases.empty()) return std::nullopt;

  std::vector<TextHit> hits;
  for (std::size_t i = 0; i < count; ++i) {
    // The picked frame was read a moment ago; its lines serve its own pass.
    std::optional<std::vector<FrameLine>> read;
    if (i != at) {
      read = capture::ocr::recognise_step_frame(folder, frames[i], recognise);
      if (!read) continue;
    }
    const std::vector<FrameLine>& lines = i == at ? *picked_lines : *read;
    for (const auto& area :
         capture::ocr::phrase_boxes(lines, phrases, steps[i].pixelWidth, steps[i].pixelHeight, steps[i].covers)) {
      hits.push_back({steps[i].seq, {area.x, area.y, area.width, area.height}});
    }
  }
  return hits;
}

}  // namespace recorder::review
