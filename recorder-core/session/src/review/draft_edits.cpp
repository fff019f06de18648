#include "recorder/session/review/draft_edits.hpp"

#include <algorithm>
#include <iterator>

#include "contracts/measures.hpp"
#include "recorder/records/capture/targets/zoom.hpp"
#include "recorder/records/text/clip.hpp"

namespace recorder::review {

DraftFiles::DraftFiles(std::function<void(const std::string& url)> release_frame_url)
    : release_(std::move(release_frame_url)) {}
DraftFiles::~DraftFiles() = default;

storage::StoredStatus DraftFiles::delete_recording_frame(const std::filesystem::path& dir,
                                                         const std::filesystem::path& frame) {
  return storage::delete_recording_frame(dir, frame);
}

storage::Stored<std::optional<std::filesystem::path>> DraftFiles::add_covered_variant(
    const storage::RecordingFolder& folder, const std::filesystem::path& plain, std::uint32_t first,
    std::string_view bytes) {
  return storage::add_covered_variant(folder, plain, first, bytes);
}

void DraftFiles::release_frame_url(const std::string& url) {
  if (release_) release_(url);
}

std::optional<std::string> recorded_description(const storage::DraftStep& step) {
  return step.wording.descriptionWithOutcome ? step.wording.descriptionWithOutcome : step.wording.description;
}

namespace {

void renumber(std::vector<storage::DraftStep>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i].index = i;
}

bool has_index(const ReviewDraft& draft, std::uint64_t index) { return index < draft.steps.size(); }

DraftAnswer step_list(const ReviewDraft& draft) { return draft.steps; }

// What a step says of itself in a merged description: its own text when
// it wrote one, nothing when it chose to show none, else the recorded one.
std::optional<std::string> description_piece(const storage::DraftStep& step) {
  if (step.descriptionOverride) {
    if (step.descriptionOverride->empty()) return std::nullopt;
    return step.descriptionOverride;
  }
  return recorded_description(step);
}

bool ends_a_sentence(std::string_view text) {
  for (std::string_view end : {".", "!", "?", ":", "\u2026"})
    if (text.ends_with(end)) return true;
  return false;
}

// The sentences of a piece: each ends at a sentence mark followed by white
// space, or at the piece's end.
std::vector<std::string> sentences_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool at_space = text[i] == ' ' || text[i] == '\t' || text[i] == '\n';
    if (!at_space || i == 0 || !ends_a_sentence(text.substr(start, i - start))) continue;
    std::string_view sentence = contracts::trim_white_space(text.substr(start, i - start));
    if (!sentence.empty()) out.emplace_back(sentence);
    start = i + 1;
  }
  std::string_view rest = contracts::trim_white_space(text.substr(std::min(start, text.size())));
  if (!rest.empty()) out.emplace_back(rest);
  return out;
}

std::string merged_description(const storage::DraftStep& first, const storage::DraftStep& second) {
  const std::optional<std::string> pieces[] = {description_piece(first),
                                               second.nameOverride ? second.nameOverride : second.wording.title,
                                               description_piece(second)};
  std::vector<std::string> gathered;
  std::vector<std::string> said;  // every sentence taken so far
  for (const auto& piece : pieces) {
    if (!piece) continue;
    std::string text(contracts::trim_white_space(*piece));
    if (text.empty()) continue;
    if (!ends_a_sentence(text)) text += '.';
    if (std::find(gathered.begin(), gathered.end(), text) != gathered.end()) continue;
    // Two steps in one app both say where they are ("In Mousepad."): a
    // sentence the joined text holds already is said once.
    std::string kept;
    for (std::string& sentence : sentences_of(text)) {
      if (std::find(said.begin(), said.end(), sentence) != said.end()) continue;
      if (!kept.empty()) kept += ' ';
      kept += sentence;
      said.push_back(std::move(sentence));
    }
    if (kept.empty()) continue;
    gathered.push_back(std::move(kept));
  }
  std::string joined;
  for (const auto& text : gathered) {
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  return joined;
}

// The text step with `seq` in the lists of all steps, first step first.
records::TextStep* find_text_step(ReviewDraft& draft, std::uint64_t seq, storage::DraftStep** owner = nullptr) {
  for (auto& step : draft.steps)
    for (auto& text : step.after)
      if (text.seq == seq) {
        if (owner) *owner = &step;
        return &text;
      }
  return nullptr;
}

}  // namespace

