#include "capture/ocr/engine/tesseract.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>
#include <oneapi/tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/memory.hpp"
#include "platform/program_end.hpp"

namespace recorder::capture::ocr::engine {
namespace {

// Tesseract's file-reader callback has no context of its own, so the
// traineddata it may be handed stands in this table; entries are the
// program's stored data and are only ever added, before a reader starts.
std::mutex g_stored_lock;
std::vector<StoredLanguage> g_stored;
std::atomic<std::size_t> g_handles_made{0};

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool read_stored(const char* filename, std::vector<char>* data) {
  const std::string_view name = filename;
  std::lock_guard lock(g_stored_lock);
  for (const StoredLanguage& language : g_stored) {
    const std::string file = std::string(language.code) + ".traineddata";
    if (name == file || ends_with(name, "/" + file)) {
      data->assign(language.bytes.begin(), language.bytes.end());
      // Tesseract keeps its own copy: the stored pages just read need not
      // stay the program's memory.
      (void)platform::let_go_of_file_pages(language.bytes.data(), language.bytes.size());
      return true;
    }
  }
  return false;
}

// The picture Tesseract reads: the crop sampled to 48 rows, as the ONNX
// reader sees it, inside a margin of the crop's own background, since its
// line finder wants clear ground round the ink.
constexpr std::uint32_t kMargin = 8;

struct EndApi {
  void operator()(tesseract::TessBaseAPI* api) const {
    api->End();
    delete api;
  }
};
using Api = std::unique_ptr<tesseract::TessBaseAPI, EndApi>;

// Tesseract splits every step of its line network over a team of OpenMP
// threads. Lines are read in parallel already, one a pool thread, so teams
// on top only crowd the same cores, their threads mostly spinning while
// they wait on each other (a line took four times as long on two cores).
// No active levels of parallelism for the calling thread (the setting is
// the thread's own) keeps each line on its thread. Looked up in whatever
// OpenMP runtime Tesseract was built with; without one there is nothing to
// do.
void read_lines_without_thread_teams() {
  using SetLevels = void (*)(int);
  static const auto set_levels = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set_levels != nullptr) set_levels(0);
}

class TesseractReader final : public CropReader {
 public:
  // Each thread's handle is made at its first line: a program that never
  // reads a line with Tesseract never starts it.
  explicit TesseractReader(std::string languages) : languages_(std::move(languages)) {}

  platform::Result<LineReading> read(const FrameView& frame, const Box& crop) const override {
    tesseract::TessBaseAPI* api = handle();
    if (api == nullptr) return platform::Error{"Tesseract could not start"};
    const std::uint32_t W = resized_width(crop.width, crop.height);
    const std::uint32_t n = std::min<std::uint32_t>(W, 1u << 16);
    const std::uint32_t width = n + 2 * kMargin, height = 48 + 2 * kMargin;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 0);
    std::vector<std::uint8_t> sampled(static_cast<std::size_t>(n) * 48 * 3, 0);
    sample_crop(frame, crop, n, [&](int plane, std::uint32_t i, std::uint32_t j, double value) {
      // Planes are blue, green, red; the picture is written red, green, blue.
      const long rounded = std::clamp(std::lround(value), 0L, 255L);
      sampled[(static_cast<std::size_t>(i) * n + j) * 3 + (2 - plane)] = static_cast<std::uint8_t>(rounded);
    });
    const std::array<std::uint8_t, 3> ground = outline_median(sampled, n);
    for (std::size_t at = 0; at < rgb.size(); at += 3) std::copy(ground.begin(), ground.end(), rgb.begin() + at);
    for (std::uint32_t i = 0; i < 48; ++i) {
      std::copy_n(sampled.begin() + static_cast<std::ptrdiff_t>(i) * n * 3, n * 3,
                  rgb.begin() + ((static_cast<std::ptrdiff_t>(i) + kMargin) * width + kMargin) * 3);
    }
    api->SetImage(rgb.data(), static_cast<int>(width), static_cast<int>(height), 3, static_cast<int>(width) * 3);
    api->SetSourceResolution(96);
    if (api->Recognize(nullptr) != 0) return platform::Error{"Tesseract could not read the line"};

