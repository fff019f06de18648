#include "storage/listing_record.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/system/files.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/text/case.hpp"
#include "recorder/storage/run_steps.hpp"
#include "recorder/storage/titles.hpp"

namespace recorder::storage::listing_record {

std::mutex& record_folder_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<std::filesystem::path>& record_folder() {
  static auto* folder = new std::optional<std::filesystem::path>();
  return *folder;
}

std::optional<std::filesystem::path> kept_record_folder() {
  std::lock_guard lock(record_folder_mutex());
  return record_folder();
}

// FNV-1a of the store folder's path, as 16 hexadecimal digits.
std::string store_hash(const std::filesystem::path& library) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : library.native()) hash = (hash ^ c) * 0x100000001b3ULL;
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// The path itself is in the record.
std::optional<std::filesystem::path> record_path_of(const std::filesystem::path& library) {
  auto folder = kept_record_folder();
  if (!folder) return std::nullopt;
  return *folder / (store_hash(library) + ".listing");
}

// Written under a temporary name, then renamed: a reader meets the old
// file or the whole new one. 0600 in a 0700 folder; no flush to disk, so a
// file lost or torn by a crash must read as none.
void write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  (void)::chmod(path.parent_path().c_str(), 0700);
  const std::filesystem::path part =
      path.native() + "." + std::to_string(::getpid()) + "." + std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())) + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || done != bytes.size() || ::rename(part.c_str(), path.c_str()) != 0) ::unlink(part.c_str());
}

// Raised whenever the layout below or what goes into a guide's values
// changes, so that an older program's record is read as none.
constexpr std::uint32_t kRecordVersion = 1;
constexpr std::string_view kRecordMagic = "QVLIST\r\n";

std::uint64_t record_checksum(std::string_view bytes) {
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ bytes.size();
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
    hash ^= hash >> 29;
  }
  for (; at < bytes.size(); ++at) hash = (hash ^ static_cast<unsigned char>(bytes[at])) * 0x100000001b3ULL;
  return hash;
}

struct RecordWriter {
  std::string out;
  void u64(std::uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }
  void u8(std::uint8_t v) { out.push_back(static_cast<char>(v)); }
  void text(std::string_view v) {
    const auto n = static_cast<std::uint32_t>(v.size());
    out.append(reinterpret_cast<const char*>(&n), 4);
    out.append(v);
  }
  void maybe(const std::optional<std::string>& v) {
    u8(v ? 1 : 0);
    if (v) text(*v);
  }
  // A case-folded text that is most often its source unchanged.
  void folded(const std::string& source, const std::string& folded) {
    const bool same = source == folded;
    u8(same ? 0 : 1);
    if (!same) text(folded);
  }
};

struct RecordReader {
  std::string_view in;
  bool ok = true;
  bool take(void* to, std::size_t n) {
    if (!ok || in.size() < n) return ok = false;
    std::memcpy(to, in.data(), n);
    in.remove_prefix(n);
    return true;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    take(&v, 8);
    return v;
  }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  std::uint8_t u8() {
    std::uint8_t v = 0;
    take(&v, 1);
    return v;
  }
  std::string text() {
    std::uint32_t n = 0;
    if (!take(&n, 4) || in.size() < n) {
      ok = false;
      return {};
    }
    std::string v(in.substr(0, n));
    in.remove_prefix(n);
    return v;
  }
  std::optional<std::string> maybe() {
    const std::uint8_t flag = u8();
    if (flag > 1) ok = false;
    if (flag != 1) return std::nullopt;
    return text();
  }
  std::string folded(const std::string& source) {
    const std::uint8_t flag = u8();
    if (flag > 1) ok = false;
    return flag == 1 ? text() : source;
  }
};

enum : std::uint8_t { kReadable = 1, kDiscarded = 2, kDatedTitle = 4, kRunsHere = 8 };

void write_recorded_guide(RecordWriter& w, const CachedGuide& guide) {
  const ListedGuide& row = guide.row;
  w.text(row.id);
  w.u64(guide.stamp.device);
  w.u64(guide.stamp.inode);
  w.u64(static_cast<std::uint64_t>(guide.stamp.size));
  w.u64(static_cast<std::uint64_t>(guide.stamp.modified_ns));
  w.u64(static_cast<std::uint64_t>(guide.stamp.changed_ns));
  w.u8((guide.readable ? kReadable : 0) | (guide.discarded ? kDiscarded : 0) | (guide.dated_title ? kDatedTitle : 0) |
       (row.runsHere ? kRunsHere : 0));
  w.u64(row.savedAt);
  if (!guide.readable) return;
  if (!guide.dated_title) w.text(row.title);
  w.folded(row.title, guide.folded_title);
  w.u64(row.steps);
  w.u64(row.startedAt);
  w.maybe(guide.cover_frame);
  w.maybe(row.collection);
  w.u8(row.translation ? 1 : 0);
  if (row.translation) {
    w.text(row.translation->language);
    w.text(row.translation->from);
  }
  w.u64(guide.step_count);
  w.text(guide.step_texts);
}

