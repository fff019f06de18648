// Writing and reading a guide file of about 300 pictures of 150 KB, in
// memory and on disk.

#include <benchmark/benchmark.h>

#include "qmf/file.hpp"
#include "support/fixtures.hpp"
#include "testkit/temp_folder.hpp"

namespace {

const std::vector<qmf::FileGuide>& guides() {
  static const std::vector<qmf::FileGuide> made = [] {
    std::vector<qmf::FileGuide> list;
    int picture = 0;
    for (int g = 0; g < 3; ++g) {
      qmf::FileGuide guide;
      guide.doc = qmftest::base_doc(qmftest::guide_id(g + 1), 100, true);
      for (int s = 0; s < 100; ++s) {
        std::string tail(150000, '\0');
        for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<char>((i * 131 + picture * 7) >> 3);
        guide.frames.push_back(qmftest::tiny_webp(4, 3, tail));
        ++picture;
      }
      list.push_back(std::move(guide));
    }
    return list;
  }();
  return made;
}

void WriteToMemory(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = qmf::write_qmf_bytes(guides(), qmftest::creator(), qmftest::fixed_now());
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(WriteToMemory)->Unit(benchmark::kMillisecond);

void ReadFromMemory(benchmark::State& state) {
  const std::string bytes = *qmf::write_qmf_bytes(guides(), qmftest::creator(), qmftest::fixed_now());
  for (auto _ : state) {
    auto contents = qmf::read_qmf_from_bytes(bytes);
    if (!contents) state.SkipWithError("the file was refused");
    benchmark::DoNotOptimize(contents);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(ReadFromMemory)->Unit(benchmark::kMillisecond);

void WriteAndReadOnDisk(benchmark::State& state) {
  testkit::TempFolder folder;
  const auto target = folder.path() / "bench.qmf";
  for (auto _ : state) {
    if (qmf::write_qmf_file(target, guides(), qmftest::creator(), qmftest::fixed_now())) {
      state.SkipWithError("the write failed");
    }
    auto contents = qmf::read_qmf_from_file(target);
    if (!contents) state.SkipWithError("the file was refused");
    benchmark::DoNotOptimize(contents);
  }
}
BENCHMARK(WriteAndReadOnDisk)->Unit(benchmark::kMillisecond);

}  // namespace
