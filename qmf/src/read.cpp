#include <fcntl.h>

#include <cerrno>
#include <limits>
#include <set>

#include "qmf/checks.hpp"
#include "qmf/contract.hpp"
#include "qmf/file.hpp"
#include "qmf/names.hpp"
#include "zip_read.hpp"

namespace qmf {
namespace {

using detail::ByteSource;
using detail::CentralEntry;
using detail::EndRecord;
using K = QmfErrorKind;

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax64 - b ? kMax64 : a + b; }
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return (a != 0 && b > kMax64 / a) ? kMax64 : a * b;
}

struct Entry {
  std::uint64_t position = 0;
  EntryName name;
  std::string text;  // the name as rendered again from `name`
  std::uint64_t size = 0;
};

bool is_listed_kind(const EntryName& name) {
  return std::holds_alternative<GuideEntry>(name) || std::holds_alternative<MediaEntry>(name) ||
         std::holds_alternative<CoverEntry>(name);
}

class Reader {
 public:
  explicit Reader(ByteSource& source) : source_(source) {}

  QmfResult<QmfContents> run();

 private:
  QmfStatus read_directory();
  QmfStatus check_sizes();
  QmfStatus check_ratios();
  QmfStatus check_overlaps();
  QmfStatus check_mimetype_entry();
  QmfStatus read_qmf_envelope_entry();
  QmfStatus check_listed_files();
  QmfStatus read_listed_entries();
  QmfStatus read_listed_guide_docs();
  QmfStatus check_step_media();
  QmfStatus read_entry_bytes(std::uint64_t position, std::string& out);

  ByteSource& source_;
  EndRecord end_;
  std::vector<CentralEntry> central_;
  std::vector<Entry> entries_;
  Envelope envelope_;
  std::map<std::string, std::string> guide_json_;
  std::vector<GuideDoc> docs_;
  std::map<std::string, std::string> media_;
  std::map<std::string, std::string> covers_;
};

QmfStatus Reader::read_entry_bytes(std::uint64_t position, std::string& out) {
  switch (detail::read_entry_data(source_, end_, central_[position], out)) {
    case detail::EntryRead::ok:
      return std::nullopt;
    case detail::EntryRead::unreadable:
      return QmfError::at(K::EntryUnreadable, position);
    case detail::EntryRead::size_mismatch:
      break;
  }
  return QmfError::at(K::SizeMismatch, position);
}

QmfStatus Reader::read_directory() {
  auto end = detail::read_end_record(source_);
  if (auto* error = std::get_if<QmfError>(&end)) return *error;
  end_ = std::get<EndRecord>(end);

  // The count is judged before a single directory record is parsed.
  if (end_.count > qmf_contract().caps.entries) return QmfError::of(K::TooManyEntries);

  if (auto failure = source_.rewind()) return QmfError::io(*failure);
  auto central = detail::read_central_directory(source_, end_);
  if (!central) return QmfError::of(K::Zip);
  central_ = std::move(*central);

  // Duplicate names are refused before any name is judged, whichever of the
  // two a zip library would have kept.
  std::set<std::string_view> names;
  for (const auto& entry : central_) names.insert(entry.name);
  if (names.size() != central_.size()) return QmfError::of(K::DuplicateEntryName);

  entries_.reserve(central_.size());
  for (std::uint64_t i = 0; i < central_.size(); ++i) {
    if (!detail::locate_local_header(source_, end_, central_[i])) return QmfError::of(K::Zip);
    auto parsed = parse_entry_name(central_[i].name);
    if (auto* refusal = std::get_if<EntryNameRefusal>(&parsed)) {
      return QmfError{K::BadEntryName, i, std::nullopt, *refusal};
    }
    Entry entry;
    entry.position = i;
    entry.name = std::move(std::get<EntryName>(parsed));
    entry.text = qmf_entry_name(entry.name);
    entry.size = central_[i].size;
    entries_.push_back(std::move(entry));
  }
  return std::nullopt;
}

