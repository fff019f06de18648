#include "capture/ocr/engine/tesseract.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <oneapi/tbb/enumerable_thread_specific.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

namespace recorder::capture::ocr::engine {
namespace {

// Tesseract's file-reader callback has no context of its own, so the
// traineddata it is to be handed stands here; it is the program's stored
// data, set once before the first reader starts.
std::string_view g_russian;
std::string_view g_english;

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool read_stored(const char* filename, std::vector<char>* data) {
  std::string_view name = filename;
  std::string_view bytes;
  if (ends_with(name, "/rus.traineddata") || name == "rus.traineddata") bytes = g_russian;
  if (ends_with(name, "/eng.traineddata") || name == "eng.traineddata") bytes = g_english;
  if (bytes.empty()) return false;
  data->assign(bytes.begin(), bytes.end());
  return true;
}

struct EndApi {
  void operator()(tesseract::TessBaseAPI* api) const {
    api->End();
    delete api;
  }
};
using Api = std::unique_ptr<tesseract::TessBaseAPI, EndApi>;

class TesseractReader final : public CropReader {
 public:
  platform::Result<LineReading> read(const FrameView& frame, const Box& crop) const override {
    Api& api = apis_.local();
    if (!api) {
      Api made(new tesseract::TessBaseAPI());
      // The data is handed over by the reader; the path is never opened.
      if (made->Init("/stored-traineddata", 0, "rus+eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, nullptr, nullptr,
                     false, &read_stored) != 0) {
        return platform::Error{"Tesseract could not start"};
      }
      made->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
      api = std::move(made);
    }
    const std::uint32_t W = resized_width(crop.width, crop.height);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(W) * 48 * 3, 0);
    sample_crop(frame, crop, W, [&](int plane, std::uint32_t i, std::uint32_t j, double value) {
      // Planes are blue, green, red; the picture is written red, green, blue.
      const long rounded = std::lround(value);
      rgb[(static_cast<std::size_t>(i) * W + j) * 3 + (2 - plane)] = static_cast<std::uint8_t>(rounded);
    });
    api->SetImage(rgb.data(), static_cast<int>(W), 48, 3, static_cast<int>(W) * 3);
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
        const auto start = static_cast<std::uint64_t>(std::max(left, 0));
        const auto end = std::max(static_cast<std::uint64_t>(std::max(right, 0)), start);
        if (!first && it->IsAtBeginningOf(tesseract::RIL_WORD)) {
          reading.chars.push_back({intern(" "), previous_end, std::max(previous_end, start)});
        }
        first = false;
        std::string_view kept = intern(text.get());
        reading.chars.push_back({kept, start, end});
        previous_end = end;
        if (non_blank(kept)) {
          sum += it->Confidence(tesseract::RIL_SYMBOL) / 100.0f;
          ++counted;
        }
      } while (it->Next(tesseract::RIL_SYMBOL));
    }
    api->Clear();
    reading.confidence = counted == 0 ? 0.0f : sum / static_cast<float>(counted);
    reading.gap = reading_gap(reading.chars, W);
    return reading;
  }

 private:
  // Decoded characters point into this pool, which lives as long as the
  // engine, as the reading cache needs.
  std::string_view intern(const char* text) const {
    std::lock_guard lock(pool_lock_);
    return *pool_.emplace(text).first;
  }

  mutable tbb::enumerable_thread_specific<Api> apis_;
  mutable std::mutex pool_lock_;
  mutable std::set<std::string, std::less<>> pool_;
};

}  // namespace

std::unique_ptr<CropReader> tesseract_reader(std::string_view russian, std::string_view english) {
  g_russian = russian;
  g_english = english;
  return std::make_unique<TesseractReader>();
}

}  // namespace recorder::capture::ocr::engine
