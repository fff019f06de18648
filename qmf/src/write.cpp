#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "qmf/checks.hpp"
#include "qmf/contract.hpp"
#include "qmf/names.hpp"
#include "write_ops.hpp"
#include "zip_read.hpp"

namespace qmf {
namespace detail {

int FileOps::create_exclusive(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }
int FileOps::remove(const char* path) { return ::unlink(path); }
ssize_t FileOps::write_at(int fd, const void* data, std::size_t n, off_t offset) {
  return ::pwrite(fd, data, n, offset);
}
int FileOps::sync(int fd) { return ::fsync(fd); }
int FileOps::close(int fd) { return ::close(fd); }
int FileOps::rename(const char* from, const char* to) { return ::rename(from, to); }

}  // namespace detail

namespace {

using K = QmfErrorKind;
constexpr std::uint64_t kMost64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr std::uint16_t kDosTime = 0x0000;
constexpr std::uint32_t kRegularFile = 0100644u << 16;
constexpr std::size_t kWriteBuffer = 8192;

// ------------------------------------------------------------------ sinks

// Where libzip's output goes. The first I/O failure's kind is kept, because
// libzip writes every entry inside zip_close and reports only that it failed.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write_at(std::uint64_t offset, const char* data, std::size_t n) = 0;
  virtual bool flush() { return true; }
  std::optional<IoKind> failure;
};

class MemorySink final : public Sink {
 public:
  bool write_at(std::uint64_t offset, const char* data, std::size_t n) override {
    if (bytes.size() < offset + n) bytes.resize(static_cast<std::size_t>(offset + n));
    std::copy(data, data + n, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
  }
  std::string bytes;
};

// Writes through an 8,192-byte buffer; a seek flushes what is buffered.
class FileSink final : public Sink {
 public:
  FileSink(detail::FileOps& ops, int fd) : ops_(ops), fd_(fd) { buffer_.reserve(kWriteBuffer); }

  bool write_at(std::uint64_t offset, const char* data, std::size_t n) override {
    if (failure) return false;
    if (offset != start_ + buffer_.size()) {
      if (!flush()) return false;
      start_ = offset;
    }
    while (n > 0) {
      const std::size_t take = std::min(n, kWriteBuffer - buffer_.size());
      buffer_.insert(buffer_.end(), data, data + take);
      data += take;
      n -= take;
      if (buffer_.size() == kWriteBuffer && !flush()) return false;
    }
    return true;
  }

  bool flush() override {
    if (failure) return false;
    std::size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t wrote =
          ops_.write_at(fd_, buffer_.data() + done, buffer_.size() - done, static_cast<off_t>(start_ + done));
      if (wrote < 0) {
        if (errno == EINTR) continue;
        failure = io_kind_of_errno(errno);
        return false;
      }
      if (wrote == 0) {
        failure = IoKind::StorageFull;
        return false;
      }
      done += static_cast<std::size_t>(wrote);
    }
    start_ += buffer_.size();
    buffer_.clear();
    return true;
  }