QmfStatus Reader::check_sizes() {
  const Caps& caps = qmf_contract().caps;
  std::uint64_t total = 0;
  for (const auto& entry : entries_) {
    total = saturating_add(total, entry.size);
    if (std::holds_alternative<EnvelopeEntry>(entry.name) && entry.size > caps.envelopeBytes) {
      return QmfError::at(K::EntryTooLarge, entry.position);
    }
    if (std::holds_alternative<GuideEntry>(entry.name) && entry.size > caps.guideJsonBytes) {
      return QmfError::at(K::EntryTooLarge, entry.position);
    }
  }
  if (total > caps.totalBytes) return QmfError::of(K::TooLarge);
  return std::nullopt;
}

QmfStatus Reader::check_ratios() {
  const std::uint64_t ratio = qmf_contract().caps.compressionRatio;
  for (std::uint64_t i = 0; i < central_.size(); ++i) {
    const CentralEntry& c = central_[i];
    if (saturating_mul(c.compressed, ratio) < c.size) return QmfError::at(K::TooCompressed, i);
    if ((c.flags & 0x0001) != 0) return QmfError::at(K::Encrypted, i);
    const bool stored = c.method == 0 && c.compressed == c.size;
    if (!stored && c.method != 8) return QmfError::at(K::BadMethod, i);
  }
  return std::nullopt;
}

QmfStatus Reader::check_overlaps() {
  // Earlier ranges are disjoint, so the one starting last at or before a new
  // range's end is the only one that can reach into it.
  std::map<std::uint64_t, std::uint64_t> ranges;
  for (const CentralEntry& c : central_) {
    if (c.compressed == 0) continue;
    if (c.data_start > kMax64 - c.compressed) return QmfError::of(K::Zip);
    const std::uint64_t start = c.data_start;
    const std::uint64_t end = start + c.compressed;
    auto after = ranges.upper_bound(end);
    if (after != ranges.begin()) {
      auto before = std::prev(after);
      if (before->second >= start) return QmfError::of(K::OverlappingData);
    }
    ranges.emplace(start, end);
  }
  return std::nullopt;
}

QmfStatus Reader::check_mimetype_entry() {
  const Contract& contract = qmf_contract();
  if (entries_.empty() || !std::holds_alternative<MimetypeEntry>(entries_[0].name)) {
    return QmfError::of(K::MimetypeNotFirst);
  }
  const CentralEntry& c = central_[0];
  if (c.local_offset != 0) return QmfError::of(K::MimetypeNotFirst);
  if (c.method != 0) return QmfError::of(K::MimetypeCompressed);
  if (c.size != contract.mimetype.size()) return QmfError::of(K::BadMimetype);
  std::string bytes;
  if (auto failure = read_entry_bytes(0, bytes)) return failure;
  if (bytes != contract.mimetype) return QmfError::of(K::BadMimetype);
  return std::nullopt;
}

QmfStatus Reader::read_qmf_envelope_entry() {
  const Contract& contract = qmf_contract();
  const Entry* found = nullptr;
  for (const auto& entry : entries_) {
    if (std::holds_alternative<EnvelopeEntry>(entry.name)) {
      found = &entry;
      break;
    }
  }
  if (!found) return QmfError::of(K::NoEnvelope);
  std::string bytes;
  if (auto failure = read_entry_bytes(found->position, bytes)) return failure;

  auto probe = read_qmf_versioned(bytes);
  if (!probe) return QmfError::of(K::BadEnvelope);
  if (!probe->format || *probe->format != contract.format) return QmfError::of(K::WrongFormat);
  if (!probe->formatVersion) return QmfError::of(K::WrongFormat);
  if (*probe->formatVersion > contract.formatVersion) return QmfError::of(K::NewerVersion);
  if (*probe->formatVersion == 0) return QmfError::of(K::WrongFormat);

  auto envelope = read_qmf_envelope(bytes);
  if (!envelope) return QmfError::of(K::BadEnvelope);
  if (!is_utc_timestamp(envelope->createdAt)) return QmfError::of(K::BadEnvelope);
  if (!created_by_within_caps(envelope->createdBy)) return QmfError::of(K::BadEnvelope);
  if (envelope->guides.size() > contract.caps.guides) return QmfError::of(K::BadGuideList);
  if (!check_envelope_guide_ids(envelope->guides)) return QmfError::of(K::BadGuideList);
  for (const auto& [name, entry] : envelope->files) {
    auto parsed = parse_entry_name(name);
    if (!std::holds_alternative<EntryName>(parsed) || !is_listed_kind(std::get<EntryName>(parsed)) ||
        !is_sha256_hex(entry.sha256)) {
      return QmfError::of(K::BadEnvelope);
    }
  }
  envelope_ = std::move(*envelope);
  return std::nullopt;
}

