// Feeds arbitrary bytes to the guide-file reader. A file it accepts must be
// written again by the writer and read back to the same contents.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qmf/file.hpp"

namespace {

[[noreturn]] void oracle_broken() { std::abort(); }

qmf::QmfContents read_or_stop(std::string_view bytes) {
  auto contents = qmf::read_qmf_from_bytes(bytes);
  if (!contents) oracle_broken();
  return std::move(contents).value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto contents = qmf::read_qmf_from_bytes(bytes);
  if (!contents) return 0;

  std::vector<qmf::FileGuide> guides;
  for (const auto& doc : contents->guides) {
    qmf::FileGuide guide;
    guide.doc = doc;
    for (const auto& step : doc.guide.steps) {
      if (!step.media) {
        guide.frames.emplace_back();
        continue;
      }
      const std::string* picture = qmf::media_bytes(*contents, *step.media);
      if (!picture) oracle_broken();
      guide.frames.emplace_back(*picture);
    }
    if (auto cover = contents->covers.find(doc.guide.id); cover != contents->covers.end()) guide.cover = cover->second;
    guides.push_back(std::move(guide));
  }
  auto again = qmf::write_qmf_bytes(guides, contents->envelope.createdBy, std::chrono::system_clock::time_point{});
  if (!again) oracle_broken();
  const qmf::QmfContents back = read_or_stop(*again);
  if (back.guides != contents->guides || back.media != contents->media || back.covers != contents->covers ||
      back.envelope.guides != contents->envelope.guides || back.envelope.createdBy != contents->envelope.createdBy) {
    oracle_broken();
  }
  return 0;
}
