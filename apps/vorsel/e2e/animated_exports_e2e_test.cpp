// A library guide made into an H.264 video and a looping GIF by the page
// itself, in the real Library window of a fresh program on the GTK shell:
// the video is the run's first use of the web view's media stack. The files
// on disk are read back box by box and block by block; a video stopped
// midway drops its choice and leaves no file; the other windows still show
// their pages afterwards. The program runs in a process of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "files/support/guide_fixture.hpp"
#include "json/parse.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/program/program.hpp"
#include "recorder/records/storage/folders.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

namespace animated_exports_e2e_test {

namespace fs = std::filesystem;
using platform::shell::Shell;
namespace testing_hooks = platform::shell::gtk::testing;

constexpr const char* kStep = "VORSEL_ANIMATED_EXPORTS_STEP";
const std::string kGuide = "0123456789abcdef0123456789abcdef";

std::string animated_probe() {
  const std::string bundle = vorsel::e2e::file_text(VORSEL_ANIMATED_PROBE_BUNDLE);
  return "if (location.pathname.endsWith('library.html')) {\n" + bundle + "\n}";
}

// Three recorded steps of 64×48 pictures, the first with a click.
void make_guide(const fs::path& library) {
  auto m = vorsel::files_fixture::guide_manifest("Send the report", 3);
  m.steps[0].clickX = 40;
  m.steps[0].clickY = 50;
  vorsel::files_fixture::put_guide(library, kGuide, m);
}

// A script run in a window's page once `ready` holds there; its answer read
// as JSON.
class PageRun {
 public:
  PageRun(std::string window, std::string ready, std::string call)
      : window_(std::move(window)), ready_(std::move(ready)), call_(std::move(call)) {}
  bool answered(Shell& shell) {
    if (!asked_) {
      asked_ = true;
      testing_hooks::evaluate(shell, window_,
                              "if (document.readyState !== 'complete' || !(" + ready_ + ")) return null;"
                              "return JSON.stringify(await " + call_ + ");",
                              [this](platform::Result<std::string> answer) {
                                if (answer && *answer != "null") {
                                  auto outer = json::parse_tree(*answer);
                                  auto inner = outer.ok() && outer->is_string()
                                                   ? json::parse_tree(outer->get<std::string>())
                                                   : outer;
                                  result_ = inner.ok() ? *inner : json::Value(*answer);
                                } else {
                                  asked_ = false;
                                }
                              });
    }
    return result_.has_value();
  }
  json::Value value() const { return result_.value_or(json::Value()); }

 private:
  std::string window_, ready_, call_;
  bool asked_ = false;
  std::optional<json::Value> result_;
};

PageRun probe(const std::string& call) {
  return PageRun("library", "globalThis.__animatedProbe", "globalThis.__animatedProbe." + call);
}

std::uint32_t be(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<std::uint8_t>(s.at(at + i));
  return v;
}

std::uint32_t le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s.at(at)) | (static_cast<std::uint8_t>(s.at(at + 1)) << 8);
}

// An MP4 box: its type and where its body lies.
struct Box {
  std::string type;
  std::size_t body = 0;
  std::size_t end = 0;
};

std::vector<Box> boxes_in(const std::string& file, std::size_t from, std::size_t to) {
  std::vector<Box> out;
  while (from + 8 <= to) {
    std::size_t size = be(file, from, 4);
    std::size_t header = 8;
    if (size == 1) {
      size = (static_cast<std::size_t>(be(file, from + 8, 4)) << 32) | be(file, from + 12, 4);
      header = 16;
    }
    if (size < header || from + size > to) break;
    out.push_back({file.substr(from + 4, 4), from + header, from + size});
    from += size;
  }
  return out;
}

std::vector<Box> children(const std::string& file, const Box& box, std::size_t skip = 0) {
  return boxes_in(file, box.body + skip, box.end);
}

std::optional<Box> only(const std::vector<Box>& list, const std::string& type) {
  std::optional<Box> found;
  for (const auto& b : list) {
    if (b.type != type) continue;
    if (found) return std::nullopt;
    found = b;
  }
  return found;
}

