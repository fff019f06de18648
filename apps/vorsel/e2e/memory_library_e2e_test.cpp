// The figures apps/vorsel/bench/memory.sh --library gives: the Library
// window of the real program over a library of thousands of guides. Run
// alone, without VORSEL_MEMORY_FIGURES and VORSEL_MEMORY_LIBRARY, it is
// skipped.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "memory_figures.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/library_listing.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/context.hpp"
#include "x11_program.hpp"

namespace memory_e2e_test {

using namespace std::chrono_literals;

// The Library window over a library of many guides the size of saved ones
// (written by the listing benchmark with VORSEL_BENCH_LIBRARY_AT and linked
// in here, every cover a screen-sized picture, the listing's record written
// before the program starts): the time to its first cards on the first
// opening after the start (cold) and on opening it again after it was
// closed (warm), the time of a search, the tree's memory before, at its
// peak while the whole list is scrolled through, after that, and a minute
// after the window closed.
// How many of the newest guides have the small cover their save made: more
// than the first screens hold.
constexpr std::size_t kSavedWithCovers = 100;

TEST(MemoryFigures, LibraryOfManyGuides) {
  const char* out = std::getenv("VORSEL_MEMORY_FIGURES");
  const char* kept = std::getenv("VORSEL_MEMORY_LIBRARY");
  if (!out || !kept) GTEST_SKIP() << "run by apps/vorsel/bench/memory.sh --library";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  std::filesystem::create_directories(library->parent_path());
  ASSERT_EQ(std::system(("cp -al '" + std::string(kept) + "' '" + library->string() + "'").c_str()), 0);
  const auto cover = library->parent_path() / "cover.webp";
  std::ofstream(cover, std::ios::binary) << screen_picture();
  std::size_t guides = 0;
  for (const auto& folder : std::filesystem::directory_iterator(*library)) {
    ++guides;
    for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
      if (file.path().filename() == "manifest.json") continue;
      std::filesystem::remove(file.path());
      std::filesystem::create_hard_link(cover, file.path());
    }
  }
  ASSERT_GT(guides, 0u);
  // A user's library was listed before, in an earlier run: the listing's
  // record is on disk when the program starts. It is written only for
  // manifests whose change time has settled, and linking them changed it;
  // and by a process of its own, so that what that listing held is in
  // none of the figures.
  std::this_thread::sleep_for(4s);
  const auto data = recorder::storage::app_data_dir();
  ASSERT_TRUE(data);
  const pid_t lister = ::fork();
  ASSERT_GE(lister, 0);
  if (lister == 0) {
    recorder::storage::keep_listing_records_in(*data / "listing-records");
    const bool all = recorder::storage::summarize_folder_guides(*library).guides == guides;
    recorder::storage::wait_for_listing_records();
    // The newest guides were saved by this program, which made their small
    // covers then; the older ones come from before that and have none, and
    // are made small when first shown. Found without a listing of its own,
    // so that the record is the one a view leaves.
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> saved;
    for (const auto& folder : std::filesystem::directory_iterator(*library))
      saved.emplace_back(std::filesystem::last_write_time(folder.path() / "manifest.json"),
                         folder.path().filename().string());
    std::sort(saved.begin(), saved.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (std::size_t i = 0; i < std::min(kSavedWithCovers, saved.size()); ++i)
      recorder::storage::keep_list_size_cover_of(*library, saved[i].second);
    std::_Exit(all ? 0 : 1);
  }
  int listed = 0;
  ASSERT_EQ(::waitpid(lister, &listed, 0), lister);
  ASSERT_TRUE(WIFEXITED(listed) && WEXITSTATUS(listed) == 0) << "the record was not written";

  std::ostringstream figures;
  figures << "guides " << guides << "\n";
  PeakWatch watch;
  Clock::time_point mark;
  SettledFigures settled(figures);
  auto elapsed_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mark).count();
  };
  // What the page last said, on the error stream whenever it changes.
  auto done = [](std::string word) {
    return [word = std::move(word), said = std::string()](const std::string& a) mutable {
      if (a != said) std::fprintf(stderr, "page: %s\n", (said = a).c_str());
      return a == "\"" + word + "\"";
    };
  };
  // The first cards in view with their covers drawn.
  const std::string first_cards = R"JS(
    const main = document.querySelector('.qm-library__main');
    const covers = [...document.querySelectorAll('.qm-card__cover img')];
    const loaded = covers.filter((img) => img.complete && img.naturalWidth > 0).length;
    if (!main || covers.length < 4 || loaded < covers.length)
      return document.querySelectorAll('.qm-card').length + ' cards, ' + loaded + ' of ' + covers.length + ' covers';
    return 'shown';
  )JS";

  // Where an opening's time goes, by the page's own clock: when the window
  // became visible, when the guide list's answer came and how long its
  // text took to parse, when the first card was drawn and when the last
  // cover of the first screen had loaded; and each call's round trip.
  // Put into every page before its own scripts run, so that it sees a page
  // that loads on the first opening as well as one shown again.
  const std::string probe = R"JS((() => {
    if (!location.pathname.includes('library')) return;
    const p = (window.__probe = { started: Date.now(), visible: 0, calls: [], parses: [], firstCard: 0, lastCover: 0, covers: 0, gap: 0, gapAt: 0 });
    // The longest gap between frames in the opening's first two seconds.
    const frames = () => {
      let last = 0;
      const frame = (now) => {
        const at = performance.timeOrigin + now;
        if (last && at - last > p.gap) Object.assign(p, { gap: at - last, gapAt: last });
        last = at;
        if (at - p.visible < 2000) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    };
    const reset = () => {
      Object.assign(p, { visible: Date.now(), calls: [], parses: [], firstCard: 0, lastCover: 0, covers: 0, gap: 0, gapAt: 0 });
      frames();
    };
    if (document.visibilityState === 'visible') reset();
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') reset();
    });
    const parse = JSON.parse;
    JSON.parse = function (text, ...rest) {
      const from = Date.now();
      const value = parse.call(this, text, ...rest);
      if (typeof text === 'string' && text.length > 100000) p.parses.push({ from, ms: Date.now() - from, kb: text.length >> 10 });
      return value;
    };
    const handler = window.webkit.messageHandlers.quellmark;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (message) => {
      const sent = Date.now();
      return post(message).then((reply) => {
        if (message && message.op === 'invoke')
          p.calls.push({ name: message.name, sent, back: Date.now(), kb: ((reply && reply.json) || '').length >> 10 });
        return reply;
      });
    };
    new MutationObserver(() => {
      if (!p.firstCard && document.querySelector('.qm-card')) p.firstCard = Date.now();
    }).observe(document, { childList: true, subtree: true });
    document.addEventListener('load', (e) => {
      if (e.target instanceof HTMLImageElement && e.target.closest('.qm-card__cover')) {
        p.lastCover = Date.now();
        p.covers++;
      }
    }, true);
  })();)JS";
  shell.add_init_script(probe);
  // The probe's times as milliseconds after the tray's item was chosen.
  const std::string probe_times = R"JS(
    const p = window.__probe;
    if (!p) return 'no probe';
    const call = (name) => p.calls.find((c) => c.name === name) || { sent: 0, back: 0, kb: 0 };
    const guides = call('library_guides');
    const views = call('libraries_view');
    const parse = p.parses[0] || { from: 0, ms: 0, kb: 0 };
    return [p.visible, guides.sent, guides.back, guides.kb, parse.from, parse.ms, views.back, p.firstCard, p.lastCover, p.covers,
            p.started, Math.round(p.gap), Math.round(p.gapAt)].join(' ');
  )JS";
  std::int64_t mark_epoch_ms = 0;
  auto epoch_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };

  // Scrolling 5,000 cards a screen at a time takes minutes on two busy cores.
  vorsel::e2e::PageSteps steps(std::chrono::seconds(1800));
  steps.native("set-up made the windows", [&] { return shell.has_window("home"); });
  steps.native("the start figure settles", settled("start"));
  for (const char* open : {"cold_open", "warm_open"}) {
    steps.native(std::string("the tray's Open Library is chosen: ") + open, [&, open] {
      watch.reset(open);
      mark = Clock::now();
      mark_epoch_ms = epoch_ms();
      return platform::shell::gtk::testing::activate_tray_item(shell, "quellmark.app-item");
    });
    steps.in_page("the first cards and their covers show", "library", first_cards, done("shown"));
    steps.native("the time is taken", [&, open] {
      figures << open << "_ms " << elapsed_ms() << "\n";
      return true;
    });
    steps.in_page("the page's times are read", "library", probe_times, [&, open](const std::string& a) {
      if (a == "\"no probe\"") return true;
      std::istringstream in(a.size() > 2 ? a.substr(1, a.size() - 2) : a);
      std::int64_t visible = 0, sent = 0, back = 0, kb = 0, parsed_at = 0, parse_ms = 0, views = 0, first_card = 0,
                   last_cover = 0, covers = 0, started = 0, gap = 0, gap_at = 0;
      if (!(in >> visible >> sent >> back >> kb >> parsed_at >> parse_ms >> views >> first_card >> last_cover >> covers >>
            started >> gap >> gap_at))
        return false;
      auto after = [&](std::int64_t at) { return at == 0 ? -1 : at - mark_epoch_ms; };
      figures << open << "_visible_ms " << after(visible) << "\n"
              << open << "_guides_sent_ms " << after(sent) << "\n"
              << open << "_guides_back_ms " << after(back) << "\n"
              << open << "_guides_kb " << kb << "\n"
              << open << "_parse_ms " << parse_ms << "\n"
              << open << "_views_back_ms " << after(views) << "\n"
              << open << "_first_card_ms " << after(first_card) << "\n"
              << open << "_last_cover_ms " << after(last_cover) << "\n"
              << open << "_covers " << covers << "\n"
              << open << "_script_ms " << after(started) << "\n"
              << open << "_longest_gap_ms " << gap << "\n"
              << open << "_longest_gap_at_ms " << after(gap_at) << "\n"
              << open << "_tray_at " << mark_epoch_ms << "\n";
      return true;
    });
    if (std::string(open) == "warm_open") break;
    // Each query another guide's title; the page's own clock times it, from
    // the typed text to the count line that answers it.
    for (const char* query : {"office printer 1234", "office printer 4321", "office printer 777"}) {
      steps.in_page(std::string("searched for ") + query, "library", std::string(R"JS(
        if (window.__searchMs !== undefined) {
          const ms = window.__searchMs;
          const at = window.__searchAt;
          delete window.__searchMs;
          delete window.__searchFrom;
          // The call that answered: when it left (after the page's wait)
          // and when its answer came, after the text was typed.
          const call = window.__probe.calls.filter((c) => c.name === 'search_library' && c.sent >= at).pop();
          return 'took ' + Math.round(ms) + ' ' + (call ? call.sent - at : -1) + ' ' + (call ? call.back - at : -1);
        }
        if (window.__searchFrom !== undefined) return null;
        const field = document.querySelector('.qm-library__search');
        const count = document.querySelector('.qm-library__count');
        if (!field) return null;
        const query = )JS") + json::Value(query).dump() + R"JS(;
        const watch = new MutationObserver(() => {
          const line = document.querySelector('.qm-library__count');
          if (line && line.textContent.includes(query)) {
            window.__searchMs = performance.now() - window.__searchFrom;
            watch.disconnect();
          }
        });
        watch.observe(document.querySelector('.qm-library__main'), { childList: true, subtree: true, characterData: true });
        window.__searchFrom = performance.now();
        window.__searchAt = Date.now();
        field.value = query;
        field.dispatchEvent(new Event('input', { bubbles: true }));
        return null;
      )JS",
                    [&, query](const std::string& a) {
                      if (a.rfind("\"took ", 0) != 0) return false;
                      std::istringstream in(a.substr(6, a.size() - 7));
                      long took = 0, sent = 0, back = 0;
                      in >> took >> sent >> back;
                      figures << "search_ms " << took << "\n"
                              << "search_sent_ms " << sent << "\n"
                              << "search_back_ms " << back << "\n";
                      return true;
                    });
    }
    steps.in_page("the search is cleared", "library", R"JS(
      const field = document.querySelector('.qm-library__search');
      if (field) field.value = '';
      field?.dispatchEvent(new Event('input', { bubbles: true }));
      return field ? 'cleared' : null;
    )JS",
                  done("cleared"));
    // A screen at a time, each once its covers have loaded.
    steps.in_page("the whole list is scrolled through", "library", R"JS(
      const main = document.querySelector('.qm-library__main');
      const box = main.getBoundingClientRect();
      const shown = [...document.querySelectorAll('.qm-card__cover img')].filter((img) => {
        const r = img.getBoundingClientRect();
        return r.bottom > box.top && r.top < box.bottom;
      });
      if (shown.some((img) => !img.complete)) return null;
      if (main.scrollTop + main.clientHeight >= main.scrollHeight - 2) return 'bottom';
      main.scrollTop += main.clientHeight;
      return null;
    )JS",
                  done("bottom"));
    steps.native("the scrolled figure settles", [&, peak = settled("scrolled")]() mutable {
      if (!peak()) return false;
      figures << figure_lines("scroll_peak", watch.peak());
      return true;
    });
    close_and_take_the_figure_after(steps, shell, {"library"}, figures);
  }
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  std::ofstream(out) << figures.str();
}

}  // namespace memory_e2e_test
