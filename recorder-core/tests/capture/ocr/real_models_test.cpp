#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/ocr/drawn_text.hpp"
#include "capture/ocr/engine/engine.hpp"
#include "capture/ocr/engine/models.hpp"
#include "capture/ocr/engine/onnx.hpp"
#include "capture/ocr/engine/tesseract.hpp"
#include "capture/ocr/worker.hpp"
#include "recorder/ocr/capture/ocr/test_allowance.hpp"
#include "recorder/program/recording_epoch.hpp"
#include "recorder/wording/capture/text/words.hpp"

namespace recorder::capture::ocr {
namespace real_models_test {

TEST(RealModels, ReadLatinCyrillicAndAnAddressOnAFullHdFrame) {
  testing::DrawnFrame frame(1920, 1080);
  testing::draw_text(frame, "Open the settings and choose a folder", 120, 140, 22);
  testing::draw_text(frame, "Save the report before you close it", 900, 420, 22);
  // The choice compares the two readings' character counts, so a sentence
  // with a letter the Latin model reads as two (ы as "bI") keeps its Latin
  // reading; this one has none.
  testing::draw_text(frame, "Откройте настройки и сохраните папку", 120, 700, 22);
  auto [mail_left, mail_right] = testing::draw_text(frame, "Mail: anna.berg@example.org", 300, 960, 22);

  RecognitionQueue queue([] { return std::unique_ptr<engine::TextReader>(engine::ocr_engine_new()); });
  // Loading the models on a busy test machine can take longer than the
  // program's first allowance; this test is about what is read.
  queue.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(std::chrono::minutes(10)); });
  auto answer = queue.recognize({frame.pixels, frame.width, frame.height}, [](std::string_view text) {
    return text::word_spans(text);
  });
  ASSERT_TRUE(answer) << "the engine did not read the frame";
  EXPECT_EQ(queue.backend(), 1);
  std::vector<std::string> texts;
  for (const RecognizedLine& line : *answer) texts.push_back(line.text);
  // The recogniser's own model often drops the space between two short
  // words, so the Latin lines are compared without their spaces.
  auto squeezed = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c != ' ') out += c;
    }
    return out;
  };
  auto has = [&](std::string_view wanted) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return squeezed(t) == squeezed(wanted); });
  };
  auto has_exactly = [&](std::string_view wanted) {
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
  };
  std::string all;
  for (auto& t : texts) all += "[" + t + "] ";
  EXPECT_TRUE(has("Open the settings and choose a folder")) << all;
  EXPECT_TRUE(has("Save the report before you close it")) << all;
  EXPECT_TRUE(has_exactly("Откройте настройки и сохраните папку")) << all;
  EXPECT_TRUE(has_exactly("Mail: anna.berg@example.org")) << all;
  for (const RecognizedLine& line : *answer) {
    if (line.text != "Mail: anna.berg@example.org") continue;
    ASSERT_EQ(line.span_boxes.size(), 2u);
    const SpanBox& mail = line.span_boxes[1];
    ASSERT_TRUE(mail.found);
    const double right = mail.x + mail.width;
    EXPECT_NEAR(right, mail_right, 4);
    EXPECT_GT(mail.x, mail_left + 40);  // after "Mail:"
    EXPECT_LT(mail.y, 960);
    EXPECT_GT(mail.y + mail.height, 955);
  }
}

// How many pages of `bytes` this process has mapped in, from its page map.
std::size_t present_pages(std::string_view bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(bytes.data()) / page;
  const auto last = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size() - 1) / page;
  std::vector<std::uint64_t> entries(last - first + 1);
  FILE* map = std::fopen("/proc/self/pagemap", "rb");
  if (map == nullptr) return entries.size();
  const bool read = std::fseek(map, static_cast<long>(first * sizeof(std::uint64_t)), SEEK_SET) == 0 &&
                    std::fread(entries.data(), sizeof(std::uint64_t), entries.size(), map) == entries.size();
  std::fclose(map);
  if (!read) return entries.size();
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [](std::uint64_t entry) { return (entry >> 63) != 0; }));
}

// The runtime and Tesseract copy what they need of the stored models, so a
// reading engine, its Tesseract handles made, keeps none of their pages
// mapped in: at most those the system maps in around a page touched
// nearby (16 on either side).
TEST(RealModels, AReadingEngineKeepsNoPageOfTheStoredModels) {
  testing::DrawnFrame frame(960, 240);
  testing::draw_text(frame, "Откройте настройки и сохраните папку", 40, 80, 22);
  testing::draw_text(frame, "Bitte senden Sie die Unterlagen zurück", 40, 180, 22);
  RecognitionQueue queue([] { return std::unique_ptr<engine::TextReader>(engine::ocr_engine_new()); });
  queue.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(std::chrono::minutes(10)); });
  ASSERT_TRUE(queue.recognize({frame.pixels, frame.width, frame.height}, {}));
  for (std::string_view model : engine::embedded_models()) {
    EXPECT_LE(present_pages(model), 32u) << "of a stored model's " << model.size() / 4096 << " pages";
  }
}

