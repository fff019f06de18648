#pragma once

// What the import of guide files shows before the user confirms it, the
// refusals it answers with, default file names of exports, and the pictures
// of a guide document's steps. None of these fails.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "qmf/records.hpp"

namespace qmf {

// Why a guide file could not be read for import, or a waiting import could
// not be filed. The Library page owns the words shown for each.
enum class ImportRefusal { unreadable, newer, notAGuideFile, noGuides, nothingWaiting, notFiled };

std::string_view name_of(ImportRefusal refusal);

struct ImportGuide {
  std::string title;
  std::uint64_t steps = 0;
  // As clipped by the conversion; null in JSON when none.
  std::optional<std::string> collection;
  // The kinds of the libraries that already hold the guide's id.
  std::vector<std::string> inLibraries;
  friend bool operator==(const ImportGuide&, const ImportGuide&) = default;
};

// Never with an empty `guides`: import_view gives noGuides then.
struct ImportView {
  std::string app;
  std::string version;
  std::string system;
  std::vector<ImportGuide> guides;
  friend bool operator==(const ImportView&, const ImportView&) = default;
};

std::variant<ImportView, ImportRefusal> import_view(const CreatedBy& createdBy, std::vector<ImportGuide> guides);

// Members in declared order, for a command's answer.
json::Ordered write_import_refusal(ImportRefusal refusal);
json::Ordered write_import_guide(const ImportGuide& guide);
json::Ordered write_import_view(const ImportView& view);

// A guide of the file as the conversion left it.
struct ConvertedGuide {
  std::optional<std::string> id;
  std::string title;
  std::uint64_t steps = 0;
  std::optional<std::string> collection;
};

// A turned-on library: its kind as text ("local", "folder", "server") and its
// store folder.
struct LibraryFolder {
  std::string kind;
  std::filesystem::path folder;
};

// Whether the store folder holds a folder for the guide id, in any state:
// locked, without a manifest, unreadable or sound.
using GuideFolderProbe = std::function<bool(const std::filesystem::path& folder, const std::string& id)>;

// One summary per converted guide, in order; the libraries are listed in the
// order given. Only ids of the guide-id form are ever handed to the probe.
std::vector<ImportGuide> summarise_import_guides(const std::vector<ConvertedGuide>& guides,
                                                 const std::vector<LibraryFolder>& libraries,
                                                 const GuideFolderProbe& probe);

// Every character that cannot stand in a file name becomes one blank: the
// nine of `"*/:<>?\|`, the controls below U+0020, U+007F and U+0080 to
// U+009F. Nothing is removed or collapsed, so the character count stays; a
// byte that is not UTF-8 becomes U+FFFD.
std::string sanitize_file_name(std::string_view text);

// Media entry name to bytes, as the reader gives them.
using MediaEntries = std::map<std::string, std::string>;

// Appends the step's picture bytes, or none when it has no media or its file
// is not among the entries (matched exactly).
void push_step_frames(const Step& step, const MediaEntries& media, std::vector<std::optional<std::string>>& out);
// One item per step of the document, in step order.
std::vector<std::optional<std::string>> collect_step_frames(const GuideDoc& doc, const MediaEntries& media);

}  // namespace qmf
