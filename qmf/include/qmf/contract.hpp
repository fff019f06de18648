#pragma once

// The guide-file contract: every name, entry shape, id shape, enumeration and
// cap of guide files, compiled into the program from contracts/qmf.json and
// parsed once, on first use. Callers read fields in place; nobody keeps a
// copy, so a value changes in one place.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/input.hpp"
#include "json/result.hpp"

namespace qmf {

enum class IdKind { guideId, sha256 };

struct Fixed {
  std::string name;
};

struct Shaped {
  std::string prefix;
  IdKind id = IdKind::guideId;
  std::string suffix;
};

struct Entries {
  Fixed mimetype;
  Fixed envelope;
  Shaped guide;
  Shaped media;
  Shaped cover;
};

struct IdShape {
  std::size_t lowercaseHexDigits = 0;
};

struct Ids {
  IdShape guideId;
  IdShape sha256;

  const IdShape& of(IdKind kind) const { return kind == IdKind::guideId ? guideId : sha256; }
};

struct Caps {
  std::size_t entries = 0;
  std::uint64_t totalBytes = 0;
  std::uint64_t compressionRatio = 0;
  std::uint64_t envelopeBytes = 0;
  std::uint64_t guideJsonBytes = 0;
  std::size_t guides = 0;
  std::size_t stepsPerGuide = 0;
  std::size_t guideTitleChars = 0;
  std::size_t guideDescriptionChars = 0;
  std::size_t stepTitleChars = 0;
  std::size_t stepDescriptionChars = 0;
  std::size_t guideMetadataBytes = 0;
  std::size_t stepMetadataBytes = 0;
  std::size_t annotationsPerMedia = 0;
  std::size_t annotationLabelChars = 0;
  std::size_t createdByChars = 0;
  std::uint32_t frameSide = 0;
  std::uint64_t framePixels = 0;
};

struct Contract {
  std::string format;
  std::uint32_t formatVersion = 0;
  std::string mimetype;
  std::uint32_t schemaVersion = 0;
  Entries entries;
  Ids ids;
  std::vector<std::string> mediaTypes;
  std::vector<std::string> guideKinds;
  std::vector<std::string> stepTypes;
  std::vector<std::string> visibilities;
  std::vector<std::string> annotationTypes;
  std::vector<std::string> rectangleVariants;
  std::vector<std::string> linkPrefixes;
  Caps caps;
};

// The process's one contract. The first call parses the compiled-in text;
// a text that does not read is a broken build and stops the program.
const Contract& qmf_contract();

// Reads a contract from the value that stands next. Keys that name no field
// are skipped at every level; every field is required.
json::Result<Contract> read_qmf_contract(json::Input& in);

// Byte-exact membership in one of the contract's lists.
bool is_member(const std::vector<std::string>& list, std::string_view value);

}  // namespace qmf
