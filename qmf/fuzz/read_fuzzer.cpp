// Feeds arbitrary bytes to the guide-file reader, from memory and from a
// file: both entry points must give the same refusal, or the same contents.
// A small file that is accepted must also be written again by the writer and
// read back to the same contents.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qmf/file.hpp"

namespace {

// Above this many bytes of entries the write-and-read-back is left out: it
// runs the same paths as on a small file, and on a guide document of tens of
// megabytes it cost seconds per input under the sanitizers.
constexpr std::uint64_t kRoundTripBytes = 256 * 1024;

[[noreturn]] void oracle_broken() { std::abort(); }

qmf::QmfContents read_or_stop(std::string_view bytes) {
  auto contents = qmf::read_qmf_from_bytes(bytes);
  if (!contents) oracle_broken();
  return std::move(contents).value();
}

bool same_contents(const qmf::QmfContents& a, const qmf::QmfContents& b) {
  return a.envelope == b.envelope && a.guides == b.guides && a.media == b.media && a.covers == b.covers;
}

// A file in memory that holds the current input, reopened by its path so the
// file reader gets a descriptor of its own, as from disk.
std::string input_file(std::string_view bytes) {
  static const int fd = ::memfd_create("qmf-fuzz-input", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) oracle_broken();
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (put <= 0) oracle_broken();
    done += static_cast<std::size_t>(put);
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

void check_round_trip(const qmf::QmfContents& contents) {
  std::vector<qmf::FileGuide> guides;
  for (const auto& doc : contents.guides) {
    qmf::FileGuide guide;
    guide.doc = doc;
    for (const auto& step : doc.guide.steps) {
      if (!step.media) {
        guide.frames.emplace_back();
        continue;
      }
      const std::string* picture = qmf::media_bytes(contents, *step.media);
      if (!picture) oracle_broken();
      guide.frames.emplace_back(*picture);
    }
    if (auto cover = contents.covers.find(doc.guide.id); cover != contents.covers.end()) guide.cover = cover->second;
    guides.push_back(std::move(guide));
  }
  auto again = qmf::write_qmf_bytes(guides, contents.envelope.createdBy, std::chrono::system_clock::time_point{});
  if (!again) oracle_broken();
  const qmf::QmfContents back = read_or_stop(*again);
  if (back.guides != contents.guides || back.media != contents.media || back.covers != contents.covers ||
      back.envelope.guides != contents.envelope.guides || back.envelope.createdBy != contents.envelope.createdBy) {
    oracle_broken();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto contents = qmf::read_qmf_from_bytes(bytes);
  const auto from_file = qmf::read_qmf_from_file(input_file(bytes));
  if (contents.ok() != from_file.ok()) oracle_broken();
  if (!contents) {
    if (!(contents.error() == from_file.error())) oracle_broken();
    return 0;
  }
  if (!same_contents(*contents, *from_file)) oracle_broken();

  std::uint64_t listed = 0;
  for (const auto& [name, entry] : contents->envelope.files) listed += entry.bytes;
  if (listed <= kRoundTripBytes) check_round_trip(*contents);
  return 0;
}
