#pragma once

// Guide files: writing guides into one `.qmf` zip archive, on disk or in
// memory, and reading one back into its envelope, documents and pictures.
// Every failure is one QmfError kind; nothing partial is ever handed out.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qmf/error.hpp"
#include "qmf/records.hpp"

namespace qmf {

// The file form of one guide, as callers build it.
struct FileGuide {
  GuideDoc doc;
  // One item per step, in step order: the step's WebP picture, or none for a
  // step without media. Steps' `Media.file` is set by the writer.
  std::vector<std::optional<std::string>> frames;
  std::optional<std::string> cover;
};

// Replaces `target` only once the whole file is written and on disk. Calls
// for one target within the process run one after another.
QmfStatus write_qmf_file(const std::filesystem::path& target, const std::vector<FileGuide>& guides,
                         const CreatedBy& createdBy, std::chrono::system_clock::time_point now);

// The same file's bytes, in memory.
QmfResult<std::string> write_qmf_bytes(const std::vector<FileGuide>& guides, const CreatedBy& createdBy,
                                       std::chrono::system_clock::time_point now);

struct QmfContents {
  Envelope envelope;
  // One per id of `envelope.guides`, in that order.
  std::vector<GuideDoc> guides;
  // Media entry name to bytes, and guide id to cover bytes.
  std::map<std::string, std::string> media;
  std::map<std::string, std::string> covers;
};

QmfResult<QmfContents> read_qmf_from_bytes(std::string_view bytes);
QmfResult<QmfContents> read_qmf_from_file(const std::filesystem::path& path);

// A step's picture, or null.
const std::string* media_bytes(const QmfContents& contents, const Media& media);

}  // namespace qmf
