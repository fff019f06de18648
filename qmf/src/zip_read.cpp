#include "zip_read.hpp"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace qmf::detail {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Points `out` at the n bytes from the offset: in place when the source holds
// them, else read into `buffer`. False only for a failed read. Reading no
// bytes succeeds, and `out` may then be null (an empty buffer has no data),
// so callers never take a null pointer for a failure.
bool fetch(ByteSource& source, std::uint64_t offset, std::size_t n, std::vector<unsigned char>& buffer,
           const unsigned char*& out) {
  if (const unsigned char* direct = source.in_place(offset, n)) {
    out = direct;
    return true;
  }
  buffer.resize(n);
  if (source.read(offset, n, buffer.data())) return false;
  out = buffer.data();
  return true;
}

}  // namespace

std::optional<IoKind> MemorySource::read(std::uint64_t offset, std::size_t n, unsigned char* out) {
  if (offset > bytes_.size() || n > bytes_.size() - offset) return IoKind::UnexpectedEof;
  if (n > 0) std::memcpy(out, bytes_.data() + offset, n);
  return std::nullopt;
}

const unsigned char* MemorySource::in_place(std::uint64_t offset, std::size_t n) {
  if (offset > bytes_.size() || n > bytes_.size() - offset) return nullptr;
  return reinterpret_cast<const unsigned char*>(bytes_.data()) + offset;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::variant<std::uint64_t, IoKind> FileSource::size() {
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return io_kind_of_errno(errno);
  return static_cast<std::uint64_t>(end);
}

std::optional<IoKind> FileSource::read(std::uint64_t offset, std::size_t n, unsigned char* out) {
  if (n == 0) {
    // An empty read still needs its place inside the file, as from memory:
    // an empty entry whose data would start past the end is unreadable.
    auto total = size();
    if (auto* failed = std::get_if<IoKind>(&total)) return *failed;
    if (offset > std::get<std::uint64_t>(total)) return IoKind::UnexpectedEof;
    return std::nullopt;
  }
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return io_kind_of_errno(errno);
    }
    if (got == 0) return IoKind::UnexpectedEof;
    done += static_cast<std::size_t>(got);
  }
  return std::nullopt;
}

std::optional<IoKind> FileSource::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) return io_kind_of_errno(errno);
  return std::nullopt;
}

std::variant<EndRecord, QmfError> read_end_record(ByteSource& source) {
  const auto size = source.size();
  if (const auto* kind = std::get_if<IoKind>(&size)) return QmfError::io(*kind);
  const std::uint64_t length = std::get<std::uint64_t>(size);
  const QmfError zip = QmfError::of(QmfErrorKind::Zip);
  if (length < kEndSize) return zip;

  unsigned char end[kEndSize];
  if (auto failure = source.read(length - kEndSize, kEndSize, end)) return QmfError::io(*failure);
  if (le32(end) != kEndSignature) return zip;
  if (le16(end + 4) != 0 || le16(end + 6) != 0) return zip;
  const std::uint16_t on_disk = le16(end + 8);
  const std::uint16_t total = le16(end + 10);
  const std::uint32_t directory_size = le32(end + 12);
  const std::uint32_t directory_offset = le32(end + 16);
  if (on_disk != total || total == 0xFFFF) return zip;
  if (directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) return zip;
  if (le16(end + 20) != 0) return zip;

  if (length >= 42) {
    unsigned char locator[4];
    if (auto failure = source.read(length - 42, 4, locator)) return QmfError::io(*failure);
    if (le32(locator) == kZip64LocatorSignature) return zip;
  }
  if (static_cast<std::uint64_t>(directory_offset) + directory_size != length - kEndSize) return zip;
  return EndRecord{total, directory_offset, directory_size};
}

