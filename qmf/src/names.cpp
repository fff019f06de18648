#include "qmf/names.hpp"

#include <openssl/evp.h>

#include <cerrno>

namespace qmf {
namespace {

bool is_lower_hex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool is_id_of(std::string_view text, const IdShape& shape) {
  if (text.size() != shape.lowercaseHexDigits) return false;
  for (char c : text) {
    if (!is_lower_hex(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string shaped_name(const Shaped& shape, std::string_view id) {
  std::string name;
  name.reserve(shape.prefix.size() + id.size() + shape.suffix.size());
  name += shape.prefix;
  name += id;
  name += shape.suffix;
  return name;
}

}  // namespace

IoKind io_kind_of_errno(int error) {
  switch (error) {
    case ENOENT:
      return IoKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return IoKind::PermissionDenied;
    case EEXIST:
      return IoKind::AlreadyExists;
    case EINVAL:
    case ENAMETOOLONG:
      return IoKind::InvalidInput;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return IoKind::StorageFull;
    case EISDIR:
      return IoKind::IsADirectory;
    case ENOTDIR:
      return IoKind::NotADirectory;
    case EINTR:
      return IoKind::Interrupted;
    default:
      return IoKind::Other;
  }
}

std::string qmf_entry_name(const EntryName& name) {
  const Entries& entries = qmf_contract().entries;
  switch (name.index()) {
    case 0:
      return entries.mimetype.name;
    case 1:
      return entries.envelope.name;
    case 2:
      return shaped_name(entries.guide, std::get<GuideEntry>(name).guideId);
    case 3:
      return shaped_name(entries.media, std::get<MediaEntry>(name).sha256);
    default:
      return shaped_name(entries.cover, std::get<CoverEntry>(name).guideId);
  }
}

std::string media_entry_name(std::string_view sha256) {
  return shaped_name(qmf_contract().entries.media, sha256);
}

std::optional<std::string> match_entry_shape(std::string_view name, const Shaped& shape) {
  const std::size_t p = shape.prefix.size();
  const std::size_t s = shape.suffix.size();
  if (name.size() < p || name.substr(0, p) != shape.prefix) return std::nullopt;
  if (name.size() - p < s || name.substr(name.size() - s) != shape.suffix) return std::nullopt;
  const std::string_view middle = name.substr(p, name.size() - p - s);
  if (!is_id_of(middle, qmf_contract().ids.of(shape.id))) return std::nullopt;
  return std::string(middle);
}

std::variant<EntryName, EntryNameRefusal> parse_entry_name(std::string_view raw) {
  if (raw.empty()) return EntryNameRefusal::NotPrintableAscii;
  for (char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) return EntryNameRefusal::NotPrintableAscii;
  }
  if (raw.find('\\') != std::string_view::npos) return EntryNameRefusal::Backslash;
  if (raw[0] == '/') return EntryNameRefusal::AbsolutePath;
  if (raw.size() >= 2 && ((raw[0] >= 'a' && raw[0] <= 'z') || (raw[0] >= 'A' && raw[0] <= 'Z')) &&
      raw[1] == ':') {
    return EntryNameRefusal::DriveLetter;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = raw.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? raw.size() : slash;
    if (raw.substr(start, end - start) == "..") return EntryNameRefusal::ParentSegment;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  const Entries& entries = qmf_contract().entries;
  if (raw == entries.mimetype.name) return EntryName{MimetypeEntry{}};
  if (raw == entries.envelope.name) return EntryName{EnvelopeEntry{}};
  if (auto id = match_entry_shape(raw, entries.guide)) return EntryName{GuideEntry{std::move(*id)}};
  if (auto id = match_entry_shape(raw, entries.media)) return EntryName{MediaEntry{std::move(*id)}};
  if (auto id = match_entry_shape(raw, entries.cover)) return EntryName{CoverEntry{std::move(*id)}};
  return EntryNameRefusal::UnknownShape;
}

bool is_guide_id(std::string_view text) { return is_id_of(text, qmf_contract().ids.guideId); }
bool is_sha256_hex(std::string_view text) { return is_id_of(text, qmf_contract().ids.sha256); }

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Only an allocation failure inside OpenSSL could make this fail.
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

void record_file_entry(std::map<std::string, FileEntry>& files, const std::string& name, std::string_view bytes) {
  files.insert_or_assign(name, FileEntry{sha256_hex(bytes), bytes.size()});
}

}  // namespace qmf

namespace qmf {

std::ostream& operator<<(std::ostream& out, const QmfError& error) {
  out << "QmfError{kind " << static_cast<int>(error.kind);
  if (error.position) out << ", position " << *error.position;
  if (error.step) out << ", step " << *error.step;
  switch (error.detail.index()) {
    case 1:
      out << ", io " << static_cast<int>(std::get<IoKind>(error.detail));
      break;
    case 2:
      out << ", name " << static_cast<int>(std::get<EntryNameRefusal>(error.detail));
      break;
    case 3:
      out << ", webp " << static_cast<int>(std::get<WebpRefusal>(error.detail));
      break;
    case 4: {
      const auto& fault = std::get<GuideFault>(error.detail);
      out << ", guide fault " << static_cast<int>(fault.kind);
      if (fault.kind == GuideFaultKind::StepRefused) {
        out << " (step fault " << static_cast<int>(fault.step) << " at " << fault.stepIndex << ")";
      }
      break;
    }
    default:
      break;
  }
  return out << "}";
}

}  // namespace qmf
