// A library guide made into a PDF, a Word document, a PowerPoint
// presentation, a Markdown zip and a web page by the page itself, in the
// real Library window on the GTK shell under the program's content policy:
// the guide's file bytes, the save dialog (answered through the shell's
// testing hook), the making and the write, each as the export dialog does
// them; the files on disk are then read back. A making stopped midway drops
// its choice and leaves no file. The program runs in a process of its own.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "files/support/guide_fixture.hpp"
#include "json/parse.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/program/program.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/storage/lookups.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

namespace page_exports_e2e_test {

namespace fs = std::filesystem;
namespace records = recorder::records;
using platform::shell::Shell;
namespace testing_hooks = platform::shell::gtk::testing;

constexpr const char* kStep = "VORSEL_PAGE_EXPORTS_STEP";
const std::string kGuide = "0123456789abcdef0123456789abcdef";
const std::string kTitle = "Отправить отчёт";

std::string export_probe() {
  const std::string bundle = vorsel::e2e::file_text(VORSEL_EXPORT_PROBE_BUNDLE);
  return "if (location.pathname.endsWith('library.html')) {\n" + bundle + "\n}";
}

// A screen of an app: title bar, side list, rows of words as dark strokes,
// a few coloured buttons; `seed` moves and sizes everything, so no two
// screens share their bytes.
std::string drawn_screen(std::uint32_t seed) {
  constexpr std::uint32_t w = 1920, h = 1080;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 255);
  std::uint32_t state = seed * 2654435761u + 1;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const auto fill = [&](int x, int y, int rw, int rh, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    for (int yy = std::max(0, y); yy < std::min<int>(h, y + rh); ++yy)
      for (int xx = std::max(0, x); xx < std::min<int>(w, x + rw); ++xx) {
        auto* p = rgba.data() + (std::size_t(yy) * w + xx) * 4;
        p[0] = r, p[1] = g, p[2] = b;
      }
  };
  fill(0, 0, w, 48, 40, 44, 52);
  fill(0, 48, 300, h - 48, 242, 243, 245);
  for (int row = 0; row < 40; ++row) {
    const int y = 70 + row * 25 + static_cast<int>(next() % 4);
    int x = (row % 3 == 0 ? 20 : 330) + static_cast<int>(next() % 12);
    const int words = 3 + static_cast<int>(next() % 9);
    for (int word = 0; word < words && x < static_cast<int>(w) - 60; ++word) {
      const int letters = 2 + static_cast<int>(next() % 9);
      for (int l = 0; l < letters; ++l) {
        // A letter: a few strokes of grey ink.
        const std::uint8_t ink = static_cast<std::uint8_t>(30 + next() % 90);
        fill(x, y + static_cast<int>(next() % 4), 2 + static_cast<int>(next() % 4), 8 + static_cast<int>(next() % 5), ink, ink, ink);
        x += 7 + static_cast<int>(next() % 4);
      }
      x += 9;
    }
  }
  for (int b = 0; b < 4; ++b) {
    fill(400 + static_cast<int>(next() % 1300), 200 + static_cast<int>(next() % 760), 120, 36, 37,
         static_cast<std::uint8_t>(99 + next() % 60), 235);
  }
  return recorder::tables::encode_webp_at(rgba, w, h, 80).value();
}

// A click on its target and one annotation of each kind.
void mark_every_kind(records::Step& step) {
  step.clickX = 40;
  step.clickY = 50;
  step.targetRect = records::PercentBox{30, 40, 20, 20};
  step.annotations = {records::Callout{"c1", 1, 20, 20, "A callout"}, records::Rectangle{"r1", 50, 10, 30, 30, ""},
                      records::Arrow{"a1", 10, 80, 40, 60, "Look"}};
}

