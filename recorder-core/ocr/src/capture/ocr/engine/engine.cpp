#include "capture/ocr/engine/engine.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "capture/ocr/engine/models.hpp"
#include "capture/ocr/engine/onnx.hpp"
#include "capture/ocr/engine/tesseract.hpp"
#include "platform/memory.hpp"
#include "recorder/program/recording_epoch.hpp"
#include "recorder/records/words/language.hpp"

namespace recorder::capture::ocr::engine {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view stored) {
  return {reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()};
}

// The processors this process may run on, which under a narrowed affinity
// (taskset, a container's cpuset) are fewer than the machine has. The
// detector's threads are sized by it: more threads than processors only
// wait on each other, and the runtime refuses to pin threads to processors
// outside the mask.
int usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    if (const int n = CPU_COUNT(&set); n > 0) return n;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

OcrEngine::OcrEngine(std::unique_ptr<ModelRun> detector, std::unique_ptr<CropReader> latin,
                     std::unique_ptr<CropReader> cyrillic, std::optional<gpu::GpuSessions> gpu, EpochReader epoch,
                     std::unique_ptr<CropReader> full_latin, CyrillicLikely cyrillic_likely)
    : gpu_(std::move(gpu)),
      detector_(std::move(detector)),
      latin_(std::move(latin)),
      cyrillic_(std::move(cyrillic)),
      full_latin_(std::move(full_latin)),
      cyrillic_likely_(std::move(cyrillic_likely)),
      epoch_(std::move(epoch)) {
  cache_.epoch = epoch_();
}

std::uint8_t OcrEngine::backend() const { return on_gpu() ? 2 : 1; }

std::size_t OcrEngine::cached() const {
  std::lock_guard lock(cache_lock_);
  return cache_.map.size();
}

std::size_t OcrEngine::detections_cached() const {
  std::lock_guard lock(cache_lock_);
  return detections_.map.size();
}

std::optional<std::vector<LocatedLine>> OcrEngine::recognize_regions(const FrameView& frame,
                                                                     std::span<const Box> tiles) {
  auto lines = detect(frame, tiles);
  if (!lines) return std::nullopt;
  // The second readers' handles stay from read to read: made again for
  // each read they cost more than the rest of a click's lines. The engine
  // goes, and they with it, once the recogniser may rest.
  auto chars = read_lines(frame, *lines);
  if (!chars) {
    // Lines are put together only at the end: those a read given up had
    // finished are in the cache, read to the end, and are told from there.
    if (progress_.lines_read) {
      std::vector<std::uint64_t> keys;
      std::vector<double> anchors;
      const auto kept = kept_readings(frame, *lines, keys, anchors);
      std::vector<LocatedLine> read;
      for (std::size_t i = 0; i < lines->size(); ++i) {
        if (!kept[i]) continue;
        if (auto line = assemble_line((*lines)[i], *kept[i], frame)) read.push_back(std::move(*line));
      }
      progress_.lines_read(std::move(read));
    }
    return std::nullopt;
  }
  std::vector<LocatedLine> located;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    if (auto line = assemble_line((*lines)[i], (*chars)[i], frame)) located.push_back(std::move(*line));
  }
  return located;
}

bool cyrillic_language_tag(std::string_view tag) {
  const std::string_view language = tag.substr(0, std::min(tag.find_first_of("-_"), tag.size()));
  constexpr std::string_view kCyrillic[] = {"ru", "uk", "be", "bg", "sr", "mk", "kk", "ky", "tg", "mn"};
  return std::find(std::begin(kCyrillic), std::end(kCyrillic), language) != std::end(kCyrillic);
}

std::unique_ptr<OcrEngine> ocr_engine_new() {
  auto runtime = onnx_runtime();
  if (!runtime) return nullptr;
  const int cores = usable_processors();
  // The detector's run over a full HD tile needs some 270 MB. Its arena
  // keeps them while the recording lasts: giving them back after each run
  // made every click map and touch them again (some 12 % of a click), and
  // the whole engine goes once the recogniser may rest. No memory pattern:
  // a shape's first run allocates tensor by tensor and leaves the arena cut
  // into blocks none of which holds the pattern's one block, so the second
  // run grew the arena by as much again; tensor by tensor, every run reuses
  // the first run's blocks, at no cost in time.
  auto detector = onnx_model(runtime, bytes_of(VORSEL_EMBEDDED(ocr_detector)), cores, {.patterns = false});
  if (!detector) return nullptr;
  // One intra-op thread: the parallelism of line reading is over crops.
  // Its runs' blocks stay in the runtime's arena, grown to the widest crops
  // the threads read at once and taken again by every later run: left to
  // the allocator, the blocks of runs of every width stayed resident
  // between blocks still held, some 200 MB beside what was in use. No
  // memory pattern: no two crops need be of one width.
  auto latin_model = onnx_model(runtime, bytes_of(VORSEL_EMBEDDED(ocr_latin)), 1, {.patterns = false});
  if (!latin_model) return nullptr;
  auto latin = load_recognizer(std::move(latin_model).value(), VORSEL_EMBEDDED(ocr_latin_config));
  if (!latin) return nullptr;
  const StoredLanguage stored[] = {{"rus", VORSEL_EMBEDDED(ocr_russian)},
                                   {"eng", VORSEL_EMBEDDED(ocr_english)},
                                   {"deu", VORSEL_EMBEDDED(ocr_german)},
                                   {"fra", VORSEL_EMBEDDED(ocr_french)},
                                   {"spa", VORSEL_EMBEDDED(ocr_spanish)}};
  auto cyrillic = tesseract_reader("rus+eng", stored);
  // One model for the full alphabet: each more language is one more
  // network run for every line read again, three times the cost for the
  // same masking on mixed screens. The user's language picks it; German's
  // holds ß and the umlauts besides the accented letters.
  const words::UiLanguage user = words::system_ui_language();
  auto full_latin = tesseract_reader(user == words::UiLanguage::fr   ? "fra"
                                     : user == words::UiLanguage::es ? "spa"
                                                                     : "deu",
                                     stored);
  // The user's locale is read once, with the engine.
  bool cyrillic_user = false;
  for (const std::string& tag : words::user_locale_name()) cyrillic_user = cyrillic_user || cyrillic_language_tag(tag);
  auto host = gpu::system_probe_host();
  auto gpu_part = gpu::probe_gpu_ocr(*host, bytes_of(VORSEL_EMBEDDED(ocr_detector)),
                                     bytes_of(VORSEL_EMBEDDED(ocr_latin)), {});
  // The runtime has copied what it needs of the models' bytes (Tesseract
  // reads its own as each handle starts, and lets them go the same way);
  // the pages read of them would otherwise count as the program's memory
  // for as long as the engine lives. They stay in the system's file cache
  // for the next engine.
  for (std::string_view model : embedded_models()) (void)platform::let_go_of_file_pages(model.data(), model.size());
  return std::make_unique<OcrEngine>(std::move(detector).value(), std::make_unique<OnnxCropReader>(std::move(*latin)),
                                     std::move(cyrillic), std::move(gpu_part),
                                     [] { return session::recording_epoch().load(std::memory_order_relaxed); },
                                     std::move(full_latin), [cyrillic_user] { return cyrillic_user; });
}

}  // namespace recorder::capture::ocr::engine
