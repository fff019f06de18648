#pragma once

// The two AI commands that ask a model about the user's own texts: the
// polish of the recording in review and the translation of a library
// guide. Each reaches the session and the library through a small seam of
// its own, which the program fills with the real owners.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "recorder/records/manifest/translation.hpp"
#include "recorder/session/drafts.hpp"
#include "vorsel/ai/service.hpp"

namespace vorsel::ai {

// What the polish reads of the session.
class DraftSource {
 public:
  virtual ~DraftSource() = default;
  // A copy of the draft taken under the session lock; none without one.
  virtual std::optional<recorder::session::DraftSnapshot> snapshot() = 0;
  // Whether the session is stopped in review (not recording a single step
  // again, which holds a draft too).
  virtual bool stopped_in_review() = 0;
};
DraftSource& program_draft_source();

// What the translation needs of the library.
class TranslateLibraries {
 public:
  virtual ~TranslateLibraries() = default;
  // The store folder of a library that is turned on and resolves.
  virtual std::optional<std::filesystem::path> turned_on_folder(AppHandle app, Library library) = 0;
  // `library://changed` to every window and the change waiter's wake.
  virtual void announce_library_change(AppHandle app) = 0;
};
TranslateLibraries& program_translate_libraries();

Outcome<Suggestions, AiRefusal> polish_draft_from(DraftSource& source);

Outcome<std::string, AiRefusal> translate_guide_in(TranslateLibraries& libraries, recorder::manifest::GuideShelf& shelf,
                                                   AppHandle app, Library library, const std::string& id,
                                                   const std::string& language, bool keep_names);

}  // namespace vorsel::ai
