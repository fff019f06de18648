#pragma once

// The session's side of review and of the library: a library guide opened
// for review, the reviewed draft stored into the library, and the edits of
// the draft that need the session's locks and files (recapture undo, cover
// boxes, text search, removal while recording). The bodies are members of
// `Engine` (engine.hpp); these are the values they give.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "recorder/program/review_service.hpp"
#include "recorder/records/manifest/links.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/storage/guide_steps.hpp"

namespace recorder::review {
// One place the text search found (recorder/session/review/search.hpp).
struct TextHit;
}  // namespace recorder::review

namespace recorder::session {

// Why a guide could not be opened or a draft could not be stored. Named as
// the library's save refusals, which the app maps them onto by name.
// `diskFull`: not saved because the disk (or the user's quota) is full.
enum class SaveRefusal : std::uint8_t { nothingToSave, recordingOnHand, changesOnHand, noSuchGuide, notSaved, diskFull };
std::string_view name_of(SaveRefusal refusal);

// The steps an edit leaves, or why it changed nothing.
using DraftSteps = dispatch::Outcome<std::vector<storage::DraftStep>, review::EditRefusal>;

// A draft ready to be stored: the held folder's path, and the session lock,
// still held, under which the caller hands the folder over.
struct PreparedSave {
  std::filesystem::path folder;
  std::unique_lock<std::mutex> session;
};

// What the save panel and the text polish read of the draft. The header
// values are there only while the session is not idle.
struct DraftSnapshot {
  std::filesystem::path folder;
  std::vector<storage::DraftStep> steps;
  manifest::Upload upload;
  struct Header {
    std::uint64_t started_at = 0;
    std::optional<std::string> title;
    bool zoom_enabled = true;
    std::optional<manifest::Linked> linked;
    std::optional<manifest::System> system;
  };
  std::optional<Header> header;
};

// A cover edit's answer: the step list, and the view when the edit's
// manifest write changed the unsaved mark (the command announces it).
struct CoverAnswer {
  std::vector<storage::DraftStep> steps;
  std::optional<json::Value> view;
};

}  // namespace recorder::session
