// Masking a frame as dense as a real desktop with the real recogniser:
// 84 lines of 11 to 24 pixels in four faces, three columns, some on
// coloured ground, in English, German, French, Spanish and Russian, with
// personal items of every kind and look-alike decoys planted among them,
// and in each column a row of an English and a Russian pane side by side.
// Besides the time, the counters give the share of the planted items that
// ended under a mark, by kind and by language, the decoys masked, and the
// share of the other text's ink under marks.
//
// warm 0: every frame is read as new (the reading cache is emptied first);
// warm 1: the frame before differed in three lines, as between two clicks
// on the same screen, and no frame is like any before it, in any
// repetition: the frames are numbered for the whole process.
//
// cpu_ms is the processor time of all the process's threads for one frame,
// which, unlike the time on the clock, does not grow when other work shares
// the cores.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/ocr/drawn_text.hpp"
#include "capture/ocr/engine/engine.hpp"
#include "capture/ocr/worker.hpp"
#include "platform/font.hpp"
#include "recorder/masking/redact.hpp"
#include "recorder/program/recording_epoch.hpp"
#include "support/beside_tesseract.hpp"
#include "support/dense_screen.hpp"
#include "support/drawn_masking.hpp"
#include "support/smoke.hpp"

namespace recorder::masking {
namespace {

namespace drawn = capture::ocr::testing;

struct Planted {
  const char* language;
  const char* kind;  // "decoy" for text that must stay readable
  const char* before;
  const char* item;
};

// Each a line of its own; plain lines fill the columns between them.
constexpr Planted kPlanted[] = {
    {"en", "email", "Reply to: ", "jane.doe@example.com"},
    {"en", "phone", "Call us: ", "+44 20 7946 0958"},
    {"en", "card", "Visa ", "4111 1111 1111 1111"},
    {"en", "iban", "IBAN ", "GB82 WEST 1234 5698 7654 32"},
    {"en", "address", "Deliver to ", "221 Baker Street"},
    {"en", "secret", "DB_PASSWORD=", "Xk9vLq2mTzR4"},
    {"en", "decoy", "Build ", "4.2.1 released on 2024-03-01"},
    {"de", "email", "E-Mail: ", "max.mueller@beispiel.de"},
    {"de", "phone", "Telefon: ", "+49 30 1234 5678"},
    {"de", "iban", "IBAN: ", "DE89 3704 0044 0532 0130 00"},
    {"de", "address", "Adresse: ", "Hauptstraße 12, 10115 Berlin"},
    {"de", "secret", "API_TOKEN=", "q7Wm2xZp9LkR"},
    {"de", "decoy", "Größe: ", "1920 × 1080 Pixel"},
    {"fr", "email", "Courriel : ", "claire.dupont@exemple.fr"},
    {"fr", "phone", "Téléphone : ", "+33 1 23 45 67 89"},
    {"fr", "iban", "IBAN : ", "FR76 3000 6000 0112 3456 7890 189"},
    {"fr", "address", "Adresse : ", "12 rue de la Paix"},
    {"fr", "card", "Carte ", "5500 0000 0000 0004"},
    {"fr", "decoy", "Version ", "10.4 du 12 mars"},
    {"es", "email", "Correo: ", "jose.garcia@ejemplo.es"},
    {"es", "phone", "Teléfono: ", "+34 912 345 678"},
    {"es", "iban", "IBAN: ", "ES91 2100 0418 4502 0005 1332"},
    {"es", "address", "Dirección: ", "Calle Mayor 5"},
    {"es", "decoy", "Página ", "3 de 12"},
    {"ru", "email", "Почта: ", "ivan.petrov@primer.ru"},
    {"ru", "phone", "Телефон: ", "+7 495 123-45-67"},
    {"ru", "card", "Карта ", "4111 1111 1111 1111"},
    {"ru", "address", "Адрес: ", "ул. Ленина, 5"},
    {"ru", "decoy", "Страница ", "3 из 12"},
};

// Rows of two columns in different scripts, an English pane beside a
// Russian one or the other way round, set close enough for the line
// grouping to join them into one line; one such row in each column.
struct MixedRow {
  Planted left, right;
};
constexpr MixedRow kMixed[] = {
    {{"en", "address", "Address: ", "221 Baker Street"}, {"ru", "address", "Адрес: ", "ул. Ленина, 5"}},
    {{"ru", "address", "Адрес: ", "ул. Пушкина, 10"}, {"en", "phone", "Phone: ", "+44 20 7946 0958"}},
    {{"en", "email", "Mail: ", "jane.doe@example.com"}, {"ru", "address", "Адрес: ", "ул. Гагарина, 7"}},
};

constexpr const char* kPlain[] = {
    "Open the report folder and choose the latest file",
    "Die Änderungen werden beim Schließen gespeichert",
    "Les paramètres du compte ont été enregistrés",
    "Guardar los cambios antes de cerrar la ventana",
    "Сохраните изменения перед закрытием окна",
    "Quarterly planning meeting notes and open points",
    "Übersicht der offenen Aufgaben für diese Woche",
    "Réunion d'équipe prévue à quinze heures",
    "Configuración avanzada de la cuenta",
    "Настройки уведомлений и конфиденциальности",
};

struct Face {
  std::string bytes;
};

const std::vector<Face>& faces() {
  static const std::vector<Face> made = [] {
    std::vector<Face> out{{std::string(platform::text_face_bytes())}};
    for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"}) {
      std::string bytes = drawn::face_file(path);
      if (!bytes.empty()) out.push_back({std::move(bytes)});
    }
    return out;
  }();
  return made;
}

struct Placed {
  const Planted* planted;
  drawn::Drawn ink;
};

struct DenseFrame {
  drawn::DrawnFrame picture{1920, 1080};
  std::vector<Placed> placed;
  std::vector<drawn::Drawn> other;  // the ink of the text that is no item
};

// `variant` changes the text of three plain lines.
DenseFrame dense_frame(int variant) {
  DenseFrame f;
  drawn::fill_rect(f.picture, 0, 0, 1920, 1080, {255, 255, 255});
  // Coloured bands: a dark side bar, a tinted panel.
  drawn::fill_rect(f.picture, 1300, 0, 620, 1080, {38, 42, 52});
  drawn::fill_rect(f.picture, 640, 520, 640, 260, {226, 238, 252});
  const int sizes[] = {11, 13, 14, 16, 18, 20, 24};
  std::size_t planted = 0;
  int line = 0;
  for (int column = 0; column < 3; ++column) {
    const int left = 30 + column * 650;
    for (int baseline = 40; baseline < 1060; ++line) {
      const int size = sizes[line % 7];
      const Face& face = faces()[static_cast<std::size_t>(line) % faces().size()];
      const bool dark = column == 2;
      const drawn::Colour ink = dark ? drawn::Colour{225, 228, 235} : (baseline > 520 && baseline < 780 && column == 1)
                                                                          ? drawn::Colour{20, 50, 110}
                                                                          : drawn::Colour{20, 20, 20};
      auto plant = [&](const Planted& p, int x) {
        const drawn::Drawn before = drawn::draw_in(f.picture, face.bytes, p.before, x, baseline, size, ink);
        f.other.push_back(before);
        f.placed.push_back({&p, drawn::draw_in(f.picture, face.bytes, p.item, before.pen, baseline, size, ink)});
        return f.placed.back().ink.pen;
      };
      // Every third line holds an item, and so does the first: the
      // columns have room for one item fewer than the list holds.
      if ((line == 0 || line % 3 == 1) && planted < std::size(kPlanted)) {
        plant(kPlanted[planted++], left);
      } else if (line % 27 == 12 && static_cast<std::size_t>(column) < std::size(kMixed)) {
        const MixedRow& row = kMixed[column];
        plant(row.right, plant(row.left, left) + size);  // a gap of one em between the panes
      } else {
        std::string text = kPlain[static_cast<std::size_t>(line) % std::size(kPlain)];
        if (variant != 0 && line % 27 == 5) text += " (" + std::to_string(variant) + ")";
        f.other.push_back(drawn::draw_in(f.picture, face.bytes, text.substr(0, 52), left, baseline, size, ink));
      }
      baseline += size * 2 + 4;
    }
  }
  if (vorsel_bench::smoke()) {
    // The short pass reads the frame's top left corner: its first lines.
    constexpr std::uint32_t kWidth = 640, kHeight = 360;
    f.picture = bench_screens::corner_of(f.picture, kWidth, kHeight);
    std::erase_if(f.placed, [](const Placed& p) { return !bench_screens::inside_corner(p.ink, kWidth, kHeight); });
    std::erase_if(f.other, [](const drawn::Drawn& d) { return !bench_screens::inside_corner(d, kWidth, kHeight); });
  }
  return f;
}

using bench_screens::covered_share;
using bench_screens::new_reading_queue;

capture::ocr::RecognitionQueue& queue() {
  static auto& made = bench_screens::kept_reading_queue();
  return made;
}

RedactOutcome mask(const DenseFrame& f, capture::ocr::RecognitionQueue& through = queue()) {
  return bench_screens::mask_drawn(f.picture, through);
}

using bench_screens::process_cpu_ms;

// Whether any mark touches the ink's box.
bool touched(const std::vector<records::Mark>& marks, const drawn::Drawn& ink) {
  return std::any_of(marks.begin(), marks.end(), [&](const records::Mark& m) {
    return static_cast<int>(m.x) < ink.right && ink.left < static_cast<int>(m.x + m.width) &&
           static_cast<int>(m.y) < ink.bottom && ink.top < static_cast<int>(m.y + m.height);
  });
}

// The number of the next frame drawn: never the same twice in one process,
// so no repetition meets what an earlier one left in the caches. 0 is the
// frame that loads the models.
int next_frame_number() {
  static int drawn_so_far = 0;
  return ++drawn_so_far;
}

void BM_RedactDenseFrame1920x1080(benchmark::State& state) {
  const bool warm = state.range(0) == 1;
  // The models load before the first frame is timed.
  DenseFrame f = dense_frame(0);
  if (!mask(f)) return state.SkipWithError("the frame could not be masked");
  std::map<std::string, std::pair<int, int>> by_kind, by_language;  // masked, planted
  int decoys = 0, decoys_masked = 0, lines = 0;
  double overmasked = 0;
  int round = 0;
  double cpu_ms = 0;
  for (auto _ : state) {
    // Warm, each frame differs from the one before in three lines and from
    // every frame before it, as a recording's frames do.
    state.PauseTiming();
    if (!warm) session::recording_epoch().fetch_add(1);
    f = dense_frame(next_frame_number());
    ++round;
    state.ResumeTiming();
    const double cpu_before = process_cpu_ms();
    auto masked = mask(f);
    cpu_ms += process_cpu_ms() - cpu_before;
    if (!masked) return state.SkipWithError("the frame could not be masked");
    lines = static_cast<int>(masked->lines.size());
    state.PauseTiming();
    overmasked = std::max(overmasked, covered_share(masked->marks, f.other));
    state.ResumeTiming();
    for (const Placed& p : f.placed) {
      if (std::string_view(p.planted->kind) == "decoy") {
        ++decoys;
        decoys_masked += touched(masked->marks, p.ink) ? 1 : 0;
        continue;
      }
      const int hit = drawn::marks_cover(masked->marks, p.ink) ? 1 : 0;
      by_kind[p.planted->kind].first += hit;
      by_kind[p.planted->kind].second += 1;
      by_language[p.planted->language].first += hit;
      by_language[p.planted->language].second += 1;
    }
  }
  int masked_all = 0, planted_all = 0;
  for (const auto& [kind, counts] : by_kind) {
    state.counters["recall_" + kind] = static_cast<double>(counts.first) / counts.second;
    masked_all += counts.first;
    planted_all += counts.second;
  }
  for (const auto& [language, counts] : by_language) {
    state.counters["recall_" + language] = static_cast<double>(counts.first) / counts.second;
  }
  state.counters["recall"] = planted_all == 0 ? 0 : static_cast<double>(masked_all) / planted_all;
  state.counters["decoys_masked"] = decoys == 0 ? 0 : static_cast<double>(decoys_masked) / decoys;
  state.counters["lines"] = lines;
  // The most of the other text's ink any frame had under marks.
  state.counters["overmasked"] = overmasked;
  state.counters["planted"] = static_cast<double>(f.placed.size());
  state.counters["cpu_ms"] = cpu_ms / static_cast<double>(std::max(round, 1));
}
BENCHMARK(BM_RedactDenseFrame1920x1080)->Arg(0)->Arg(1)->ArgNames({"warm"})->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame as the program reads it and as the Tesseract command reads
// it: the program's read and mask of a screen it has never seen against
// `tesseract -l eng+deu+fra+spa+rus --psm 11` (sparse text: the layout of a
// desktop, not of a page) in the same run on the same cores, each screen
// new to both. `ratio` is the program's time over the command's, frame by
// frame; the iteration time is the program's. `cpu_ratio` is the same for
// processor time, which other work on the cores does not lengthen: on a
// busy machine it says what `ratio` would on a quiet one. Skipped without
// the command.
void BM_NewDenseScreenBesideTesseract(benchmark::State& state) {
  if (!bench_screens::BesideTesseract::installed()) {
    return state.SkipWithError("the tesseract command is not installed");
  }
  DenseFrame f = dense_frame(0);
  if (!mask(f)) return state.SkipWithError("the frame could not be masked");
  const bench_screens::BesideTesseract tesseract;
  double program_ms = 0, tesseract_ms = 0, ratios = 0;
  double program_cpu_ms = 0, tesseract_cpu_ms = 0, cpu_ratios = 0;
  int rounds = 0;
  for (auto _ : state) {
    session::recording_epoch().fetch_add(1);
    f = dense_frame(next_frame_number());
    const auto begun = std::chrono::steady_clock::now();
    const double cpu_begun = process_cpu_ms();
    auto masked = mask(f);
    const auto read = std::chrono::steady_clock::now();
    const double cpu_read = process_cpu_ms();
    const auto theirs = tesseract.read(f.picture);
    if (!masked || !theirs) return state.SkipWithError("a frame could not be read");
    const double ours = std::chrono::duration<double, std::milli>(read - begun).count();
    state.SetIterationTime(ours / 1e3);
    program_ms += ours;
    tesseract_ms += theirs->ms;
    ratios += ours / theirs->ms;
    program_cpu_ms += cpu_read - cpu_begun;
    tesseract_cpu_ms += theirs->cpu_ms;
    cpu_ratios += (cpu_read - cpu_begun) / theirs->cpu_ms;
    ++rounds;
  }
  state.counters["program_ms"] = program_ms / std::max(rounds, 1);
  state.counters["tesseract_ms"] = tesseract_ms / std::max(rounds, 1);
  state.counters["ratio"] = ratios / std::max(rounds, 1);
  state.counters["program_cpu_ms"] = program_cpu_ms / std::max(rounds, 1);
  state.counters["tesseract_cpu_ms"] = tesseract_cpu_ms / std::max(rounds, 1);
  state.counters["cpu_ratio"] = cpu_ratios / std::max(rounds, 1);
}
BENCHMARK(BM_NewDenseScreenBesideTesseract)->Unit(benchmark::kMillisecond)->UseManualTime();

// The first click's frame after a recording's start warmed a recogniser
// of its own as the program does: a blank frame loads the models, then the
// screen as it was half a second into the countdown is read; the click's
// frame differs from it in three lines. Each round makes a recogniser of
// its own.
void BM_FirstDenseFrameAfterWarmUp(benchmark::State& state) {
  const DenseFrame frames[] = {dense_frame(0), dense_frame(1)};
  const std::vector<std::uint8_t> blank(64 * 32 * 4, 255);
  const capture::ocr::FrameView blank_view{blank, 64, 32};
  const auto none = [](std::string_view) { return std::vector<capture::ocr::ByteSpan>{}; };
  double cpu_ms = 0;
  int rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = new_reading_queue();
    const bool warmed = static_cast<bool>(fresh->recognize(blank_view, none)) && mask(frames[1], *fresh);
    state.ResumeTiming();
    const double cpu_before = process_cpu_ms();
    auto masked = mask(frames[0], *fresh);
    cpu_ms += process_cpu_ms() - cpu_before;
    state.PauseTiming();
    (void)fresh->end(std::chrono::seconds(10));
    state.ResumeTiming();
    if (!warmed || !masked) return state.SkipWithError("the frame could not be masked");
    ++rounds;
  }
  state.counters["cpu_ms"] = cpu_ms / static_cast<double>(std::max(rounds, 1));
}
BENCHMARK(BM_FirstDenseFrameAfterWarmUp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace recorder::masking

namespace recorder::bench_screens {

capture::CapturedFrame dense_screen(int variant) {
  const masking::DenseFrame drawn = masking::dense_frame(variant);
  capture::CapturedFrame frame;
  frame.pixels = drawn.picture.pixels;
  frame.width = drawn.picture.width;
  frame.height = drawn.picture.height;
  frame.area = {0, 0, static_cast<double>(frame.width), static_cast<double>(frame.height)};
  return frame;
}

}  // namespace recorder::bench_screens
