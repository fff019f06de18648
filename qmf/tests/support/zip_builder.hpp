#pragma once

// Builds zip archives byte by byte, with any field of a local header, a
// central record or the end record overridden, so that each hostile case
// changes exactly one thing of an otherwise valid guide file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qmf/records.hpp"

namespace qmftest {

struct ZipEntry {
  std::string name;
  std::string content;  // the uncompressed bytes
  bool deflate = false;

  // Overrides; none means the value follows from the content.
  std::optional<std::uint16_t> method;
  std::optional<std::uint16_t> flags;
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> compressed;
  std::optional<std::uint32_t> size;
  std::optional<std::uint32_t> local_offset;  // in the central record
  std::optional<std::string> data;            // written as the entry's data
  std::optional<std::uint32_t> local_signature;
  std::string local_extra;
  std::optional<std::uint16_t> local_extra_length;  // in the local header
  std::string central_extra;
  std::string comment;
  // False: no local header or data of its own (its record points elsewhere).
  bool local = true;
};

struct ZipBuilder {
  std::string prefix;  // bytes before the first local header
  std::vector<ZipEntry> entries;
  std::string between;  // after the central directory, before the end record
  std::string comment;
  bool zip64_locator = false;
  std::optional<std::uint16_t> disk;
  std::optional<std::uint16_t> on_disk;
  std::optional<std::uint16_t> total;
  std::optional<std::uint32_t> directory_size;
  std::optional<std::uint32_t> directory_offset;
  std::optional<std::uint16_t> comment_length;

  ZipEntry& add(std::string name, std::string content, bool deflate = false);
  ZipEntry& entry(const std::string& name);
  std::string build() const;

  // The entries of a whole archive, taken apart (contents inflated).
  static ZipBuilder from_archive(const std::string& bytes);

  // The envelope as a record, and setting it back as compact JSON.
  qmf::Envelope envelope() const;
  void set_envelope(const qmf::Envelope& envelope);
  // Lists every entry but the first two in the envelope again with the
  // digest and size of its current content.
  void relist();
};

std::string raw_deflate(const std::string& bytes, int level = 6);

}  // namespace qmftest