// Three recorded steps of 64×48 pictures: the first with a click and one
// annotation of each kind, the second covered by hand; a text step with a
// link after the third.
void make_guide(const fs::path& library) {
  auto m = vorsel::files_fixture::guide_manifest(kTitle, 3);
  auto& first = m.steps[0];
  mark_every_kind(first);
  first.notes = {{records::NoteKind::tip, "Press Enter to go faster"}};
  // Two desktop entries of one program: one app to the reader.
  first.app = records::StepApp{"GTK+ Demo", std::string("org.gtk.Demo"), std::nullopt};
  m.steps[1].app = records::StepApp{"GTK+ Demo", std::string("gtk3-demo"), std::nullopt};
  auto& covered = m.steps[1];
  covered.redactions = {{records::MarkKind::byHand, 1, 1, 5, 5}};
  covered.frame.file = recorder::storage::covered_frame_name(covered.frame.file, 1).value();
  records::TextStep text;
  text.seq = 9;
  text.title = "Read the manual";
  text.description = "Everything else is there.";
  text.link = records::Link{"The manual", "https://example.com/manual"};
  m.steps[2].after.push_back(text);
  // A covered frame name needs the manifest version that admits it.
  m.v = recorder::manifest::manifest_version(m.steps);
  vorsel::files_fixture::put_guide(library, kGuide, m);
}

// Two full-size screens with every kind of mark, one of them at the
// picture's corner, and a third with none: the documents' pictures made by
// the native side are compared with the canvas's.
const std::string kMarkedGuide = "fedcba9876543210fedcba9876543210";
void make_marked_guide(const fs::path& library) {
  auto m = vorsel::files_fixture::guide_manifest("Marked screens", 3);
  for (auto& step : m.steps) {
    step.frame.pixelWidth = 1920;
    step.frame.pixelHeight = 1080;
  }
  auto& first = m.steps[0];
  mark_every_kind(first);
  auto& second = m.steps[1];
  second.clickX = 99.5;
  second.clickY = 0.5;
  second.annotations = {records::Callout{"c2", 100, 1, 98, "Down in the corner"},
                        records::Arrow{"a2", 90, 90, 99, 99, ""}};
  auto& bare = m.steps[2];
  bare.clickX.reset();
  bare.clickY.reset();
  bare.targetRect.reset();
  vorsel::files_fixture::put_guide(library, kMarkedGuide, m);
  for (const auto& step : m.steps)
    vorsel::files_fixture::put(library / kMarkedGuide / step.frame.file, drawn_screen(77 + static_cast<std::uint32_t>(step.seq)));
}