struct Mp4Facts {
  std::string first;
  std::size_t tracks = 0;
  bool avc1 = false;
  bool avcC = false;
  std::uint32_t width = 0, height = 0, samples = 0;
};

Mp4Facts read_mp4(const std::string& file) {
  Mp4Facts facts;
  const auto top = boxes_in(file, 0, file.size());
  if (top.empty()) return facts;
  facts.first = top.front().type;
  auto moov = only(top, "moov");
  if (!moov) return facts;
  const auto in_moov = children(file, *moov);
  for (const auto& b : in_moov) facts.tracks += b.type == "trak";
  auto trak = only(in_moov, "trak");
  if (!trak) return facts;
  const auto in_trak = children(file, *trak);
  if (auto tkhd = only(in_trak, "tkhd")) {
    // The last eight bytes: width and height in 16.16 fixed point.
    facts.width = be(file, tkhd->end - 8, 4) >> 16;
    facts.height = be(file, tkhd->end - 4, 4) >> 16;
  }
  auto mdia = only(in_trak, "mdia");
  auto minf = mdia ? only(children(file, *mdia), "minf") : std::nullopt;
  auto stbl = minf ? only(children(file, *minf), "stbl") : std::nullopt;
  if (!stbl) return facts;
  const auto in_stbl = children(file, *stbl);
  if (auto stsd = only(in_stbl, "stsd")) {
    // Version and flags, then the entry count.
    if (auto avc1 = only(children(file, *stsd, 8), "avc1")) {
      facts.avc1 = true;
      // The visual sample entry's fixed part is 78 bytes.
      facts.avcC = only(children(file, *avc1, 78), "avcC").has_value();
    }
  }
  if (auto stsz = only(in_stbl, "stsz")) facts.samples = be(file, stsz->body + 8, 4);
  return facts;
}

struct GifFacts {
  std::string header;
  std::uint32_t width = 0, height = 0;
  bool loops = false;
  std::vector<std::uint32_t> delays;  // one per image, in hundredths
  bool ended = false;
};

GifFacts read_gif(const std::string& file) {
  GifFacts facts;
  if (file.size() < 13) return facts;
  facts.header = file.substr(0, 6);
  facts.width = le16(file, 6);
  facts.height = le16(file, 8);
  const auto packed = static_cast<std::uint8_t>(file[10]);
  std::size_t at = 13 + ((packed & 0x80) ? 3u * (1u << ((packed & 7) + 1)) : 0);
  auto skip_blocks = [&] {
    while (at < file.size() && file[at] != 0) at += static_cast<std::uint8_t>(file[at]) + 1;
    ++at;
  };
  std::uint32_t delay = 0;
  while (at < file.size()) {
    const auto kind = static_cast<std::uint8_t>(file[at]);
    if (kind == 0x3b) {
      facts.ended = true;
      break;
    }
    if (kind == 0x21 && at + 1 < file.size()) {
      const auto label = static_cast<std::uint8_t>(file[at + 1]);
      if (label == 0xff && file.compare(at + 3, 11, "NETSCAPE2.0") == 0) facts.loops = true;
      if (label == 0xf9) delay = le16(file, at + 4);
      at += 2;
      skip_blocks();
    } else if (kind == 0x2c && at + 10 <= file.size()) {
      const auto p = static_cast<std::uint8_t>(file[at + 9]);
      facts.delays.push_back(delay);
      at += 10 + ((p & 0x80) ? 3u * (1u << ((p & 7) + 1)) : 0) + 1;
      skip_blocks();
    } else {
      break;
    }
  }
  return facts;
}

