// Masking one 1920 × 1080 frame on the click-to-step path, recognition left
// out (a scripted recogniser answers at once), and the blur on its own.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "recorder/masking/blur.hpp"
#include "recorder/masking/redact.hpp"
#include "recorder/masking/sample_register.hpp"
#include "recorder/records/tables/sample_font.hpp"

namespace {

using recorder::capture::Box;
using recorder::capture::CapturedFrame;
using recorder::capture::ocr::RecognizedLine;
namespace masking = recorder::masking;
namespace tables = recorder::tables;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

// 80 lines down two columns: prose and labels, a dozen of them holding an
// e-mail address, a phone number or an account, and a short key block.
std::vector<std::string> texts() {
  std::vector<std::string> out;
  const char* spans[] = {"Contact: maria.lopez@corp.example", "Phone +49 30 1234567", "IBAN DE89 3704 0044 0532 0130 00"};
  for (int i = 0; i < 77; ++i) {
    if (i % 6 == 3 && out.size() < 80) {
      out.emplace_back(spans[i % 3]);
    } else {
      out.push_back("Quarterly planning meeting notes and the open points, part " + std::to_string(i));
    }
  }
  out[60] = "-----BEGIN OPENSSH PRIVATE KEY-----";
  out[61] = "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW";
  out[62] = "-----END OPENSSH PRIVATE KEY-----";
  return out;
}

struct Scene {
  CapturedFrame frame;
  std::vector<RecognizedLine> lines;
};

// The texts drawn with the embedded face, 15 px, 26 px apart, so that the
// samples measure real ink.
Scene scene() {
  Scene s;
  s.frame.width = kWidth;
  s.frame.height = kHeight;
  s.frame.scale = 1;
  s.frame.pixels.assign(std::size_t{kWidth} * kHeight * 4, 246);
  auto raster = tables::GlyphRasteriser::open(*tables::sample_font(), 15);
  tables::SampleMask mask = tables::SampleMask::of_box(0, 0, kWidth, kHeight);
  const std::vector<std::string> all = texts();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const double x = i < 40 ? 40 : 980;
    const double top = 20 + 26.0 * static_cast<double>(i % 40);
    double pen = x;
    for (char c : all[i]) {
      double advance = 0;
      if (auto g = raster->render(static_cast<char32_t>(c), pen, top + 15, &advance)) tables::add_glyph_coverage(mask, *g);
      pen += advance;
    }
    RecognizedLine line;
    line.text = all[i];
    line.box = Box{x, top, pen - x, 19};
    line.tile = Box{0, 0, kWidth, kHeight};
    s.lines.push_back(std::move(line));
  }
  tables::paint_sample(s.frame.pixels, kWidth, kHeight, mask, tables::Rgb{246, 246, 246}, tables::Rgb{30, 30, 30});
  return s;
}

void BM_RedactFrame(benchmark::State& state) {
  const Scene s = scene();
  const recorder::capture::ocr::TextRecognizer scripted = [&](const recorder::capture::ocr::FrameView&,
                                                              const recorder::capture::ocr::LineScanner& scanner) {
    std::vector<RecognizedLine> out = s.lines;
    for (RecognizedLine& l : out) l.span_boxes.resize(scanner(l.text).size());
    return recorder::capture::ocr::OcrAnswer(std::move(out));
  };
  const std::vector<Box> secure{{600, 900, 240, 30}};
  std::size_t marks = 0;
  for (auto _ : state) {
    auto out = masking::redact_frame(s.frame, secure, 0, std::make_shared<masking::SampleRegister>(), scripted);
    if (!out.ok()) {
      state.SkipWithError("the frame was not masked");
      return;
    }
    marks = out->marks.size();
    benchmark::DoNotOptimize(out->frame.pixels.data());
  }
  state.counters["marks"] = static_cast<double>(marks);
}
BENCHMARK(BM_RedactFrame)->Unit(benchmark::kMillisecond);

void BM_BlurMarks(benchmark::State& state) {
  const double scale = static_cast<double>(state.range(0));
  const auto width = static_cast<std::uint32_t>(kWidth * scale);
  const auto height = static_cast<std::uint32_t>(kHeight * scale);
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 200);
  std::vector<recorder::records::Mark> marks;
  for (std::uint32_t i = 0; i < 20; ++i) {
    const auto at = static_cast<std::uint32_t>((40 + 50 * i) * scale);
    marks.push_back({recorder::records::MarkKind::email, at, at / 2, static_cast<std::uint32_t>(260 * scale),
                     static_cast<std::uint32_t>(24 * scale)});
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(masking::blur_marks(pixels, width, height, scale, marks));
  }
}
BENCHMARK(BM_BlurMarks)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