QmfStatus Reader::check_listed_files() {
  const auto& files = envelope_.files;
  std::set<std::string_view> present;
  std::set<std::string_view> guide_ids;
  for (const auto& entry : entries_) {
    if (!is_listed_kind(entry.name)) continue;
    const auto listed = files.find(entry.text);
    if (listed == files.end()) return QmfError::at(K::UnlistedEntry, entry.position);
    if (listed->second.bytes != entry.size) return QmfError::at(K::SizeMismatch, entry.position);
    // A picture's bytes are tied to the digest in its name too, so that no
    // file can pass off bytes under another picture's content address.
    if (const auto* media = std::get_if<MediaEntry>(&entry.name); media && listed->second.sha256 != media->sha256) {
      return QmfError::at(K::DigestMismatch, entry.position);
    }
    present.insert(entry.text);
    if (const auto* guide = std::get_if<GuideEntry>(&entry.name)) guide_ids.insert(guide->guideId);
  }
  for (const auto& [name, entry] : files) {
    if (!present.contains(name)) return QmfError::of(K::MissingEntry);
  }
  const std::set<std::string_view> listed_ids(envelope_.guides.begin(), envelope_.guides.end());
  if (listed_ids != guide_ids) return QmfError::of(K::BadGuideList);
  for (const auto& entry : entries_) {
    if (const auto* cover = std::get_if<CoverEntry>(&entry.name); cover && !listed_ids.contains(cover->guideId)) {
      return QmfError::at(K::OrphanEntry, entry.position);
    }
  }
  return std::nullopt;
}

QmfStatus Reader::read_listed_entries() {
  for (const auto& entry : entries_) {
    if (!is_listed_kind(entry.name)) continue;
    std::string bytes;
    if (auto failure = read_entry_bytes(entry.position, bytes)) return failure;
    if (sha256_hex(bytes) != envelope_.files.at(entry.text).sha256) {
      return QmfError::at(K::DigestMismatch, entry.position);
    }
    if (const auto* guide = std::get_if<GuideEntry>(&entry.name)) {
      guide_json_.emplace(guide->guideId, std::move(bytes));
    } else if (std::holds_alternative<MediaEntry>(entry.name)) {
      media_.emplace(entry.text, std::move(bytes));
    } else {
      covers_.emplace(std::get<CoverEntry>(entry.name).guideId, std::move(bytes));
    }
  }
  return std::nullopt;
}

// A guide document, or the fault that refuses it; NewerVersion stands apart.
std::variant<GuideDoc, GuideFault, QmfErrorKind> read_guide_json(const std::string& id, const std::string& bytes) {
  const Contract& contract = qmf_contract();
  auto probe = read_qmf_versioned(bytes);
  if (!probe) return GuideFault::of(GuideFaultKind::UnreadableGuideDoc);
  if (!probe->schemaVersion) return GuideFault::of(GuideFaultKind::WrongSchemaVersion);
  if (*probe->schemaVersion > contract.schemaVersion) return K::NewerVersion;
  if (*probe->schemaVersion < contract.schemaVersion) return GuideFault::of(GuideFaultKind::WrongSchemaVersion);
  auto doc = read_guide_doc(bytes);
  if (!doc) return GuideFault::of(GuideFaultKind::UnreadableGuideDoc);
  if (doc->guide.id != id) return GuideFault::of(GuideFaultKind::BadGuideId);
  if (auto fault = check_guide_doc(*doc)) return *fault;
  return std::move(*doc);
}

