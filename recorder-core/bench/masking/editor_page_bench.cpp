// A maximised text editor's page, read and masked by the real recogniser:
// some 58 lines of 14-pixel text up to some 1,700 pixels long, in five
// languages, every line carrying an e-mail address, a phone number, an
// IBAN and a street address. The page a user clicks on, scrolls and types
// into while a recording runs.
//
// Three cases, each repetition on a page never drawn before (its items made
// afresh, the recording's counter moved on, so no cache holds any of it):
// - new: the page read and masked as a new screen (the first click, a Page
//   Down);
// - scrolled: the page read once at one place, then read and masked
//   scrolled on by a few lines (a wheel turn before a click);
// - typed: the page read once, then read and masked with a few words typed
//   into one line.
// Only the second read is timed. Besides the time: the share of the items
// that ended under a mark (`recall`), the lines masking read a second
// time, enlarged (`read_again`), the processor time of the read
// (`cpu_ms`), the share of it spent in the system (`system_share`), what
// each reader read a page and how long it took (`latin_lines`,
// `latin_columns`, `latin_ms`, the same for `cyrillic` and `full_latin`:
// Tesseract's rereads; a line's cost grows with its columns) and,
// unless VORSEL_BESIDE_TESSERACT=0, the Tesseract command's time on the
// same frame and the ratios (`ratio`, `cpu_ratio`).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "capture/ocr/drawn_text.hpp"
#include "capture/ocr/engine/engine.hpp"
#include "masking/second_reading.hpp"
#include "recorder/program/recording_epoch.hpp"
#include "support/beside_tesseract.hpp"
#include "support/drawn_items.hpp"
#include "support/drawn_masking.hpp"
#include "support/smoke.hpp"

