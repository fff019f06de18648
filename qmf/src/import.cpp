#include "qmf/import.hpp"

#include "json/build.hpp"
#include "qmf/names.hpp"

namespace qmf {
namespace {

constexpr std::string_view kRefusalNames[] = {"unreadable",     "newer",    "notAGuideFile", "noGuides",
                                              "nothingWaiting", "notFiled"};

// The scalar value starting at `i` and its length in bytes; a byte that
// starts no well-formed sequence is one U+FFFD.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return {c, 1};
  std::size_t extra = 0;
  char32_t value = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    value = c & 0x0F;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    value = c & 0x07;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return {0xFFFD, 1};
  }
  for (std::size_t n = 1; n <= extra; ++n) {
    if (i + n >= text.size()) return {0xFFFD, 1};
    const auto next = static_cast<unsigned char>(text[i + n]);
    if (next < low || next > high) return {0xFFFD, 1};
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (next & 0x3F);
  }
  return {value, extra + 1};
}

bool unfit_for_file_name(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

}  // namespace

std::string_view name_of(ImportRefusal refusal) { return kRefusalNames[static_cast<std::size_t>(refusal)]; }

std::variant<ImportView, ImportRefusal> import_view(const CreatedBy& createdBy, std::vector<ImportGuide> guides) {
  if (guides.empty()) return ImportRefusal::noGuides;
  return ImportView{createdBy.app, createdBy.version, createdBy.system, std::move(guides)};
}

json::Ordered write_import_refusal(ImportRefusal refusal) { return std::string(name_of(refusal)); }

json::Ordered write_import_guide(const ImportGuide& guide) {
  json::Ordered object = json::Ordered::object();
  object["title"] = guide.title;
  object["steps"] = guide.steps;
  object["collection"] = json::or_null<json::Ordered>(guide.collection);
  object["inLibraries"] = guide.inLibraries;
  return object;
}

json::Ordered write_import_view(const ImportView& view) {
  json::Ordered object = json::Ordered::object();
  object["app"] = view.app;
  object["version"] = view.version;
  object["system"] = view.system;
  object["guides"] = json::list_of<json::Ordered>(view.guides, write_import_guide);
  return object;
}

std::vector<ImportGuide> summarise_import_guides(const std::vector<ConvertedGuide>& guides,
                                                 const std::vector<LibraryFolder>& libraries,
                                                 const GuideFolderProbe& probe) {
  std::vector<ImportGuide> out;
  out.reserve(guides.size());
  for (const auto& guide : guides) {
    ImportGuide summary{guide.title, guide.steps, guide.collection, {}};
    // An id of any other shape could name a path outside the store folder.
    if (guide.id && is_guide_id(*guide.id)) {
      for (const auto& library : libraries) {
        if (probe(library.folder, *guide.id)) summary.inLibraries.push_back(library.kind);
      }
    }
    out.push_back(std::move(summary));
  }
  return out;
}

std::string sanitize_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto [c, length] = decode_at(text, i);
    if (unfit_for_file_name(c)) {
      out += ' ';
    } else if (c == 0xFFFD && length == 1 && static_cast<unsigned char>(text[i]) >= 0x80) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

void push_step_frames(const Step& step, const MediaEntries& media, std::vector<std::optional<std::string>>& out) {
  if (!step.media) {
    out.emplace_back();
    return;
  }
  const auto found = media.find(step.media->file);
  if (found == media.end()) {
    out.emplace_back();
  } else {
    out.emplace_back(found->second);
  }
}

std::vector<std::optional<std::string>> collect_step_frames(const GuideDoc& doc, const MediaEntries& media) {
  std::vector<std::optional<std::string>> out;
  out.reserve(doc.guide.steps.size());
  for (const auto& step : doc.guide.steps) push_step_frames(step, media, out);
  return out;
}

}  // namespace qmf
