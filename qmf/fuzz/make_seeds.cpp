// Writes the fuzz corpus's seeds into the folder given: files the writer
// makes, and damaged variants of them from the test builder.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "qmf/file.hpp"
#include "support/fixtures.hpp"
#include "support/zip_builder.hpp"

namespace {

void save(const std::filesystem::path& folder, const std::string& name, const std::string& bytes) {
  std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string written(const std::vector<qmf::FileGuide>& guides) {
  auto bytes = qmf::write_qmf_bytes(guides, qmftest::creator(), qmftest::fixed_now());
  if (!bytes) {
    std::fprintf(stderr, "the writer refused a seed: kind %d\n", static_cast<int>(bytes.error().kind));
    std::exit(1);
  }
  return *bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);

  const std::string shared = qmftest::webp_lossless(4, 3);
  std::vector<qmf::FileGuide> two{qmftest::base_file_guide(qmftest::guide_id(1), 2, shared),
                                  qmftest::base_file_guide(qmftest::guide_id(2), 3, shared)};
  two[1].cover = qmftest::webp_extended(20, 10);
  two[0].doc.guide.steps[0].media->annotations.push_back(qmf::Rectangle{"r", 1, 2, 3, 4, "box", qmf::RectangleVariant::outline});
  two[0].doc.guide.steps[1].media->annotations.push_back(qmf::Arrow{"a", 1, 2, 3, 4, "to"});
  two[0].doc.guide.steps[1].bodyRichtext = json::Value::parse(
      R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Hi"}]}]})");
  two[0].doc.guide.metadata = json::Value{{"source", "recording"}, {"n", 3}};
  save(folder, "two-guides.qmf", written(two));
  save(folder, "empty.qmf", written({}));
  save(folder, "no-entries.qmf", qmftest::ZipBuilder{}.build());
  save(folder, "one-guide.qmf", written({qmftest::base_file_guide(qmftest::guide_id(3), 1, qmftest::webp_lossy(4, 3))}));

  // Stored everywhere, so the fuzzer sees the JSON in the clear.
  qmftest::ZipBuilder b = qmftest::ZipBuilder::from_archive(written(two));
  for (auto& e : b.entries) e.deflate = false;
  save(folder, "stored.qmf", b.build());
  qmftest::ZipBuilder commented = b;
  commented.comment = "c";
  save(folder, "commented.qmf", commented.build());
  qmftest::ZipBuilder duplicated = b;
  duplicated.entries.push_back(duplicated.entries[3]);
  save(folder, "duplicate.qmf", duplicated.build());
  qmftest::ZipBuilder overlapping = b;
  overlapping.entries[5].local_offset = 0;
  save(folder, "overlap.qmf", overlapping.build());
  return 0;
}