DraftAnswer merge_draft_steps(ReviewDraft& draft, std::uint64_t index, DraftFiles& files) {
  if (!has_index(draft, index) || !has_index(draft, index + 1)) return EditRefusal::noSuchStep;
  const std::string joined = merged_description(draft.steps[index], draft.steps[index + 1]);
  const std::vector<records::Note> notes = draft.steps[index + 1].notes;
  // On a copy: once the second step is gone nothing may refuse, and a
  // throw on the way leaves the draft as it was.
  ReviewDraft merged = draft;
  if (auto removed = remove_draft_step(merged, index + 1, files); !removed) return removed.error();
  auto& first = merged.steps[index];
  first.notes.insert(first.notes.end(), notes.begin(), notes.end());
  if (first.notes.size() > kNotesPerStep) first.notes.resize(kNotesPerStep);
  (void)describe_draft_step(merged, index, joined);
  draft = std::move(merged);
  return step_list(draft);
}

DraftAnswer remove_draft_step(ReviewDraft& draft, std::uint64_t index, DraftFiles& files) {
  if (!has_index(draft, index)) return EditRefusal::noSuchStep;
  const auto at = static_cast<std::ptrdiff_t>(index);
  if (!files.delete_recording_frame(draft.folder, draft.steps[index].framePath)) return EditRefusal::frameNotDeleted;
  files.release_frame_url(draft.steps[index].frame);
  storage::DraftStep gone = std::move(draft.steps[index]);
  draft.steps.erase(draft.steps.begin() + at);
  draft.removed.push_back(gone.seq);
  if (index > 0) {
    auto& before = draft.steps[index - 1].after;
    before.insert(before.end(), std::make_move_iterator(gone.after.begin()), std::make_move_iterator(gone.after.end()));
  } else {
    for (const auto& text : gone.after) draft.removed.push_back(text.seq);
  }
  renumber(draft.steps);
  return step_list(draft);
}