QmfStatus Reader::read_listed_guide_docs() {
  docs_.reserve(envelope_.guides.size());
  for (std::uint64_t g = 0; g < envelope_.guides.size(); ++g) {
    const std::string& id = envelope_.guides[g];
    auto doc = read_guide_json(id, guide_json_.at(id));
    if (auto* fault = std::get_if<GuideFault>(&doc)) return QmfError::bad_guide(g, *fault);
    if (std::holds_alternative<QmfErrorKind>(doc)) return QmfError::at(K::NewerVersion, g);
    docs_.push_back(std::move(std::get<GuideDoc>(doc)));
    guide_json_.erase(id);
  }
  return std::nullopt;
}

QmfStatus Reader::check_step_media() {
  for (std::uint64_t g = 0; g < docs_.size(); ++g) {
    const auto& steps = docs_[g].guide.steps;
    for (std::uint64_t s = 0; s < steps.size(); ++s) {
      if (steps[s].media && !media_.contains(steps[s].media->file)) {
        return QmfError::bad_guide(g, GuideFault::step_refused(StepFault::MediaMissing, s));
      }
    }
  }
  std::map<std::string_view, FrameSize> sizes;
  for (const auto& entry : entries_) {
    const std::string* bytes = nullptr;
    if (std::holds_alternative<MediaEntry>(entry.name)) {
      bytes = &media_.at(entry.text);
    } else if (const auto* cover = std::get_if<CoverEntry>(&entry.name)) {
      bytes = &covers_.at(cover->guideId);
    } else {
      continue;
    }
    auto size = read_webp_size(*bytes);
    if (auto* refusal = std::get_if<WebpRefusal>(&size)) {
      return QmfError{K::BadImage, entry.position, std::nullopt, *refusal};
    }
    sizes.emplace(entry.text, std::get<FrameSize>(size));
  }
  std::set<std::string_view> shown;
  for (std::uint64_t g = 0; g < docs_.size(); ++g) {
    const auto& steps = docs_[g].guide.steps;
    for (std::uint64_t s = 0; s < steps.size(); ++s) {
      if (!steps[s].media) continue;
      const Media& media = *steps[s].media;
      const FrameSize& size = sizes.at(media.file);
      if (size.width != media.width || size.height != media.height) {
        return QmfError::bad_guide(g, GuideFault::step_refused(StepFault::MediaSizeDiffers, s));
      }
      shown.insert(media.file);
    }
  }
  for (const auto& entry : entries_) {
    if (std::holds_alternative<MediaEntry>(entry.name) && !shown.contains(entry.text)) {
      return QmfError::at(K::OrphanEntry, entry.position);
    }
  }
  return std::nullopt;
}

QmfResult<QmfContents> Reader::run() {
  if (auto e = read_directory()) return *e;
  if (auto e = check_sizes()) return *e;
  if (auto e = check_ratios()) return *e;
  if (auto e = check_overlaps()) return *e;
  if (auto e = check_mimetype_entry()) return *e;
  if (auto e = read_qmf_envelope_entry()) return *e;
  if (auto e = check_listed_files()) return *e;
  if (auto e = read_listed_entries()) return *e;
  if (auto e = read_listed_guide_docs()) return *e;
  if (auto e = check_step_media()) return *e;
  return QmfContents{std::move(envelope_), std::move(docs_), std::move(media_), std::move(covers_)};
}

}  // namespace

QmfResult<QmfContents> read_qmf_from_bytes(std::string_view bytes) {
  detail::MemorySource source(bytes);
  return Reader(source).run();
}

QmfResult<QmfContents> read_qmf_from_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return QmfError::io(io_kind_of_errno(errno));
  detail::FileSource source(fd);  // closes the file on every way out
  return Reader(source).run();
}

const std::string* media_bytes(const QmfContents& contents, const Media& media) {
  const auto found = contents.media.find(media.file);
  return found == contents.media.end() ? nullptr : &found->second;
}

}  // namespace qmf
