#pragma once

// The texts of a stored guide that a translation works on, each under the
// text key that says where it came from, and the translated copy made from
// them. Library folders are reached through GuideShelf, which the storage
// implements; nothing here takes a lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.hpp"
#include "recorder/records/manifest/manifest.hpp"

namespace recorder::manifest {

struct TextEntry {
  std::string key;   // "title", "s7.note1", "x4.link", …
  std::string text;  // the stored text, unchanged
  bool operator==(const TextEntry&) const = default;
};

struct GuideTexts {
  std::string title;
  // "title" first, always, then every non-blank text in guide order.
  std::vector<TextEntry> entries;
  bool operator==(const GuideTexts&) const = default;
};

// Text key to translated text.
using TranslatedTexts = std::map<std::string, std::string>;

// Puts translated texts back into the places their keys name.
using PutBack = std::function<void(Manifest&, const TranslatedTexts&)>;

// The entries of one manifest, given the guide's title.
GuideTexts guide_texts(const Manifest& manifest, std::string title);

// The storage a translation reads and writes through.
class GuideShelf {
 public:
  struct Probe {
    enum class Outcome { locked, noManifest, unreadable, discarded, read };
    Outcome outcome = Outcome::noManifest;
    ManifestFault fault = ManifestFault::damaged;  // when unreadable
    std::optional<StoredManifest> manifest;         // when read
  };

  virtual ~GuideShelf() = default;

  // The library folder joined with the id, when the id is 32 hexadecimal
  // digits and that folder exists.
  virtual std::optional<std::filesystem::path> folder_for_id(const std::filesystem::path& library,
                                                             std::string_view id) = 0;
  virtual Probe probe_folder_manifest(const std::filesystem::path& folder) = 0;
  // The guide's manifest.json as text; "no such guide" for an id that names
  // no folder, else the reading failure.
  virtual json::Result<std::string> read_guide_manifest(const std::filesystem::path& library,
                                                        std::string_view id) = 0;
  // A new guide with a new id in the library, holding the manifest text and
  // copies of the source folder's frame files; gives the new guide's id.
  virtual json::Result<std::string> copy_recording_into_guide_folder(const std::filesystem::path& library,
                                                                     const std::filesystem::path& source,
                                                                     const std::string& manifest_text) = 0;
  virtual std::string default_recording_title(std::uint64_t started_at) = 0;
};

// None for a bad id, a missing folder, a held lock, no or an unreadable
// manifest, and a discarded recording.
std::optional<GuideTexts> collect_guide_texts(GuideShelf& shelf, const std::filesystem::path& library,
                                              std::string_view id);

// The stored manifest with the texts put back and `mark` as its top-level
// `translation`; "the guide's manifest could not be read" when it does not
// read as a Manifest.
json::Result<std::string> translated_manifest_json(std::string_view stored, const TranslatedTexts& texts,
                                                   const Translated& mark, const PutBack& put_back);

// Writes the translated copy as a new guide of the same library and gives
// its id. A source whose recording was discarded (its folder is on its way
// out) is "no such guide", and nothing is written.
json::Result<std::string> write_translated_copy(GuideShelf& shelf, const std::filesystem::path& library,
                                                std::string_view id, const TranslatedTexts& texts,
                                                const Translated& mark, const PutBack& put_back);

// Builds the mark (the language clipped to 64 characters, `from` the source's
// title or "") and writes the copy.
json::Result<std::string> make_translated_copy(GuideShelf& shelf, const std::filesystem::path& library,
                                               std::string_view id, const TranslatedTexts& texts,
                                               std::string_view language, const PutBack& put_back);

}  // namespace recorder::manifest