// The recording's first look at the screen reads the whole of it, which on
// a screen full of text takes many seconds of both cores. A click that
// comes meanwhile is read first, within its own allowance.
// The process's resident memory, in MB.
long resident_mb() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  const bool read = std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
  std::fclose(statm);
  return read ? resident * ::sysconf(_SC_PAGESIZE) / (1024 * 1024) : -1;
}

// A window's run leaves the detector's arena holding its blocks for the
// next run; asked, the detector gives them back, and the next run reads
// the same map.
TEST(RealModels, TheDetectorGivesItsWindowsWorkingMemoryBackWhenAskedAndReadsAlikeAfter) {
  const std::string_view stored = VORSEL_EMBEDDED(ocr_detector);
  auto detector = engine::onnx_model(engine::onnx_runtime(),
                                     {reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()}, 2,
                                     {.patterns = false});
  ASSERT_TRUE(detector) << detector.error().message;
  const std::array<std::int64_t, 4> window{1, 3, 608, static_cast<std::int64_t>(engine::kDetectorWindowWidth)};
  std::vector<float> input(3 * 608 * engine::kDetectorWindowWidth);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = (i / 7) % 5 == 0 ? -2.0f : 2.0f;
  auto first = (*detector)->run(window, input);
  ASSERT_TRUE(first);
  ::malloc_trim(0);
  const long held = resident_mb();
  (*detector)->release_working_memory(std::array<std::int64_t, 4>{1, 3, 32, 32});
  ::malloc_trim(0);
  const long released = resident_mb();
  EXPECT_GT(held - released, 50) << "resident " << held << " MB after the run, " << released << " MB after";
  auto again = (*detector)->run(window, input);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->data, first->data);
}

// The heap's bytes handed out, in MB.
double heap_in_use_mb() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Tesseract's handles, each with its languages' models and the working
// memory of the widest line it read, stay from one read to the next: a
// read that needs them again makes none anew, so the heap grows no further,
// and they read as before.
TEST(RealModels, TheSecondReadersStayFromReadToReadWithinTheirMemory) {
  // Lines for both second readers: Cyrillic, and the full Latin alphabet
  // for a street with a digit and a letter the fast reader lacks.
  auto mixed = [](std::string_view cyrillic, std::string_view street) {
    testing::DrawnFrame frame(1280, 240);
    testing::draw_text(frame, cyrillic, 40, 80, 22);
    testing::draw_text(frame, street, 40, 180, 22);
    return frame;
  };
  auto read = [](engine::OcrEngine& engine, const testing::DrawnFrame& frame) {
    return engine.recognize_regions({frame.pixels, frame.width, frame.height}, plan_tiles(frame.width, frame.height));
  };
  auto engine = engine::ocr_engine_new();
  ASSERT_TRUE(engine) << "the models did not load";
  // The wider lines first: the line reader's arena grows to the widest
  // line read so far, and stays.
  ASSERT_TRUE(read(*engine, mixed("Проверьте сумму перед закрытием месяца", "Versand an: Mühlenstraße 7, 2. Stock")));
  const double before = heap_in_use_mb();
  ASSERT_TRUE(read(*engine, mixed("Пожалуйста, проверьте адрес", "Lieferadresse: Gartenstraße 12")));
  const double after = heap_in_use_mb();
  EXPECT_LT(after - before, 6.0) << before << " MB in use before the read, " << after << " MB after";

  // A thread's handle reads every line it is given.
  const engine::StoredLanguage stored[] = {{"rus", VORSEL_EMBEDDED(ocr_russian)}, {"eng", VORSEL_EMBEDDED(ocr_english)}};
  auto reader = engine::tesseract_reader("rus+eng", stored);
  const testing::DrawnFrame line = mixed("Проверьте сумму", "");
  const std::size_t made = engine::tesseract_handles_made();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader->read({line.pixels, line.width, line.height}, Box{30, 56, 400, 34}));
  EXPECT_EQ(engine::tesseract_handles_made(), made + 1);

  testing::DrawnFrame cyrillic(1280, 240);
  testing::draw_text(cyrillic, "Откройте настройки и сохраните папку", 120, 120, 22);
  auto again = read(*engine, cyrillic);
  ASSERT_TRUE(again);
  std::string all;
  for (const engine::LocatedLine& line : *again) all += "[" + line.text + "]";
  EXPECT_EQ(all, "[Откройте настройки и сохраните папку]");
}