TEST(AnimatedExportsEndToEnd, Exports) {
  const char* step = std::getenv(kStep);
  if (!step) GTEST_SKIP() << "a step of AnimatedExportsEndToEnd.AGuideIsMadeIntoAVideoAndAGifByThePage";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  make_guide(*library);
  const fs::path out = fs::path(std::getenv("XDG_DATA_HOME")) / "exports";
  fs::create_directories(out);
  const fs::path video = out / "guide.mp4", gif = out / "guide.gif", stopped = out / "stopped.mp4";
  Shell& shell = platform::shell::get();
  shell.add_init_script(animated_probe());
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});

  const std::string id = "'" + kGuide + "'";
  PageRun made_video = probe("run(" + id + ", 'video', {stepMs: 2000, videoSize: 1280})");
  PageRun made_gif = probe("run(" + id + ", 'gif', {stepMs: 2000, gifSize: 480})");
  PageRun stopped_video = probe("run(" + id + ", 'video', {stepMs: 2000, videoSize: 1280}, 0.3)");
  const std::string shows = "location.protocol === 'qmapp:' && document.body.childElementCount > 0";
  PageRun main_page("main", "true", "Promise.resolve(" + shows + ")");
  PageRun home_page("home", "true", "Promise.resolve(" + shows + ")");
  PageRun library_page("library", "true", "Promise.resolve(" + shows + ")");

  vorsel::e2e::Script script;
  script.then("the start windows are made", [&] { return shell.has_window("main") && shell.has_window("home"); });
  script.then("the Library window opens", [&] {
    auto spec = recorder::startup::window_spec_for("library");
    if (!spec) return false;
    testing_hooks::answer_file_dialogs(shell, {video.string(), gif.string(), stopped.string()});
    return shell.create_window(*spec).ok() && shell.show("library").ok();
  });
  script.then("the page makes the video", [&] { return made_video.answered(shell); });
  script.then("the page makes the GIF", [&] { return made_gif.answered(shell); });
  script.then("a video stopped midway is dropped", [&] { return stopped_video.answered(shell); });
  script.then("the main window still shows its page", [&] { return main_page.answered(shell); });
  script.then("the home window still shows its page", [&] { return home_page.answered(shell); });
  script.then("the Library window still shows its page", [&] { return library_page.answered(shell); });
  script.start(shell, std::chrono::seconds(240));
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "");
  EXPECT_EQ(code, 0);

  // The video: one H.264 track of the frame size, 6 s at 30 frames a second.
  const auto v = made_video.value();
  EXPECT_EQ(v["written"]["name"], "guide.mp4") << v.dump();
  EXPECT_EQ(v["detail"], "6 seconds") << v.dump();
  const auto mp4 = read_mp4(vorsel::e2e::file_text(video));
  EXPECT_EQ(mp4.first, "ftyp");
  EXPECT_EQ(mp4.tracks, 1u);
  EXPECT_TRUE(mp4.avc1);
  EXPECT_TRUE(mp4.avcC);
  EXPECT_EQ(mp4.width, 1280u);
  EXPECT_EQ(mp4.height, 960u);
  EXPECT_EQ(mp4.samples, 181u);

  // The GIF: looping, 91 images whose delays carry their rounding on, so
  // that the file plays its 91 frames of a fifteenth of a second each.
  const auto g = made_gif.value();
  EXPECT_EQ(g["written"]["name"], "guide.gif") << g.dump();
  const auto facts = read_gif(vorsel::e2e::file_text(gif));
  EXPECT_EQ(facts.header, "GIF89a");
  EXPECT_EQ(facts.width, 480u);
  EXPECT_EQ(facts.height, 360u);
  EXPECT_TRUE(facts.loops);
  EXPECT_TRUE(facts.ended);
  ASSERT_EQ(facts.delays.size(), 91u);
  EXPECT_EQ(std::vector<std::uint32_t>(facts.delays.begin(), facts.delays.begin() + 3),
            (std::vector<std::uint32_t>{6, 7, 7}));
  EXPECT_EQ(std::accumulate(facts.delays.begin(), facts.delays.end(), 0u), 606u);

  // Stopped: an AbortError, the choice dropped, no file.
  EXPECT_EQ(stopped_video.value()["aborted"], true) << stopped_video.value().dump();
  EXPECT_EQ(stopped_video.value()["errorName"], "AbortError");
  EXPECT_FALSE(fs::exists(stopped));

  EXPECT_EQ(main_page.value(), true);
  EXPECT_EQ(home_page.value(), true);
  EXPECT_EQ(library_page.value(), true);
}

