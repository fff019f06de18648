#pragma once

// Guide folders made other than by saving a recording: a copy of a guide,
// a conflict copy beside a server's version, and a folder made from a
// guide that came in a guide file or from a library server. Every folder
// is written by the guide-folder writers; a failed preparation writes
// nothing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "recorder/records/manifest/display.hpp"
#include "recorder/records/notes.hpp"
#include "recorder/records/step.hpp"
#include "recorder/records/storage/error.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/storage/edits.hpp"
#include "recorder/storage/guides.hpp"

namespace recorder::storage {

// ------------------------------------------------------- incoming guides

struct IncomingElement {
  std::string role;
  std::optional<std::string> name;
  std::optional<std::string> identifier;
  std::optional<bool> switched;
  std::optional<std::string> surface;
  std::optional<std::string> section;
  std::vector<std::string> siblings;
  std::optional<std::string> near;
  bool operator==(const IncomingElement&) const = default;
};

struct IncomingTextStep {
  std::string title;
  std::optional<std::string> description;
  std::vector<records::Note> notes;
  std::optional<records::Link> link;
  std::optional<std::string> uid;
  bool operator==(const IncomingTextStep&) const = default;
};

struct IncomingStep {
  std::string title;
  // The picture's bytes and the size the guide declares for it.
  std::string frame;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> description;
  std::vector<records::Note> notes;
  std::vector<records::Annotation> annotations;
  std::vector<IncomingTextStep> after;
  records::Verb action = records::Verb::click;
  double clickX = 50;
  double clickY = 50;
  std::optional<records::PercentBox> targetRect;
  std::optional<records::PercentBox> zoomRegion;
  bool zoom = false;
  std::optional<std::string> appName;
  std::optional<std::string> appKey;
  std::optional<IncomingElement> element;
  std::optional<records::Outcome> outcome;
  std::optional<std::string> uid;
  // A JSON object when present.
  std::optional<json::Value> repair;
  bool operator==(const IncomingStep&) const = default;
};

// A guide in the plain form the store files. `os` and the three fields
// after it count only when `os` is set.
struct IncomingGuide {
  std::string title;
  std::vector<IncomingStep> steps;
  std::optional<std::string> id;
  std::optional<std::string> os;
  std::optional<std::string> osVersion;
  std::optional<std::string> language;
  std::optional<manifest::Theme> theme;
  std::optional<std::string> collection;
  bool zoomEnabled = true;
  bool operator==(const IncomingGuide&) const = default;
};

// What the step conversion of incoming steps gives: the recorded steps,
// numbered from 1, and the displays their `display` indexes name.
struct RecordedFromGuide {
  std::vector<records::Step> steps;
  std::vector<manifest::Display> displays;
};

// The step composition's conversion, which its owner installs at start-up
// (and a test installs a stand-in for). It calls element_from_guide_step;
// the steps' capture times count from `start_ms`.
using GuideStepsConversion = std::function<RecordedFromGuide(std::span<const IncomingStep>, std::uint64_t start_ms)>;
void install_guide_steps_to_recorded_steps(GuideStepsConversion conversion);
// None while nothing is installed.
std::optional<RecordedFromGuide> guide_steps_to_recorded_steps(std::span<const IncomingStep> steps,
                                                               std::uint64_t start_ms);

// ---------------------------------------------------------------- copies

inline constexpr std::size_t kGuideTitleLimit = 200;
inline constexpr std::size_t kImportedTextLimit = 120;
inline constexpr std::size_t kSiblingsKept = 8;

// "Copy of {title}" and "{title} (changes from {device})" in the language
// in force, clipped to 200 characters; empty when nothing is left.
std::string copy_title(std::string_view title, words::UiLanguage language = words::process_language());
std::string changes_from_title(std::string_view title, std::string_view device,
                               words::UiLanguage language = words::process_language());

// A copy in the same library under a new id; StorageError 3 with "no such
// guide" unless the source reads.
Stored<std::string> copy_guide_folder(const std::filesystem::path& library, std::string_view id);
Stored<std::string> copy_guide_as_conflict_copy(const std::filesystem::path& library, std::string_view id,
                                                std::string_view device);

// --------------------------------------------------------------- imports

enum class ImportFailureKind { pictureRefused = 0, noSteps = 1, notWritten = 2 };

struct ImportFailure {
  ImportFailureKind kind = ImportFailureKind::notWritten;
  // The 0-based step whose picture was refused.
  std::optional<std::size_t> step;
  // Why a guide could not be written into the library, as the system said
  // it (a full disk is told apart); empty for every other failure.
  std::error_code code{};
  bool operator==(const ImportFailure&) const = default;
};

struct PreparedGuideFolder {
  FramesBySeq frames;
  std::string manifest;
  std::optional<std::string> id;
};

template <class T>
using Imported = std::variant<T, ImportFailure>;

inline constexpr std::uint32_t kMaxPictureSide = 16384;
inline constexpr std::uint64_t kMaxPicturePixels = 25'000'000;

// The step's picture checked against its declared size (the bitstream's
// own size is read before anything is decoded) and decoded once to check
// it; a picture that passes becomes the frame byte for byte. None when any
// check fails.
std::optional<std::string> frame_from_guide_picture(const IncomingStep& step);
// How many pictures were decoded in this process, so that a test can tell
// that a refused picture never was.
std::uint64_t guide_picture_decodes();

// The control of an imported step: each text clipped to 120, a role that
// clips to nothing drops the control, the first 8 siblings that keep some
// text; never secure, no bounds.
std::optional<records::Element> element_from_guide_step(const IncomingStep& step);

// (step number from 1, uid) of every step that brings one.
std::vector<UidPair> collect_step_uids(const IncomingGuide& guide);

Imported<PreparedGuideFolder> write_imported_guide_folder(const IncomingGuide& guide, std::uint64_t now_ms);
Imported<std::string> store_imported_guide_folder(const std::filesystem::path& library,
                                                  const PreparedGuideFolder& prepared, bool replace);
Imported<std::string> store_server_guide_folder(const std::filesystem::path& library, const IncomingGuide& guide,
                                                std::uint64_t now_ms, bool replace);

}  // namespace recorder::storage