    LineReading reading;
    float sum = 0;
    std::size_t counted = 0;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    bool first = true;
    std::uint64_t previous_end = 0;
    if (it) {
      do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        if (!text || *text.get() == '\0') continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom)) continue;
        // Back to columns of the resized crop, without the margin.
        auto column = [&](int x) {
          return static_cast<std::uint64_t>(std::clamp<int>(x - static_cast<int>(kMargin), 0, static_cast<int>(n)));
        };
        const std::uint64_t start = column(left);
        const std::uint64_t end = std::max(column(right), start);
        if (!first && it->IsAtBeginningOf(tesseract::RIL_WORD)) {
          reading.chars.push_back({intern(" "), previous_end, std::max(previous_end, start)});
        }
        first = false;
        std::string_view kept = intern(text.get());
        reading.chars.push_back({kept, start, end});
        previous_end = end;
        if (non_blank(kept)) {
          const float sure = std::clamp(it->Confidence(tesseract::RIL_SYMBOL) / 100.0f, 0.0f, 1.0f);
          sum += sure;
          reading.lowest = std::min(reading.lowest, sure);
          ++counted;
        }
      } while (it->Next(tesseract::RIL_SYMBOL));
    }
    api->Clear();
    reading.confidence = counted == 0 ? 0.0f : sum / static_cast<float>(counted);
    if (counted == 0) reading.lowest = 0;
    reading.gap = reading_gap(reading.chars, n);
    return reading;
  }

 private:
  // The per-channel median of the sampled crop's outline.
  static std::array<std::uint8_t, 3> outline_median(const std::vector<std::uint8_t>& rgb, std::uint32_t n) {
    std::array<std::uint8_t, 3> out{255, 255, 255};
    for (int channel = 0; channel < 3; ++channel) {
      std::vector<std::uint8_t> values;
      auto take = [&](std::uint32_t i, std::uint32_t j) {
        values.push_back(rgb[(static_cast<std::size_t>(i) * n + j) * 3 + static_cast<std::size_t>(channel)]);
      };
      for (std::uint32_t j = 0; j < n; ++j) take(0, j), take(47, j);
      for (std::uint32_t i = 0; i < 48; ++i) take(i, 0), take(i, n - 1);
      std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
      out[static_cast<std::size_t>(channel)] = values[values.size() / 2];
    }
    return out;
  }

  // This thread's handle, made the first time; none when it cannot start.
  // It holds its languages' models, some 13 MB for Russian with English
  // and 10 MB for German, and its network's buffers as the widest line it
  // read left them, and lives as long as the reader: made again, it would
  // cost some 125 and 85 ms a read.
  tesseract::TessBaseAPI* handle() const {
    Api& api = apis_.local();
    if (!api) {
      Api made(new tesseract::TessBaseAPI());
      // Tesseract prints tables of its inner figures ("Total count=0",
      // "Mean= 0.00") on the program's standard error as it reads some
      // lines; its printing goes where `debug_file` says, from the start.
      static const std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
      // The data is handed over by the reader; the path is never opened.
      if (made->Init("/stored-traineddata", 0, languages_.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                     false, &read_stored) != 0) {
        return nullptr;
      }
      made->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
      ++g_handles_made;
      read_lines_without_thread_teams();
      // A handle first made on a thread of the line pool: its statics, if
      // any are new, go after the program's end steps too.
      static std::once_flag started;
      std::call_once(started, platform::end_ahead_of_statics_made_so_far);
      api = std::move(made);
    }
    return api.get();
  }

  // Decoded characters point into this pool, which lives as long as the
  // engine, as the reading cache needs.
  std::string_view intern(const char* text) const {
    std::lock_guard lock(pool_lock_);
    return *pool_.emplace(text).first;
  }

  std::string languages_;
  mutable tbb::enumerable_thread_specific<Api> apis_;
  mutable std::mutex pool_lock_;
  mutable std::set<std::string, std::less<>> pool_;
};

}  // namespace

std::size_t tesseract_handles_made() { return g_handles_made.load(); }

std::unique_ptr<CropReader> tesseract_reader(std::string languages, std::span<const StoredLanguage> stored) {
  {
    std::lock_guard lock(g_stored_lock);
    for (const StoredLanguage& language : stored) {
      const bool known = std::any_of(g_stored.begin(), g_stored.end(),
                                     [&](const StoredLanguage& s) { return s.code == language.code; });
      if (!known) g_stored.push_back(language);
    }
  }
  return std::make_unique<TesseractReader>(std::move(languages));
}

}  // namespace recorder::capture::ocr::engine
