#pragma once

// Our own reading of zip structures: the end record, the central directory
// and the local headers, over either bytes in memory or a file read at
// offsets, so both entry points run the very same steps. zlib inflates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qmf/error.hpp"

namespace qmf::detail {

// Where the bytes of a guide file come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The byte count; an I/O failure gives its kind.
  virtual std::variant<std::uint64_t, IoKind> size() = 0;
  // Exactly n bytes from the offset, or the I/O failure (a short read is
  // UnexpectedEof).
  virtual std::optional<IoKind> read(std::uint64_t offset, std::size_t n, unsigned char* out) = 0;
  // The bytes in place, when they are in memory.
  virtual const unsigned char* in_place(std::uint64_t /*offset*/, std::size_t /*n*/) { return nullptr; }
  // Brings a file back to its start; memory has nothing to do.
  virtual std::optional<IoKind> rewind() { return std::nullopt; }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::variant<std::uint64_t, IoKind> size() override { return static_cast<std::uint64_t>(bytes_.size()); }
  std::optional<IoKind> read(std::uint64_t offset, std::size_t n, unsigned char* out) override;
  const unsigned char* in_place(std::uint64_t offset, std::size_t n) override;

 private:
  std::string_view bytes_;
};

// Reads an open descriptor at offsets; closes it when destroyed.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::variant<std::uint64_t, IoKind> size() override;
  std::optional<IoKind> read(std::uint64_t offset, std::size_t n, unsigned char* out) override;
  std::optional<IoKind> rewind() override;

 private:
  int fd_;
};

struct EndRecord {
  std::uint64_t count = 0;
  std::uint64_t directory_offset = 0;
  std::uint64_t directory_size = 0;
};

// Io for an I/O failure, Zip for a refused record.
std::variant<EndRecord, QmfError> read_end_record(ByteSource& source);

struct CentralEntry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;
  std::uint64_t data_start = 0;  // filled once the local header is read
};

// The records of the directory in order; none when the directory is refused
// (no signature, ZIP64 markers, records that do not exactly fill it, or an
// I/O failure).
std::optional<std::vector<CentralEntry>> read_central_directory(ByteSource& source, const EndRecord& end);

// Finds the data start from the local header; false when the header does not
// lie before the directory or lacks its signature.
bool locate_local_header(ByteSource& source, const EndRecord& end, CentralEntry& entry);

enum class EntryRead { ok, unreadable, size_mismatch };

// The entry's uncompressed bytes, never more than its size + 1, with the
// CRC-32 compared when the data ends. Data that runs into the directory is
// unreadable.
EntryRead read_entry_data(ByteSource& source, const EndRecord& end, const CentralEntry& entry, std::string& out);

// The compressed size of the first entry of a whole archive in memory.
std::optional<std::uint64_t> first_entry_compressed_size(std::string_view archive);

}  // namespace qmf::detail