std::optional<std::vector<CentralEntry>> read_central_directory(ByteSource& source, const EndRecord& end) {
  std::vector<unsigned char> buffer;
  const unsigned char* dir = nullptr;
  if (!fetch(source, end.directory_offset, static_cast<std::size_t>(end.directory_size), buffer, dir)) {
    return std::nullopt;
  }

  std::vector<CentralEntry> entries;
  entries.reserve(static_cast<std::size_t>(end.count));
  std::uint64_t at = 0;
  for (std::uint64_t i = 0; i < end.count; ++i) {
    if (end.directory_size - at < kCentralSize) return std::nullopt;
    const unsigned char* r = dir + at;
    if (le32(r) != kCentralSignature) return std::nullopt;
    const std::uint64_t record = kCentralSize + le16(r + 28) + le16(r + 30) + le16(r + 32);
    if (end.directory_size - at < record) return std::nullopt;
    CentralEntry entry;
    entry.flags = le16(r + 8);
    entry.method = le16(r + 10);
    entry.crc = le32(r + 16);
    const std::uint32_t compressed = le32(r + 20);
    const std::uint32_t size = le32(r + 24);
    const std::uint32_t offset = le32(r + 42);
    // ZIP64 values are never accepted, so these are the true sizes.
    if (compressed == 0xFFFFFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) return std::nullopt;
    entry.compressed = compressed;
    entry.size = size;
    entry.local_offset = offset;
    entry.name.assign(reinterpret_cast<const char*>(r + kCentralSize), le16(r + 28));
    entries.push_back(std::move(entry));
    at += record;
  }
  if (at != end.directory_size) return std::nullopt;
  return entries;
}

bool locate_local_header(ByteSource& source, const EndRecord& end, CentralEntry& entry) {
  // A local header lies before the directory, never in it.
  if (entry.local_offset > end.directory_offset || end.directory_offset - entry.local_offset < kLocalSize) {
    return false;
  }
  unsigned char header[kLocalSize];
  if (source.read(entry.local_offset, kLocalSize, header)) return false;
  if (le32(header) != kLocalSignature) return false;
  // The lengths may push the data start past the directory; that is found
  // when the data is read, not here.
  entry.data_start = entry.local_offset + kLocalSize + le16(header + 26) + le16(header + 28);
  return true;
}

EntryRead read_entry_data(ByteSource& source, const EndRecord& end, const CentralEntry& entry, std::string& out) {
  out.clear();
  // Data lies before the directory. Data that would run into it is refused
  // before a byte of it is read or a buffer is sized for it.
  if (entry.compressed > 0 &&
      (entry.data_start > end.directory_offset || end.directory_offset - entry.data_start < entry.compressed)) {
    return EntryRead::unreadable;
  }
  std::vector<unsigned char> buffer;
  const unsigned char* data = nullptr;
  if (!fetch(source, entry.data_start, static_cast<std::size_t>(entry.compressed), buffer, data)) {
    return EntryRead::unreadable;
  }

  if (entry.method == 0) {
    if (entry.compressed > 0) out.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(entry.compressed));
  } else {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return EntryRead::unreadable;
    // The output grows as inflate produces it, so a declared size never
    // decides an allocation; one byte past the size is enough to tell.
    const std::uint64_t limit = entry.size + 1;
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(entry.compressed);
    int status = Z_OK;
    while (status != Z_STREAM_END && out.size() < limit) {
      const std::size_t have = out.size();
      const std::size_t room = static_cast<std::size_t>(
          std::min<std::uint64_t>(limit - have, std::max<std::size_t>(have, std::size_t{64} * 1024)));
      out.resize(have + room);
      z.next_out = reinterpret_cast<unsigned char*>(out.data() + have);
      z.avail_out = static_cast<uInt>(room);
      status = inflate(&z, Z_NO_FLUSH);
      out.resize(have + (room - z.avail_out));
      if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // the data ended inside the stream
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
    }
    inflateEnd(&z);
    if (out.size() > entry.size) return EntryRead::size_mismatch;
    if (status != Z_STREAM_END) return EntryRead::unreadable;
  }
  const uLong crc = crc32_z(0L, reinterpret_cast<const Bytef*>(out.data()), out.size());
  if (crc != entry.crc) return EntryRead::unreadable;
  if (out.size() != entry.size) return EntryRead::size_mismatch;
  return EntryRead::ok;
}

std::optional<std::uint64_t> first_entry_compressed_size(std::string_view archive) {
  MemorySource source(archive);
  auto end = read_end_record(source);
  if (!std::holds_alternative<EndRecord>(end)) return std::nullopt;
  auto entries = read_central_directory(source, std::get<EndRecord>(end));
  if (!entries || entries->empty()) return std::nullopt;
  return entries->front().compressed;
}

}  // namespace qmf::detail