TEST(AnimatedExportsEndToEnd, AGuideIsMadeIntoAVideoAndAGifByThePage) {
  if (std::getenv(kStep)) GTEST_SKIP();
  if (std::string_view(VORSEL_ANIMATED_PROBE_BUNDLE).empty()) GTEST_SKIP() << "the probe is bundled with esbuild (npm ci)";
  EXPECT_EQ(vorsel::e2e::run_x11_program("AnimatedExportsEndToEnd.Exports", kStep, "animated-exports"), 0);
}

// The timing run of apps/vorsel/bench/exports.sh: a 20-step guide made
// into a video at 1920 and at 1280 and a GIF at 640, 2 s a step; frames a
// second over each making, written to the file the script names.
constexpr const char* kBenchStep = "VORSEL_ANIMATED_BENCH_STEP";
constexpr const char* kBenchOut = "VORSEL_ANIMATED_BENCH_OUT";

TEST(AnimatedExportsBench, Runs) {
  if (!std::getenv(kBenchStep) || !std::getenv(kBenchOut)) GTEST_SKIP() << "a step of apps/vorsel/bench/exports.sh";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  vorsel::files_fixture::put_guide(*library, kGuide, vorsel::files_fixture::guide_manifest("Twenty steps", 20));
  const fs::path out = fs::path(std::getenv("XDG_DATA_HOME")) / "exports";
  fs::create_directories(out);
  Shell& shell = platform::shell::get();
  shell.add_init_script(animated_probe());
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const std::string id = "'" + kGuide + "'";
  struct Making {
    std::string what;
    std::size_t frames;
    PageRun run;
  };
  // 40 s: 1201 frames at 30 a second, 601 at 15.
  std::vector<Making> makings;
  makings.push_back({"video at 1920", 1201, probe("run(" + id + ", 'video', {stepMs: 2000, videoSize: 1920})")});
  makings.push_back({"video at 1280", 1201, probe("run(" + id + ", 'video', {stepMs: 2000, videoSize: 1280})")});
  makings.push_back({"GIF at 640", 601, probe("run(" + id + ", 'gif', {stepMs: 2000, gifSize: 640})")});
  vorsel::e2e::Script script;
  script.then("the start windows are made", [&] { return shell.has_window("main") && shell.has_window("home"); });
  script.then("the Library window opens", [&] {
    auto spec = recorder::startup::window_spec_for("library");
    if (!spec) return false;
    testing_hooks::answer_file_dialogs(shell, {(out / "a.mp4").string(), (out / "b.mp4").string(), (out / "c.gif").string()});
    return shell.create_window(*spec).ok() && shell.show("library").ok();
  });
  for (auto& m : makings) script.then("the page makes the " + m.what, [&] { return m.run.answered(shell); });
  script.start(shell, std::chrono::seconds(1200));
  EXPECT_EQ(recorder::startup::run_app(std::move(description)), 0);
  EXPECT_EQ(script.failed, "");
  std::ofstream file(std::getenv(kBenchOut));
  file.setf(std::ios::fixed);
  file.precision(1);
  for (auto& m : makings) {
    const auto answer = m.run.value();
    ASSERT_TRUE(answer.is_object() && answer.contains("ms")) << m.what << ": " << answer.dump();
    const double seconds = answer["ms"].get<double>() / 1000;
    file << "| " << m.what << " | " << m.frames << " | " << seconds << " s | " << m.frames / seconds << " |\n";
  }
}

TEST(AnimatedExportsBench, TimesTheMakings) {
  if (std::getenv(kBenchStep) || !std::getenv(kBenchOut)) GTEST_SKIP() << "run by apps/vorsel/bench/exports.sh";
  EXPECT_EQ(vorsel::e2e::run_x11_program("AnimatedExportsBench.Runs", kBenchStep, "animated-bench"), 0);
}

}  // namespace animated_exports_e2e_test