std::optional<CachedGuide> read_recorded_guide(RecordReader& r) {
  CachedGuide guide;
  ListedGuide& row = guide.row;
  row.id = r.text();
  guide.stamp.device = r.u64();
  guide.stamp.inode = r.u64();
  guide.stamp.size = r.i64();
  guide.stamp.modified_ns = r.i64();
  guide.stamp.changed_ns = r.i64();
  const std::uint8_t flags = r.u8();
  guide.readable = flags & kReadable;
  guide.discarded = flags & kDiscarded;
  guide.dated_title = flags & kDatedTitle;
  row.runsHere = flags & kRunsHere;
  row.savedAt = r.u64();
  row.unreadable = !guide.readable && !guide.discarded;
  if (!r.ok || !is_id(row.id) || (flags & ~0x0F) != 0) return std::nullopt;
  if (!guide.readable) return guide;
  if (!guide.dated_title) row.title = r.text();
  const bool folded_title = r.u8() == 1;
  std::string folded = folded_title ? r.text() : std::string();
  row.steps = r.u64();
  row.startedAt = r.u64();
  if (guide.dated_title) {
    row.title = default_recording_title(row.startedAt);
    folded = text::full_lower_case(row.title);
  } else if (!folded_title) {
    folded = row.title;
  }
  guide.folded_title = std::move(folded);
  guide.cover_frame = r.maybe();
  row.collection = r.maybe();
  if (r.u8() == 1) {
    std::string language = r.text();
    std::string from = r.text();
    row.translation = manifest::Translated{std::move(language), std::move(from)};
  }
  guide.step_count = r.u64();
  guide.step_texts = r.text();
  if (!r.ok) return std::nullopt;
  StepTextsCursor steps{guide.step_texts};
  StepTextsView step;
  std::uint64_t counted = 0;
  while (steps.next(step)) ++counted;
  if (steps.bad || counted != guide.step_count) return std::nullopt;
  return guide;
}

std::string record_header(const std::filesystem::path& library) {
  RecordWriter w;
  w.out.append(kRecordMagic);
  w.u64(kRecordVersion);
  w.text(library.native());
  // Whether a guide runs here was judged against this system.
  w.text(running_system());
  return w.out;
}

// The guides of the store's record, or none when there is no record for
// it or it cannot be trusted as a whole.
std::vector<std::shared_ptr<const CachedGuide>> read_listing_record(const std::filesystem::path& library) {
  std::vector<std::shared_ptr<const CachedGuide>> out;
  const auto path = record_path_of(library);
  if (!path) return out;
  std::string bytes;
  {
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return out;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
      ::close(fd);
      return out;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    while (have < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (have != bytes.size()) return out;
  }
  const std::string header = record_header(library);
  if (bytes.size() < header.size() + 16 || std::string_view(bytes).substr(0, header.size()) != header) return out;
  const std::string_view body(bytes.data(), bytes.size() - 8);
  std::uint64_t sum = 0;
  std::memcpy(&sum, bytes.data() + body.size(), 8);
  if (sum != record_checksum(body)) return out;
  RecordReader r{body.substr(header.size())};
  const std::uint64_t count = r.u64();
  if (count > r.in.size() / 50) return out;
  out.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    auto guide = read_recorded_guide(r);
    if (!guide) return {};
    out.push_back(std::make_shared<const CachedGuide>(std::move(*guide)));
  }
  if (!r.in.empty()) return {};
  return out;
}

RecordWrites& record_writes() {
  static auto* writes = new RecordWrites();
  return *writes;
}

void write_listing_record_now(std::string header, const std::filesystem::path& path,
                              const std::vector<std::shared_ptr<const CachedGuide>>& guides) {
  RecordWriter w;
  w.out = std::move(header);
  std::size_t size = w.out.size() + 16;
  for (const auto& guide : guides) size += guide->step_texts.size() + guide->row.title.size() + 256;
  w.out.reserve(size);
  w.u64(guides.size());
  for (const auto& guide : guides) write_recorded_guide(w, *guide);
  w.u64(record_checksum(w.out));
  write_private_file(path, w.out);
}

// The small covers kept for the store's guides whose folders are gone:
// the store's folder names are `ids`, sorted.
void prune_kept_covers(const std::filesystem::path& records, const std::string& hash,
                       const std::vector<std::string>& ids) {
  const auto covers = records / kCoversFolder;
  DIR* dir = ::opendir(covers.c_str());
  if (!dir) return;
  const std::string prefix = hash + "-";
  constexpr std::string_view kSuffix = ".webp";
  std::vector<std::string> gone;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix) || !name.ends_with(kSuffix)) continue;
    const std::string_view id = name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
    if (!std::binary_search(ids.begin(), ids.end(), id, std::less<>())) gone.emplace_back(name);
  }
  ::closedir(dir);
  for (const auto& name : gone) ::unlink((covers / name).c_str());
}

void write_listing_record(const std::filesystem::path& library,
                          std::vector<std::shared_ptr<const CachedGuide>> guides, std::vector<std::string> ids) {
  const auto path = record_path_of(library);
  if (!path) return;
  auto& writes = record_writes();
  std::uint64_t mine = 0;
  {
    std::lock_guard lock(writes.mutex);
    mine = ++writes.next;
    writes.latest[path->native()] = mine;
    ++writes.running;
  }
  auto write = [header = record_header(library), hash = store_hash(library), path = *path, guides = std::move(guides),
                ids = std::move(ids), mine]() mutable {
    auto& writes = record_writes();
    {
      std::lock_guard one_at_a_time(writes.write_mutex);
      bool latest = false;
      {
        std::lock_guard lock(writes.mutex);
        latest = writes.latest[path.native()] == mine;
      }
      if (latest) {
        try {
          write_listing_record_now(std::move(header), path, guides);
          prune_kept_covers(path.parent_path(), hash, ids);
        } catch (...) {
          // A record not written is read again from the manifests.
        }
      }
    }
    std::lock_guard lock(writes.mutex);
    if (--writes.running == 0) writes.idle.notify_all();
  };
  try {
    std::thread(std::move(write)).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(writes.mutex);
    if (--writes.running == 0) writes.idle.notify_all();
  }
}

}  // namespace recorder::storage::listing_record