 private:
  detail::FileOps& ops_;
  int fd_;
  std::vector<char> buffer_;
  std::uint64_t start_ = 0;
};

// libzip's output source over a sink: a new, empty archive that is written
// once, from the start.
struct OutputState {
  Sink* sink;
  std::uint64_t position = 0;
  std::uint64_t length = 0;
  zip_error_t error;
};

zip_int64_t output_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* state = static_cast<OutputState*>(user);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = 0;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
      return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
      state->position = 0;
      state->length = 0;
      return 0;
    case ZIP_SOURCE_WRITE:
      if (!state->sink->write_at(state->position, static_cast<const char*>(data), static_cast<std::size_t>(len))) {
        zip_error_set(&state->error, ZIP_ER_WRITE, 0);
        return -1;
      }
      state->position += len;
      state->length = std::max(state->length, state->position);
      return static_cast<zip_int64_t>(len);
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t at = zip_source_seek_compute_offset(state->position, state->length, data, len, &state->error);
      if (at < 0) return -1;
      state->position = static_cast<std::uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(state->position);
    case ZIP_SOURCE_COMMIT_WRITE:
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&state->error, data, len);
    default:
      zip_error_set(&state->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// One archive being written into a sink.
class ZipWriter {
 public:
  explicit ZipWriter(Sink& sink) {
    state_.sink = &sink;
    zip_error_init(&state_.error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(output_callback, &state_, &error);
    if (source) {
      zip_ = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
      if (!zip_) zip_source_free(source);
    }
    zip_error_fini(&error);
  }
  ~ZipWriter() {
    if (zip_) zip_discard(zip_);
    zip_error_fini(&state_.error);
  }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  bool opened() const { return zip_ != nullptr; }

  // Starts one entry over the caller's bytes, with no copy. The bytes are
  // written by finish().
  QmfStatus write_entry(const std::string& name, std::string_view bytes, bool deflate) {
    zip_source_t* source = zip_source_buffer(zip_, bytes.data(), bytes.size(), 0);
    if (!source) return QmfError::of(K::Zip);
    const zip_int64_t index = zip_file_add(zip_, name.c_str(), source, 0);
    if (index < 0) {
      zip_source_free(source);
      return QmfError::of(K::Zip);
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(zip_, i, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, deflate ? 6 : 0) < 0 ||
        zip_file_set_dostime(zip_, i, kDosTime, kDosDate, 0) < 0 ||
        zip_file_set_external_attributes(zip_, i, 0, ZIP_OPSYS_UNIX, kRegularFile) < 0) {
      return QmfError::of(K::Zip);
    }
    return std::nullopt;
  }

  // Writes every entry and the central directory.
  QmfStatus finish() {
    const int closed = zip_close(zip_);
    if (closed == 0) {
      zip_ = nullptr;
      return std::nullopt;
    }
    if (state_.sink->failure) return QmfError::io(*state_.sink->failure);
    return QmfError::of(K::Zip);
  }

 private:
  OutputState state_{};
  zip_t* zip_ = nullptr;
};

// ---------------------------------------------------------- preparation

// Deflated at level 6 unless that would break the compression ratio; the
// probe runs the very deflate of the real write, so its compressed size is
// the one that gets written.
QmfResult<bool> choose_entry_compression(std::string_view bytes) {
  MemorySink sink;
  {
    ZipWriter probe(sink);
    if (!probe.opened()) return QmfError::of(K::Zip);
    if (auto e = probe.write_entry("probe", bytes, true)) return *e;
    if (auto e = probe.finish()) return *e;
  }
  const auto compressed = detail::first_entry_compressed_size(sink.bytes);
  if (!compressed) return QmfError::of(K::Zip);
  const std::uint64_t ratio = qmf_contract().caps.compressionRatio;
  const std::uint64_t p = (*compressed != 0 && ratio > kMost64 / *compressed) ? kMost64 : *compressed * ratio;
  return static_cast<std::uint64_t>(bytes.size()) <= p;
}

struct Prepared {
  std::vector<std::pair<std::string, std::string>> docs;       // id, JSON
  std::map<std::string, std::string_view> media;               // entry name, bytes
  std::vector<std::pair<std::string, std::string_view>> covers;  // id, bytes
  std::string envelope;
};

std::variant<GuideDoc, QmfError> build_guide_doc(std::uint64_t position, const FileGuide& guide,
                                                 std::map<std::string, std::string_view>& media) {
  GuideDoc doc = guide.doc;
  auto& steps = doc.guide.steps;
  if (guide.frames.size() != steps.size()) return QmfError::at(K::FrameMismatch, position);
  for (std::uint64_t s = 0; s < steps.size(); ++s) {
    const auto& frame = guide.frames[s];
    if (steps[s].media.has_value() != frame.has_value()) return QmfError::at(K::FrameMismatch, position);
    if (!frame) continue;
    auto size = read_webp_size(*frame);
    if (auto* refusal = std::get_if<WebpRefusal>(&size)) return QmfError{K::BadFrame, position, s, *refusal};
    const FrameSize& frame_size = std::get<FrameSize>(size);
    Media& m = *steps[s].media;
    if (frame_size.width != m.width || frame_size.height != m.height) {
      return QmfError::bad_guide(position, GuideFault::step_refused(StepFault::MediaSizeDiffers, s));
    }
    m.file = media_entry_name(sha256_hex(*frame));
    // Equal names mean equal bytes: a shared picture stays one entry.
    media.emplace(m.file, std::string_view(*frame));
  }
  return doc;
}

std::uint64_t total_archive_bytes(const Prepared& p) {
  std::uint64_t total = 0;
  for (const auto& [id, json] : p.docs) total += json.size();
  for (const auto& [name, bytes] : p.media) total += bytes.size();
  for (const auto& [id, bytes] : p.covers) total += bytes.size();
  return total;
}

std::variant<Prepared, QmfError> prepare_content(const std::vector<FileGuide>& guides, const CreatedBy& createdBy,
                                                 std::chrono::system_clock::time_point now) {
  const Contract& contract = qmf_contract();
  const Caps& caps = contract.caps;
  if (guides.size() > caps.guides) return QmfError::of(K::TooManyGuides);
  if (!created_by_within_caps(createdBy)) return QmfError::of(K::BadCreatedBy);

  Prepared p;
  std::set<std::string> ids;
  for (std::uint64_t i = 0; i < guides.size(); ++i) {
    auto built = build_guide_doc(i, guides[i], p.media);
    if (auto* error = std::get_if<QmfError>(&built)) return *error;
    const GuideDoc& doc = std::get<GuideDoc>(built);
    if (auto fault = check_guide_doc(doc)) return QmfError::bad_guide(i, *fault);
    if (!ids.insert(doc.guide.id).second) return QmfError::at(K::DuplicateGuide, i);
    if (const auto& cover = guides[i].cover) {
      auto size = read_webp_size(*cover);
      if (auto* refusal = std::get_if<WebpRefusal>(&size)) return QmfError{K::BadCover, i, std::nullopt, *refusal};
      p.covers.emplace_back(doc.guide.id, std::string_view(*cover));
    }
    std::string json = write_guide_doc(doc);
    if (json.size() > caps.guideJsonBytes) return QmfError::of(K::TooLarge);
    p.docs.emplace_back(doc.guide.id, std::move(json));
  }

  if (p.docs.size() + p.media.size() + p.covers.size() + 2 > caps.entries) return QmfError::of(K::TooManyEntries);

  Envelope envelope;
  for (const auto& [id, json] : p.docs) record_file_entry(envelope.files, qmf_entry_name(GuideEntry{id}), json);
  for (const auto& [name, bytes] : p.media) record_file_entry(envelope.files, name, bytes);
  for (const auto& [id, bytes] : p.covers) record_file_entry(envelope.files, qmf_entry_name(CoverEntry{id}), bytes);
  envelope.format = contract.format;
  envelope.formatVersion = contract.formatVersion;
  envelope.createdAt = format_utc_timestamp(now);
  envelope.createdBy = createdBy;
  for (const auto& [id, json] : p.docs) envelope.guides.push_back(id);
  p.envelope = write_qmf_envelope(envelope);

  if (auto e = detail::check_byte_caps(p.envelope.size(), total_archive_bytes(p))) return *e;
  return p;
}

QmfStatus write_entries(Sink& sink, const Prepared& p) {
  const Contract& contract = qmf_contract();
  ZipWriter zip(sink);
  if (!zip.opened()) return QmfError::of(K::Zip);
  if (auto e = zip.write_entry(contract.entries.mimetype.name, contract.mimetype, false)) return e;
  auto deflate = choose_entry_compression(p.envelope);
  if (!deflate) return deflate.error();
  if (auto e = zip.write_entry(contract.entries.envelope.name, p.envelope, *deflate)) return e;
  for (const auto& [id, json] : p.docs) {
    auto choice = choose_entry_compression(json);
    if (!choice) return choice.error();
    if (auto e = zip.write_entry(qmf_entry_name(GuideEntry{id}), json, *choice)) return e;
  }
  for (const auto& [name, bytes] : p.media) {
    if (auto e = zip.write_entry(name, bytes, false)) return e;
  }
  for (const auto& [id, bytes] : p.covers) {
    if (auto e = zip.write_entry(qmf_entry_name(CoverEntry{id}), bytes, false)) return e;
  }
  return zip.finish();
}

// ----------------------------------------------------- one write per target

// Two writes to one target would share one ".part" name: the second would
// delete the first's file and the first's rename would publish a half-written
// archive. Calls for one target therefore wait for each other.
class TargetGuard {
 public:
  explicit TargetGuard(std::string key) : key_(std::move(key)) {
    std::unique_lock lock(mutex());
    auto& busy = targets();
    cv().wait(lock, [&] { return !busy.contains(key_); });
    busy.insert(key_);
  }
  ~TargetGuard() {
    {
      std::lock_guard lock(mutex());
      targets().erase(key_);
    }
    cv().notify_all();
  }
  TargetGuard(const TargetGuard&) = delete;
  TargetGuard& operator=(const TargetGuard&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::condition_variable& cv() {
    static std::condition_variable c;
    return c;
  }
  static std::set<std::string>& targets() {
    static std::set<std::string> t;
    return t;
  }
  std::string key_;
};

std::string target_key(const std::filesystem::path& target) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(target, ec);
  return (ec ? target : absolute).lexically_normal().string();
}

}  // namespace

namespace detail {

QmfStatus check_byte_caps(std::uint64_t envelope_bytes, std::uint64_t content_bytes) {
  const Contract& contract = qmf_contract();
  if (envelope_bytes > contract.caps.envelopeBytes) return QmfError::of(K::TooLarge);
  const std::uint64_t head = contract.mimetype.size() + envelope_bytes;
  if (content_bytes > kMost64 - head || head + content_bytes > contract.caps.totalBytes) {
    return QmfError::of(K::TooLarge);
  }
  return std::nullopt;
}

QmfStatus write_qmf_file_with(FileOps& ops, const std::filesystem::path& target, const std::vector<FileGuide>& guides,
                              const CreatedBy& createdBy, std::chrono::system_clock::time_point now) {
  const auto name = target.filename();
  if (target.empty() || name.empty() || name == ".." || name == ".") return QmfError::io(IoKind::InvalidInput);
  auto part = target;
  part.replace_filename(name.string() + ".part");

  TargetGuard guard(target_key(target));

  int fd = ops.create_exclusive(part.c_str());
  if (fd < 0 && errno == EEXIST) {
    // Left behind by a write that never ended.
    if (ops.remove(part.c_str()) != 0) return QmfError::io(io_kind_of_errno(errno));
    fd = ops.create_exclusive(part.c_str());
  }
  if (fd < 0) return QmfError::io(io_kind_of_errno(errno));

  auto fail = [&](QmfError error) -> QmfStatus {
    if (fd >= 0) ops.close(fd);
    ops.remove(part.c_str());
    return error;
  };

  auto prepared = prepare_content(guides, createdBy, now);
  if (auto* error = std::get_if<QmfError>(&prepared)) return fail(*error);
  FileSink sink(ops, fd);
  if (auto e = write_entries(sink, std::get<Prepared>(prepared))) return fail(*e);
  if (!sink.flush()) return fail(QmfError::io(*sink.failure));
  if (ops.sync(fd) != 0) return fail(QmfError::io(io_kind_of_errno(errno)));
  const int closed = ops.close(fd);
  fd = -1;
  if (closed != 0) return fail(QmfError::io(io_kind_of_errno(errno)));
  if (ops.rename(part.c_str(), target.c_str()) != 0) return fail(QmfError::io(io_kind_of_errno(errno)));
  return std::nullopt;
}

}  // namespace detail

QmfStatus write_qmf_file(const std::filesystem::path& target, const std::vector<FileGuide>& guides,
                         const CreatedBy& createdBy, std::chrono::system_clock::time_point now) {
  detail::FileOps ops;
  return detail::write_qmf_file_with(ops, target, guides, createdBy, now);
}

QmfResult<std::string> write_qmf_bytes(const std::vector<FileGuide>& guides, const CreatedBy& createdBy,
                                       std::chrono::system_clock::time_point now) {
  auto prepared = prepare_content(guides, createdBy, now);
  if (auto* error = std::get_if<QmfError>(&prepared)) return *error;
  MemorySink sink;
  if (auto e = write_entries(sink, std::get<Prepared>(prepared))) return *e;
  return std::move(sink.bytes);
}

}  // namespace qmf