// A probe run in the Library page once the probe is there; its answer as JSON.
class ProbeRun {
 public:
  explicit ProbeRun(std::string call, std::string probe = "__exportProbe")
      : call_(std::move(call)), probe_(std::move(probe)) {}
  bool answered(Shell& shell) {
    if (!asked_) {
      asked_ = true;
      testing_hooks::evaluate(shell, "library",
                              "const probe = globalThis." + probe_ + ";"
                              "if (document.readyState !== 'complete' || !probe) return null;"
                              "return JSON.stringify(await probe." +
                                  call_ + ");",
                              [this](platform::Result<std::string> answer) {
                                if (answer && *answer != "null") {
                                  auto outer = json::parse_tree(*answer);
                                  auto inner = outer.ok() && outer->is_string() ? json::parse_tree(outer->get<std::string>())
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
  std::string call_, probe_;
  bool asked_ = false;
  std::optional<json::Value> result_;
};

// The steps every run here starts with: the start windows, then the Library
// window, its save dialogs answered in turn with `answers`.
void open_library(vorsel::e2e::Script& script, Shell& shell, std::vector<std::optional<std::string>> answers) {
  script.then("the start windows are made", [&] { return shell.has_window("main") && shell.has_window("home"); });
  script.then("the Library window opens", [&shell, answers] {
    auto spec = recorder::startup::window_spec_for("library");
    if (!spec) return false;
    testing_hooks::answer_file_dialogs(shell, answers);
    return shell.create_window(*spec).ok() && shell.show("library").ok();
  });
}

// The entries of a zip file by name: compression method and, when stored,
// the bytes.
struct ZipEntry {
  std::uint16_t method = 0;
  std::string data;
};

std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

std::uint32_t be32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

std::vector<std::pair<std::string, ZipEntry>> zip_entries(const std::string& zip) {
  std::vector<std::pair<std::string, ZipEntry>> out;
  std::size_t at = 0;
  while (at + 30 <= zip.size() && le(zip, at, 4) == 0x04034b50) {
    const auto flags = le(zip, at + 6, 2);
    const auto method = static_cast<std::uint16_t>(le(zip, at + 8, 2));
    const auto size = le(zip, at + 18, 4);
    const auto name_len = le(zip, at + 26, 2);
    const auto extra_len = le(zip, at + 28, 2);
    std::string name = zip.substr(at + 30, name_len);
    const std::size_t data = at + 30 + name_len + extra_len;
    if (flags & 0x08) break;  // sizes after the data: not read here
    out.push_back({name, {method, method == 0 ? zip.substr(data, size) : std::string()}});
    at = data + size;
  }
  return out;
}

std::vector<std::string> names_of(const std::vector<std::pair<std::string, ZipEntry>>& entries) {
  std::vector<std::string> names;
  for (const auto& [name, _] : entries) names.push_back(name);
  return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string run_tool(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Whether the bytes decode as a PNG picture with pixels.
bool decodes_as_png(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return false;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* picture = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  ok = picture && gdk_pixbuf_get_width(picture) > 0 && gdk_pixbuf_get_height(picture) > 0;
  g_object_unref(loader);
  return ok;
}

// The names a zip's central directory lists.
std::vector<std::string> listed(const fs::path& zip) {
  std::vector<std::string> names;
  const std::string text = run_tool("unzip -Z1 '" + zip.string() + "'");
  std::size_t from = 0;
  for (auto at = text.find('\n'); at != std::string::npos; from = at + 1, at = text.find('\n', from)) {
    names.push_back(text.substr(from, at - from));
  }
  return names;
}

std::string base64_decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    auto at = alphabet.find(c);
    if (at == std::string::npos) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(at);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(PageExportsEndToEnd, Exports) {
  const char* step = std::getenv(kStep);
  if (!step) GTEST_SKIP() << "a step of PageExportsEndToEnd.AGuideIsMadeIntoDocumentsByThePage";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  make_guide(*library);
  make_marked_guide(*library);
  const fs::path out = fs::path(std::getenv("XDG_DATA_HOME")) / "exports";
  fs::create_directories(out);
  const std::map<std::string, fs::path> files = {{"pdf", out / "guide.pdf"},     {"word", out / "guide.docx"},
                                                 {"powerPoint", out / "guide.pptx"}, {"markdown", out / "guide.zip"},
                                                 {"webPage", out / "guide.html"}, {"stopped", out / "stopped.pdf"}};
  Shell& shell = platform::shell::get();
  shell.add_init_script(export_probe());
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});

  const std::vector<std::string> formats = {"pdf", "word", "powerPoint", "markdown", "webPage"};
  std::map<std::string, ProbeRun> runs;
  for (const auto& f : formats) runs.emplace(f, ProbeRun("run('" + kGuide + "', '" + f + "')"));
  ProbeRun stopped("run('" + kGuide + "', 'pdf', true)");
  ProbeRun small_pictures("samePictures('" + kGuide + "')");
  ProbeRun marked_pictures("samePictures('" + kMarkedGuide + "')");

  vorsel::e2e::Script script;
  std::vector<std::optional<std::string>> answers;
  for (const auto& f : formats) answers.push_back(files.at(f).string());
  answers.push_back(files.at("stopped").string());
  open_library(script, shell, answers);
  for (const auto& f : formats) {
    script.then("the page makes the " + f + " export", [&, f] { return runs.at(f).answered(shell); });
  }
  script.then("a PDF stopped midway is dropped", [&] { return stopped.answered(shell); });
  script.then("the small pictures are made both ways", [&] { return small_pictures.answered(shell); });
  script.then("the marked screens are made both ways", [&] { return marked_pictures.answered(shell); });
  script.start(shell, std::chrono::seconds(120));
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "");
  EXPECT_EQ(code, 0);

  for (const auto& f : formats) {
    const auto answer = runs.at(f).value();
    ASSERT_TRUE(answer.is_object() && answer.contains("written")) << f << ": " << answer.dump();
    EXPECT_EQ(answer["written"]["name"], files.at(f).filename().string()) << f << ": " << answer.dump();
    EXPECT_EQ(answer["written"]["bytes"], fs::exists(files.at(f)) ? fs::file_size(files.at(f)) : 0) << f;
    EXPECT_EQ(answer["progress"], 1) << f;
  }

  // PDF: cover, contents and a page per step (the text step too), the
  // Cyrillic title read back from the embedded face.
  const std::string pdf = vorsel::e2e::file_text(files.at("pdf"));
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_EQ(runs.at("pdf").value()["detail"], "6 pages");
  EXPECT_NE(run_tool("pdfinfo '" + files.at("pdf").string() + "'").find("Pages:           6"), std::string::npos);
  const std::string read = run_tool("pdftotext -enc UTF-8 '" + files.at("pdf").string() + "' -");
  EXPECT_NE(read.find(kTitle), std::string::npos) << read;
  EXPECT_NE(read.find("Read the manual"), std::string::npos);
  // What the review shows of a step: its note with its kind, its labelled callout by number.
  const auto words = [](std::string text) {
    std::string out;
    for (char c : text) {
      const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
      if (!blank) out += c;
      else if (!out.empty() && out.back() != ' ') out += ' ';
    }
    return out;
  };
  const auto shows_labels = [&](const std::string& what, const std::string& text) {
    const std::string w = words(text);
    EXPECT_NE(w.find("Tip Press Enter to go faster"), std::string::npos) << what << ": " << w;
    EXPECT_NE(w.find("1 A callout"), std::string::npos) << what << ": " << w;
    EXPECT_EQ(count_of(w, "GTK+ Demo"), 1u) << what << ": " << w;
  };
  shows_labels("PDF", read);
  const auto xml_text = [](std::string xml) {
    std::string out;
    bool in_tag = false;
    for (std::size_t at = 0; at < xml.size(); ++at) {
      if (xml[at] == '<') {
        in_tag = true;
        // A paragraph's end parts its words from the next one's.
        if (xml.compare(at, 6, "</w:p>") == 0 || xml.compare(at, 6, "</a:p>") == 0) out += ' ';
      } else if (xml[at] == '>') {
        in_tag = false;
      } else if (!in_tag) {
        out += xml[at];
      }
    }
    return out;
  };
  shows_labels("Word", xml_text(run_tool("unzip -p '" + files.at("word").string() + "' word/document.xml")));
  std::string deck = run_tool("unzip -p '" + files.at("powerPoint").string() + "' 'ppt/slides/slide*.xml' 'ppt/notesSlides/notesSlide*.xml'");
  // The notes pages repeat the slide's picture and number; the words are read once each.
  const std::string deck_words = xml_text(deck);
  EXPECT_NE(words(deck_words).find("Tip: Press Enter to go faster"), std::string::npos) << deck_words;
  EXPECT_NE(words(deck_words).find("1 A callout"), std::string::npos) << deck_words;
  EXPECT_NE(words(deck_words).find("Recorded in GTK+ Demo."), std::string::npos) << deck_words;

  // Word and PowerPoint unzip with their parts.
  const auto docx = listed(files.at("word"));
  EXPECT_TRUE(has(docx, "word/document.xml") && has(docx, "word/numbering.xml") && has(docx, "[Content_Types].xml"));
  EXPECT_EQ(std::count_if(docx.begin(), docx.end(), [](auto& n) { return n.rfind("word/media/", 0) == 0; }), 3);
  for (const auto& name : docx) {
    if (name.rfind("word/media/", 0) != 0) continue;
    EXPECT_TRUE(decodes_as_png(run_tool("unzip -p '" + files.at("word").string() + "' '" + name + "'"))) << name;
  }
  const auto pptx = listed(files.at("powerPoint"));
  EXPECT_TRUE(has(pptx, "ppt/presentation.xml") && has(pptx, "ppt/slides/slide5.xml"));
  EXPECT_FALSE(has(pptx, "ppt/slides/slide6.xml"));
  EXPECT_EQ(runs.at("powerPoint").value()["detail"], "5 slides");

  // Markdown: stored entries, the pictures as PNGs of the frame size.
  const auto md = zip_entries(vorsel::e2e::file_text(files.at("markdown")));
  EXPECT_EQ(names_of(md), (std::vector<std::string>{"images/step-01.png", "images/step-02.png", "images/step-03.png",
                                                    kTitle + ".md"}));
  for (const auto& [name, entry] : md) {
    EXPECT_EQ(entry.method, 0) << name;
    if (name.ends_with(".png")) {
      ASSERT_GE(entry.data.size(), 24u) << name;
      EXPECT_EQ(entry.data.substr(1, 3), "PNG") << name;
      // The header's width and height, big-endian.
      EXPECT_EQ(be32(entry.data, 16), 64u) << name;
      EXPECT_EQ(be32(entry.data, 20), 48u) << name;
    } else {
      EXPECT_NE(entry.data.find("[The manual](https://example.com/manual)"), std::string::npos) << entry.data;
      EXPECT_NE(entry.data.find("> **Tip** Press Enter to go faster"), std::string::npos) << entry.data;
      EXPECT_NE(entry.data.find("- **1** A callout"), std::string::npos) << entry.data;
      EXPECT_NE(entry.data.find("_Recorded in GTK+ Demo._"), std::string::npos) << entry.data;
    }
  }

  // The web page: a section per step and the frames inlined.
  const std::string html = vorsel::e2e::file_text(files.at("webPage"));
  EXPECT_EQ(count_of(html, "<section class=\"step\">"), 4u);
  EXPECT_EQ(count_of(html, "<img src=\"data:image/webp;base64,"), 3u);
  const auto at = html.find("data:image/webp;base64,") + 23;
  const std::string picture = base64_decode(html.substr(at, html.find('"', at) - at));
  EXPECT_EQ(picture.substr(0, 4), "RIFF");
  EXPECT_EQ(picture.substr(8, 4), "WEBP");
  EXPECT_NE(html.find("ann-fade-1-1"), std::string::npos);
  EXPECT_NE(html.find("<strong>Tip</strong> Press Enter to go faster"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"marker-number\">1</span> A callout"), std::string::npos);

  // The documents' pictures, made by the native side, hold the canvas's
  // pixels within two levels: the web view's WebP decoder and the native
  // one differ by a level at a few values, the marks' smoothed edges by a
  // rounding.
  for (auto* run : {&small_pictures, &marked_pictures}) {
    const auto answer = run->value();
    ASSERT_TRUE(answer.is_array() && answer.size() == 3) << answer.dump();
    for (const auto& picture : answer) {
      EXPECT_EQ(picture["served"], true) << picture.dump();
      EXPECT_EQ(picture["lengths"][0], picture["lengths"][1]) << picture.dump();
      EXPECT_LE(picture["most"].get<double>(), 2) << picture.dump();
    }
    std::cout << "pictures made both ways: " << answer.dump() << std::endl;
  }
  // Without marks, nearly every value is the same.
  const auto bare = marked_pictures.value()[2];
  EXPECT_LT(bare["differing"].get<double>(), bare["lengths"][0].get<double>() / 1000) << bare.dump();

  // Stopped: an AbortError, the choice dropped, no file.
  ASSERT_TRUE(stopped.value().is_object()) << stopped.value().dump();
  EXPECT_EQ(stopped.value()["aborted"], true) << stopped.value().dump();
  EXPECT_EQ(stopped.value()["errorName"], "AbortError");
  EXPECT_FALSE(fs::exists(files.at("stopped")));
}

TEST(PageExportsEndToEnd, AGuideIsMadeIntoDocumentsByThePage) {
  if (std::getenv(kStep)) GTEST_SKIP();
  if (std::string_view(VORSEL_EXPORT_PROBE_BUNDLE).empty()) GTEST_SKIP() << "the probe is bundled with esbuild (npm ci)";
  EXPECT_EQ(vorsel::e2e::run_x11_program("PageExportsEndToEnd.Exports", kStep, "page-exports"), 0);
}

// The timing run of apps/vorsel/bench/exports.sh: a 50-step guide of drawn
// 1920×1080 screens made into a PDF and a Word document, and a 20-step one
// into a 40 s video at 1920, each by the export modules of this tree and, when
// the script hands in a bundle of an earlier tree's (VORSEL_PAGE_BENCH_BEFORE),
// by those too, in turn, so both see the same load. Every making has a guide
// of its own, its pictures drawn for it. The medians go to the file the
// script names.
constexpr const char* kBenchStep = "VORSEL_PAGE_BENCH_STEP";
constexpr const char* kBenchOut = "VORSEL_PAGE_BENCH_OUT";
constexpr const char* kBenchBefore = "VORSEL_PAGE_BENCH_BEFORE";

// A guide of `steps` steps of drawn screens, each with a click, a labelled
// callout and a tip, as reviewed guides have.
void make_bench_guide(const fs::path& library, const std::string& id, std::size_t steps, std::uint32_t seed) {
  auto m = vorsel::files_fixture::guide_manifest("Bench guide " + std::to_string(seed), steps);
  for (auto& step : m.steps) {
    step.frame.pixelWidth = 1920;
    step.frame.pixelHeight = 1080;
    step.clickX = 20 + static_cast<double>(step.seq % 6) * 10;
    step.clickY = 30 + static_cast<double>(step.seq % 5) * 10;
    step.targetRect = records::PercentBox{*step.clickX - 4, *step.clickY - 2, 8, 4};
    step.annotations = {records::Callout{"c1", 1, 70, 20, "The field to fill in"}};
    step.notes = {{records::NoteKind::tip, "Press Enter to go on"}};
  }
  vorsel::files_fixture::put_guide(library, id, m);
  for (const auto& step : m.steps) {
    vorsel::files_fixture::put(library / id / step.frame.file, drawn_screen(seed * 1000 + static_cast<std::uint32_t>(step.seq)));
  }
}

// The processor time, in seconds, used so far by this process and every
// process under it (the web view's): a figure that a busy machine stretches
// far less than the time on the clock.
double program_cpu_seconds() {
  std::map<long, long> parent;
  std::map<long, double> used;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the command's name in brackets: state, parent, … utime (14th field), stime.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    long ppid = 0, skip = 0, utime = 0, stime = 0;
    fields >> state >> ppid;
    for (int i = 0; i < 9; ++i) fields >> skip;
    fields >> utime >> stime;
    const long pid = std::stol(name);
    parent[pid] = ppid;
    used[pid] = static_cast<double>(utime + stime) / tick;
  }
  double total = 0;
  for (const auto& [pid, seconds] : used) {
    for (long at = pid; at > 1; at = parent.count(at) ? parent[at] : 0) {
      if (at == getpid()) {
        total += seconds;
        break;
      }
    }
  }
  return total;
}

std::string bench_id(std::size_t n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032zx", n + 0xbe00);
  return text;
}

TEST(PageExportsBench, Runs) {
  if (!std::getenv(kBenchStep) || !std::getenv(kBenchOut)) GTEST_SKIP() << "a step of apps/vorsel/bench/exports.sh";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  const fs::path out = fs::path(std::getenv("XDG_DATA_HOME")) / "exports";
  fs::create_directories(out);
  const char* before_bundle = std::getenv(kBenchBefore);
  const bool with_before = before_bundle && *before_bundle;
  const int repetitions = std::getenv("VORSEL_PAGE_BENCH_REPETITIONS") ? std::atoi(std::getenv("VORSEL_PAGE_BENCH_REPETITIONS")) : 2;

  struct Making {
    std::string what, format, options, probe;
    std::size_t steps;
    std::string id;
    std::optional<ProbeRun> run;
    std::optional<double> cpu_from, cpu;
  };
  struct Kind {
    std::string what, format, options;
    std::size_t steps;
  };
  const std::vector<Kind> kinds = {{"PDF of 50 steps", "pdf", "{}", 50},
                                   {"Word of 50 steps", "word", "{}", 50},
                                   {"video of 20 steps at 1920", "video", "{stepMs: 2000, videoSize: 1920}", 20}};
  std::vector<std::string> probes = {"__exportProbe"};
  if (with_before) probes.insert(probes.begin(), "__exportProbeBefore");
  std::vector<Making> makings;
  for (int rep = 0; rep < repetitions; ++rep)
    for (const auto& kind : kinds)
      for (const auto& probe : probes) makings.push_back({kind.what, kind.format, kind.options, probe, kind.steps, "", std::nullopt, std::nullopt, std::nullopt});
  for (std::size_t at = 0; at < makings.size(); ++at) {
    auto& m = makings[at];
    m.id = bench_id(at);
    make_bench_guide(*library, m.id, m.steps, static_cast<std::uint32_t>(at + 1));
    m.run.emplace("run('" + m.id + "', '" + m.format + "', false, " + m.options + ")", m.probe);
  }

  Shell& shell = platform::shell::get();
  std::string init;
  if (with_before) {
    // The earlier tree's probe, set aside under a name of its own before this tree's comes.
    // Each bundle's transport puts its receiver on the page for good; the
    // earlier one's is let go, or this tree's bundle stops right there and
    // the earlier probe would answer for both.
    init = "const define = Object.defineProperty;\n"
           "Object.defineProperty = (o, key, d) => define(o, key, key === '__quellmarkTransport' ? {...d, configurable: true} : d);\n"
           "try {\n" + vorsel::e2e::file_text(before_bundle) + "\n} finally { Object.defineProperty = define; }\n"
           "globalThis.__exportProbeBefore = globalThis.__exportProbe;\n"
           "if (!delete globalThis.__quellmarkTransport) throw new Error('the earlier transport stays');\n";
  }
  init += vorsel::e2e::file_text(VORSEL_EXPORT_PROBE_BUNDLE);
  shell.add_init_script("if (location.pathname.endsWith('library.html')) {\n" + init + "\n}");
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  vorsel::e2e::Script script;
  std::vector<std::optional<std::string>> answers;
  for (std::size_t at = 0; at < makings.size(); ++at) answers.push_back((out / ("made-" + std::to_string(at))).string());
  open_library(script, shell, answers);
  for (auto& m : makings)
    script.then("the page makes the " + m.what, [&] {
      if (!m.cpu_from) m.cpu_from = program_cpu_seconds();
      const bool done = m.run->answered(shell);
      if (done && !m.cpu) m.cpu = program_cpu_seconds() - *m.cpu_from;
      return done;
    });
  script.start(shell, std::chrono::seconds(1800));
  EXPECT_EQ(recorder::startup::run_app(std::move(description)), 0);
  EXPECT_EQ(script.failed, "");

  std::map<std::string, std::map<std::string, std::vector<double>>> seconds, cpu;
  for (auto& m : makings) {
    const auto answer = m.run->value();
    ASSERT_TRUE(answer.is_object() && answer.contains("ms")) << m.what << ": " << answer.dump();
    seconds[m.what][m.probe].push_back(answer["ms"].get<double>() / 1000);
    cpu[m.what][m.probe].push_back(m.cpu.value_or(0));
    // Where the time went, for reading in the log beside the table.
    std::cout << m.what << " (" << m.probe << ", processor " << m.cpu.value_or(0) << " s): " << answer.dump() << std::endl;
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  std::ofstream file(std::getenv(kBenchOut));
  file.setf(std::ios::fixed);
  file.precision(1);
  for (const auto& kind : kinds) {
    const auto& by = seconds[kind.what];
    const auto& used = cpu[kind.what];
    const double after = median(by.at("__exportProbe"));
    const auto figure = [&](const char* probe) {
      std::ostringstream text;
      text.setf(std::ios::fixed);
      text.precision(1);
      text << median(by.at(probe)) << " s (" << median(used.at(probe)) << " s)";
      return text.str();
    };
    file << "| " << kind.what << " | ";
    if (with_before) {
      const double before = median(by.at("__exportProbeBefore"));
      file << figure("__exportProbeBefore") << " | " << figure("__exportProbe") << " | " << before / after << " |\n";
    } else {
      file << "| " << figure("__exportProbe") << " | |\n";
    }
  }
}

TEST(PageExportsBench, TimesTheMakings) {
  if (std::getenv(kBenchStep) || !std::getenv(kBenchOut)) GTEST_SKIP() << "run by apps/vorsel/bench/exports.sh";
  EXPECT_EQ(vorsel::e2e::run_x11_program("PageExportsBench.Runs", kBenchStep, "page-bench"), 0);
}

}  // namespace page_exports_e2e_test