namespace recorder::masking {
namespace {

namespace drawn = capture::ocr::testing;
using namespace bench_screens;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kTextSize = 14, kLineHeight = 17;
constexpr int kTextTop = 58, kTextBottom = 1052;  // below the menu and tool bars, above the status bar
constexpr int kLinesShown = (kTextBottom - kTextTop) / kLineHeight;
constexpr int kScrolledBy = 3;  // lines a wheel turn moves the page

struct Language {
  const char* code;
  const char* country;  // of the IBAN
  std::vector<const char*> phrases;
};

const std::vector<Language>& languages() {
  static const std::vector<Language> made{
      {"en", "GB", {"Please send the signed contract to", "The invoice was paid by", "Call back about the delivery:",
                    "Forwarded from the help desk, ask for"}},
      {"de", "DE", {"Bitte senden Sie die Unterlagen an", "Die Rechnung wurde bezahlt von", "Rückfragen zur Lieferung:",
                    "Weitergeleitet vom Empfang, bitte an"}},
      {"fr", "FR", {"Veuillez envoyer le contrat signé à", "La facture a été réglée par", "Rappeler pour la livraison :",
                    "Transmis par l'accueil, demander"}},
      {"es", "ES", {"Envíe el contrato firmado a", "La factura fue pagada por", "Llamar sobre el pedido:",
                    "Reenviado desde recepción, pregunte por"}},
      {"ru", "", {"Пожалуйста, отправьте договор", "Счёт оплачен клиентом", "Перезвонить по доставке:",
                  "Передано из приёмной, спросить"}}};
  return made;
}

// One line of the page: its pieces in order, the items among them.
struct PageLine {
  struct Piece {
    std::string text;
    bool item = false;
  };
  std::vector<Piece> pieces;
};

PageLine page_line(Rng& rng, int number) {
  const Language& language = languages()[static_cast<std::size_t>(number) % languages().size()];
  const std::string lang = language.code;
  PageLine line;
  auto text = [&](std::string t) { line.pieces.push_back({std::move(t), false}); };
  auto item = [&](std::string t) { line.pieces.push_back({std::move(t), true}); };
  text(std::to_string(number + 1) + "   " + pick(rng, std::vector<std::string>(language.phrases.begin(), language.phrases.end())) + " ");
  item(email(rng, lang));
  text(lang == "ru" ? ", тел. " : ", tel. ");
  item(phone(rng, lang));
  text(", IBAN ");
  item(iban(rng, *language.country != '\0' ? language.country : "DE"));
  text(lang == "ru" ? ", адрес: " : lang == "de" ? ", Adresse: " : lang == "fr" ? ", adresse : " : lang == "es" ? ", dirección: " : ", address: ");
  item(street(rng, lang));
  return line;
}

// A page: its lines, and a line's typed words.
struct Page {
  std::vector<PageLine> lines;
};

Page new_page(unsigned seed, int lines) {
  Rng rng(seed);
  Page page;
  for (int i = 0; i < lines; ++i) page.lines.push_back(page_line(rng, i));
  return page;
}

struct DrawnPage {
  drawn::DrawnFrame picture{kWidth, kHeight};
  std::vector<drawn::Drawn> items;
};

// The page shown from line `first`, the editor's bars round it.
DrawnPage draw_page(const Page& page, int first) {
  static const std::string face = drawn::face_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const std::string_view bytes = face.empty() ? platform::text_face_bytes() : std::string_view(face);
  DrawnPage out;
  drawn::fill_rect(out.picture, 0, 0, kWidth, kHeight, {253, 253, 251});
  drawn::fill_rect(out.picture, 0, 0, kWidth, 26, {242, 241, 240});
  drawn::fill_rect(out.picture, 0, 26, kWidth, 28, {236, 235, 233});
  drawn::fill_rect(out.picture, 0, kTextBottom + 4, kWidth, kHeight - kTextBottom - 4, {242, 241, 240});
  int x = 10;
  for (const char* menu : {"File", "Edit", "Search", "View", "Document", "Help"}) {
    x = drawn::draw_in(out.picture, bytes, menu, x, 18, 13, {40, 40, 40}).pen + 18;
  }
  drawn::draw_in(out.picture, bytes, "notes.txt", 12, 45, 13, {40, 40, 40});
  drawn::draw_in(out.picture, bytes, "Line 1, Column 1     UTF-8     Plain Text", 12, kHeight - 8, 12, {60, 60, 60});
  for (int shown = 0; shown < kLinesShown && first + shown < static_cast<int>(page.lines.size()); ++shown) {
    const int baseline = kTextTop + (shown + 1) * kLineHeight - 4;
    int pen = 12;
    for (const PageLine::Piece& piece : page.lines[static_cast<std::size_t>(first + shown)].pieces) {
      const drawn::Drawn ink = drawn::draw_in(out.picture, bytes, piece.text, pen, baseline, kTextSize, {32, 32, 32});
      if (piece.item && ink.right > ink.left && ink.right < kWidth) out.items.push_back(ink);
      pen = ink.pen;
    }
  }
  if (vorsel_bench::smoke()) {
    // The short pass reads the page's top left corner: its bars and first
    // eight lines.
    constexpr std::uint32_t kCornerWidth = 640, kCornerHeight = 200;
    out.picture = corner_of(out.picture, kCornerWidth, kCornerHeight);
    std::erase_if(out.items, [](const drawn::Drawn& d) { return !inside_corner(d, kCornerWidth, kCornerHeight); });
  }
  return out;
}

capture::ocr::RecognitionQueue& queue() {
  static auto& made = kept_reading_queue();
  return made;
}

enum class Case { fresh, scrolled, typed };

using capture::ocr::engine::ReadingTally;
using capture::ocr::engine::readings_so_far;
using capture::ocr::engine::Script;
struct Reader {
  Script script;
  const char* name;
};
constexpr std::array<Reader, 3> kReaders{
    {{Script::latin, "latin"}, {Script::cyrillic, "cyrillic"}, {Script::full_latin, "full_latin"}}};

void BM_EditorPageOfPersonalLines(benchmark::State& state) {
  const auto which = static_cast<Case>(state.range(0));
  const char* beside = std::getenv("VORSEL_BESIDE_TESSERACT");
  const bool with_tesseract = !(beside != nullptr && std::string_view(beside) == "0");
  if (with_tesseract && !BesideTesseract::installed()) {
    return state.SkipWithError("the tesseract command is not installed");
  }
  const BesideTesseract tesseract;
  // The models load before the first page is timed.
  if (!mask_drawn(draw_page(new_page(0, kLinesShown), 0).picture, queue())) {
    return state.SkipWithError("the page could not be masked");
  }
  static unsigned pages_so_far = 0;
  double ms = 0, cpu_ms = 0, system_ms = 0, their_ms = 0, their_cpu_ms = 0, ratios = 0, cpu_ratios = 0;
  int masked_items = 0, items = 0, rounds = 0;
  std::size_t lines_read_again = 0;
  std::size_t lines = 0;
  std::array<ReadingTally, 3> read{};
  for (auto _ : state) {
    state.PauseTiming();
    session::recording_epoch().fetch_add(1);
    Page page = new_page(++pages_so_far * 7919u, kLinesShown + kScrolledBy);
    int first = 0;
    if (which != Case::fresh) {
      if (!mask_drawn(draw_page(page, 0).picture, queue())) return state.SkipWithError("the page could not be masked");
      if (which == Case::scrolled) first = kScrolledBy;
      if (which == Case::typed) page.lines[12].pieces.push_back({" ok, will do tomorrow", false});
    }
    const DrawnPage shown = draw_page(page, first);
    state.ResumeTiming();
    const auto begun = std::chrono::steady_clock::now();
    const double cpu_begun = process_cpu_ms(), system_begun = process_system_ms();
    const std::size_t read_again = frame::second_readings_so_far();
    std::array<ReadingTally, 3> read_before{};
    for (std::size_t r = 0; r < kReaders.size(); ++r) read_before[r] = readings_so_far(kReaders[r].script);
    auto masked = mask_drawn(shown.picture, queue());
    lines_read_again += frame::second_readings_so_far() - read_again;
    for (std::size_t r = 0; r < kReaders.size(); ++r) {
      const ReadingTally now = readings_so_far(kReaders[r].script);
      read[r].crops += now.crops - read_before[r].crops;
      read[r].columns += now.columns - read_before[r].columns;
      read[r].ms += now.ms - read_before[r].ms;
    }
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    const double cpu = process_cpu_ms() - cpu_begun, system = process_system_ms() - system_begun;
    state.SetIterationTime(took / 1e3);
    if (!masked) return state.SkipWithError("the page could not be masked");
    ms += took, cpu_ms += cpu, system_ms += system;
    lines = masked->lines.size();
    for (const drawn::Drawn& ink : shown.items) masked_items += drawn::marks_cover(masked->marks, ink) ? 1 : 0;
    items += static_cast<int>(shown.items.size());
    if (with_tesseract) {
      state.PauseTiming();
      const auto theirs = tesseract.read(shown.picture);
      state.ResumeTiming();
      if (!theirs) return state.SkipWithError("the tesseract command could not read the page");
      their_ms += theirs->ms, their_cpu_ms += theirs->cpu_ms;
      ratios += took / theirs->ms;
      cpu_ratios += cpu / theirs->cpu_ms;
    }
    ++rounds;
  }
  const double n = std::max(rounds, 1);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["recall"] = items == 0 ? 0 : static_cast<double>(masked_items) / items;
  state.counters["items"] = static_cast<double>(items) / n;
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["read_again"] = static_cast<double>(lines_read_again) / n;
  for (std::size_t r = 0; r < kReaders.size(); ++r) {
    const std::string name = kReaders[r].name;
    state.counters[name + "_lines"] = static_cast<double>(read[r].crops) / n;
    state.counters[name + "_columns"] = static_cast<double>(read[r].columns) / n;
    state.counters[name + "_ms"] = read[r].ms / n;
  }
  state.counters["cpu_ms"] = cpu_ms / n;
  state.counters["system_share"] = cpu_ms == 0 ? 0 : system_ms / cpu_ms;
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
  if (with_tesseract) {
    state.counters["tesseract_ms"] = their_ms / n;
    state.counters["tesseract_cpu_ms"] = their_cpu_ms / n;
    state.counters["ratio"] = ratios / n;
    state.counters["cpu_ratio"] = cpu_ratios / n;
  }
}
BENCHMARK(BM_EditorPageOfPersonalLines)
    ->Arg(static_cast<int>(Case::fresh))
    ->Arg(static_cast<int>(Case::scrolled))
    ->Arg(static_cast<int>(Case::typed))
    ->ArgNames({"case"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(vorsel_bench::smoke_or(3, 1));

}  // namespace
}  // namespace recorder::masking