// The recording's first look at a dense screen is read to its end while
// the first click on that screen waits behind it, and the click finds the
// lines read: the screen is read once, not once given up and again.
TEST(RealModels, AFirstClickDuringTheFirstReadOfADenseScreenFindsItRead) {
  testing::DrawnFrame dense(1920, 1080);
  const char* rows[] = {"Quarterly report for the northern region, draft three",
                        "Bitte senden Sie die Unterlagen bis Freitag zurück",
                        "Veuillez vérifier les montants avant la clôture",
                        "Revise el pedido antes de confirmar el envío",
                        "Пожалуйста, проверьте адрес доставки заказа",
                        "Phone: +44 20 7946 0958   Mail: olga.petrova@example.org"};
  for (int column = 0; column < 2; ++column) {
    for (int row = 0; row < 24; ++row) {
      const std::string text = std::string(rows[(row + column) % 6]).substr(0, 38) + " " + std::to_string(row);
      testing::draw_text(dense, text, 20 + column * 960, 24 + row * 42, 15);
    }
  }

  RecognitionQueue queue([] { return std::unique_ptr<engine::TextReader>(engine::ocr_engine_new()); });
  {
    // The models loaded; what follows has the program's allowances.
    queue.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(std::chrono::minutes(10)); });
    testing::DrawnFrame blank(64, 32);
    ASSERT_TRUE(queue.recognize({blank.pixels, blank.width, blank.height}, {})) << "the models did not load";
    queue.set_allowance_for_tests([](bool read) { return std::chrono::nanoseconds(ocr_allowance(read)); });
  }
  const auto began = std::chrono::steady_clock::now();
  queue.prefetch({dense.pixels, dense.width, dense.height});
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the worker is on the dense screen
  auto answer = queue.recognize({dense.pixels, dense.width, dense.height}, {});
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(answer) << "the first click's frame was not read";
  EXPECT_GE(answer->size(), 40u);

  // The dense screen read on its own, for comparison, by an engine of its
  // own with its models loaded: nothing of the screen is cached or kept
  // from a frame before.
  RecognitionQueue fresh([] { return std::unique_ptr<engine::TextReader>(engine::ocr_engine_new()); });
  fresh.set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(std::chrono::minutes(10)); });
  {
    testing::DrawnFrame blank(64, 32);
    ASSERT_TRUE(fresh.recognize({blank.pixels, blank.width, blank.height}, {})) << "the models did not load";
  }
  const auto alone = std::chrono::steady_clock::now();
  ASSERT_TRUE(fresh.recognize({dense.pixels, dense.width, dense.height}, {}));
  const auto dense_took = std::chrono::steady_clock::now() - alone;
  EXPECT_LT(took, dense_took * 3 / 2) << "the first click read the screen again";
}

// A program that read through the process's recogniser (Tesseract's Cyrillic
// reader among its readers) and ends through `exit`, as a test program
// does, idle or while it reads a dense screen: the recogniser and its
// handles end before the statics they hold (Tesseract's cache of word
// lists complains of every handle still held when it goes, and a handle
// ended after it, or a read still under way, writes into freed memory).
TEST(RealModels, AProgramThatReadEndsItsRecogniserBeforeItsStatics) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool reading_at_exit : {false, true}) {
    SCOPED_TRACE(reading_at_exit ? "reading at its exit" : "idle at its exit");
    EXPECT_EXIT(
        {
          testing::DrawnFrame frame(960, 240);
          testing::draw_text(frame, "Откройте настройки и сохраните папку", 40, 80, 22);
          testing::draw_text(frame, "Mail: anna.berg@example.org", 40, 180, 22);
          set_ocr_allowance_for_tests([](bool) { return std::chrono::nanoseconds(std::chrono::minutes(10)); });
          // First a read that needs no Tesseract (as a recording's warm-up).
          testing::DrawnFrame blank(64, 32);
          (void)recognize_via_ocr_thread({blank.pixels, blank.width, blank.height}, {});
          auto answer = recognize_via_ocr_thread({frame.pixels, frame.width, frame.height}, {});
          std::string all;
          if (answer) {
            for (const RecognizedLine& line : *answer) all += "[" + line.text + "]";
          }
          std::fprintf(stderr, "read %s\n", all.c_str());
          if (reading_at_exit) {
            testing::DrawnFrame dense(1920, 1080);
            for (int row = 0; row < 40; ++row) {
              testing::draw_text(dense, "Проверьте адрес доставки заказа " + std::to_string(row), 20, 24 + row * 26, 15);
              testing::draw_text(dense, "Bitte senden Sie die Unterlagen zurück " + std::to_string(row), 980,
                                 24 + row * 26, 15);
            }
            prefetch_ocr({dense.pixels, dense.width, dense.height});
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
          }
          std::exit(answer && all.find("Откройте") != std::string::npos ? 0 : 2);
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::HasSubstr("[Откройте"), ::testing::Not(::testing::HasSubstr("WARNING")),
                         ::testing::Not(::testing::HasSubstr("LEAK"))));
  }
}

}  // namespace real_models_test
}  // namespace recorder::capture::ocr