DraftAnswer move_draft_step(ReviewDraft& draft, std::uint64_t from, std::uint64_t to) {
  if (!has_index(draft, from) || !has_index(draft, to)) return EditRefusal::noSuchStep;
  storage::DraftStep moved = std::move(draft.steps[from]);
  draft.steps.erase(draft.steps.begin() + static_cast<std::ptrdiff_t>(from));
  draft.steps.insert(draft.steps.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  renumber(draft.steps);
  return step_list(draft);
}

DraftAnswer rename_draft_step(ReviewDraft& draft, std::uint64_t index, std::string_view name) {
  if (!has_index(draft, index)) return EditRefusal::noSuchStep;
  draft.steps[index].nameOverride = text::clip_text(name, kTitleLimit);
  return step_list(draft);
}

DraftAnswer describe_draft_step(ReviewDraft& draft, std::uint64_t index, std::string_view text) {
  if (!has_index(draft, index)) return EditRefusal::noSuchStep;
  auto& step = draft.steps[index];
  // clip_text collapses the white space and shortens only beyond the limit.
  std::string described = text::clip_text(text, kLongTextLimit).value_or(std::string());
  const std::optional<std::string> recorded = recorded_description(step);
  if (recorded ? described == *recorded : described.empty()) {
    step.descriptionOverride.reset();
  } else {
    step.descriptionOverride = std::move(described);
  }
  return step_list(draft);
}

DraftAnswer zoom_draft_step(ReviewDraft& draft, std::string_view url, const std::optional<records::PctRect>& area) {
  auto it = std::find_if(draft.steps.begin(), draft.steps.end(),
                         [&](const storage::DraftStep& step) { return step.frame == url; });
  if (it == draft.steps.end()) return EditRefusal::noSuchStep;
  if (!area) {
    it->zoom.zoom = false;
    return step_list(draft);
  }
  auto region = capture::targets::clamp_zoom_region({area->x, area->y, area->width, area->height});
  if (!region) return EditRefusal::noSuchBox;
  it->zoom.zoomRegion = *region;
  it->zoom.zoom = true;
  return step_list(draft);
}

DraftAnswer drop_recaptured_frame(ReviewDraft& draft, std::uint64_t seq, const storage::DraftStep& old,
                                  DraftFiles& files) {
  auto it = std::find_if(draft.steps.begin(), draft.steps.end(),
                         [&](const storage::DraftStep& step) { return step.seq == seq; });
  if (it == draft.steps.end()) return EditRefusal::noSuchStep;
  if (!files.delete_recording_frame(draft.folder, it->framePath)) return EditRefusal::frameNotDeleted;
  files.release_frame_url(it->frame);
  *it = old;
  draft.removed.push_back(seq);
  renumber(draft.steps);
  return step_list(draft);
}

DraftAnswer add_draft_text_step(ReviewDraft& draft, std::uint64_t index, std::uint64_t at, std::uint64_t seq,
                                const records::TextEdit& edit) {
  auto tidied = tidy_text_step(seq, edit);
  if (auto* refused = std::get_if<EditRefusal>(&tidied)) return *refused;
  if (!has_index(draft, index)) return EditRefusal::noSuchStep;
  auto& after = draft.steps[index].after;
  if (after.size() >= kTextStepsPerStep) return EditRefusal::tooMany;
  const auto place = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(at, after.size()));
  after.insert(after.begin() + place, std::move(std::get<records::TextStep>(tidied)));
  return step_list(draft);
}

DraftAnswer edit_draft_text_step(ReviewDraft& draft, std::uint64_t seq, const records::TextEdit& edit) {
  auto tidied = tidy_text_step(seq, edit);
  if (auto* refused = std::get_if<EditRefusal>(&tidied)) return *refused;
  records::TextStep* text = find_text_step(draft, seq);
  if (!text) return EditRefusal::noSuchStep;
  auto& fresh = std::get<records::TextStep>(tidied);
  text->title = std::move(fresh.title);
  text->description = std::move(fresh.description);
  text->link = std::move(fresh.link);
  text->notes = std::move(fresh.notes);
  return step_list(draft);
}

DraftAnswer remove_draft_text_step(ReviewDraft& draft, std::uint64_t seq) {
  storage::DraftStep* owner = nullptr;
  records::TextStep* text = find_text_step(draft, seq, &owner);
  if (!text) return EditRefusal::noSuchStep;
  owner->after.erase(owner->after.begin() + (text - owner->after.data()));
  draft.removed.push_back(seq);
  return step_list(draft);
}

DraftAnswer set_draft_notes(ReviewDraft& draft, std::uint64_t index, const std::vector<records::Note>& notes) {
  if (notes.size() > kNotesPerStep) return EditRefusal::tooMany;
  std::vector<records::Note> tidied = tidy_note_list(notes);
  if (!has_index(draft, index)) return EditRefusal::noSuchStep;
  draft.steps[index].notes = std::move(tidied);
  return step_list(draft);
}

DraftAnswer set_draft_annotations(ReviewDraft& draft, std::uint64_t index,
                                  const std::vector<records::Annotation>& annotations) {
  auto tidied = tidy_annotations(annotations);
  if (auto* refused = std::get_if<EditRefusal>(&tidied)) return *refused;
  if (!has_index(draft, index)) return EditRefusal::noSuchStep;
  draft.steps[index].annotations = std::move(std::get<std::vector<records::Annotation>>(tidied));
  return step_list(draft);
}

}  // namespace recorder::review
