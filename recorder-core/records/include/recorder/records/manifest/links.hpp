#pragma once

// Ties of a recording to a guide on the guide service, and the translation
// mark of a library guide. This program fills none of the service records;
// it reads them, holds them and writes them back as they were.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"

namespace recorder::manifest {

// The guide step a recording retakes.
struct Recapture {
  std::string stepId;
  std::string stepTitle;
  std::uint32_t number = 0;
  bool operator==(const Recapture&) const = default;
};

// The guide a recording is to be added to.
struct Linked {
  std::string server;
  std::string workspace;
  std::string workspaceName;
  std::string guideId;
  std::string guideTitle;
  std::string guideKind;
  std::optional<Recapture> recapture;
  bool operator==(const Linked&) const = default;
};

// One recorded step that reached the guide.
struct Landed {
  std::uint64_t seq = 0;
  std::optional<std::string> mediaId;
  std::optional<std::string> stepId;
  bool operator==(const Landed&) const = default;
};

// Where a finished recording went. Every field has a default, so `{}` reads
// as the empty upload; a present guideId means the recording is uploaded.
struct Upload {
  std::optional<std::string> server;
  std::optional<std::string> workspace;
  std::optional<std::string> workspaceName;
  std::optional<std::string> guideId;
  bool metadataWritten = false;
  std::vector<Landed> steps;
  std::optional<std::string> addedTo;
  bool operator==(const Upload&) const = default;
};

// The translation mark of a translated copy of a guide.
struct Translated {
  std::string language;
  std::string from;
  bool operator==(const Translated&) const = default;
};

json::Result<Recapture> read_recapture(json::Input& in);
json::Result<Linked> read_linked(json::Input& in);
json::Result<Landed> read_landed(json::Input& in);
json::Result<Upload> read_upload(json::Input& in);
json::Result<Translated> read_translated(json::Input& in);

// Stored forms. Linked leaves out an absent recapture, Upload an absent
// addedTo; every other absent value is null.
json::Value build_json(const Recapture& recapture);
json::Value build_json(const Linked& linked);
json::Value build_json(const Landed& landed);
json::Value build_json(const Upload& upload);
json::Value build_json(const Translated& translated);

// The mark under the top-level `translation` of a parsed manifest; none
// when the key is missing or its value does not read, without a message.
std::optional<Translated> read_translation_mark(const json::Value& manifest);

// The stored manifest's `collection` when it is a string, clipped to 64
// characters; none for anything else.
std::optional<std::string> read_collection_name(const json::Value& manifest);

}  // namespace recorder::manifest
