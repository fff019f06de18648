// A full disk in the real program on the GTK shell: its settings and data
// folders lie on a file system of their own, whose files run out while a
// recording runs (an inode-limited tmpfs: the space it reports stays ample,
// so only the writes fail). The next step is refused and the recording
// ends; Review tells why, a save is refused with the words of a full disk,
// and so is a change in Settings. Once the files come back the same save
// and the same change go through, and the guide's picture and the settings
// read back whole. The run is a process of its own in a mount namespace of
// its own, as only it sees the small file system.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <webp/decode.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "json/parse.hpp"
#include "own_process.hpp"
#include "page_call.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/session/engine.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/settings_sections.hpp"
#include "x11_program.hpp"

using platform::shell::Shell;
namespace fs = std::filesystem;

namespace disk_full_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_DISK_FULL_RUN";
constexpr const char* kDisk = "VORSEL_DISK_FULL_DISK";
// The run's exit status when its file system could not be mounted.
constexpr int kNoMount = 77;
constexpr int kWidth = 96;
constexpr int kHeight = 60;

json::Value parsed(const std::string& text) {
  auto tree = json::parse_tree(text);
  return tree.ok() ? *tree : json::Value();
}

std::string text_of(const std::string& answer) {
  const auto value = parsed(answer);
  return value.is_string() ? value.get<std::string>() : "";
}

recorder::storage::GuideStep capture_of(int n) {
  recorder::storage::GuideStep capture;
  capture.wording.title = "Open part " + std::to_string(n);
  capture.wording.verb = recorder::records::Verb::click;
  capture.redactions = std::vector<recorder::records::Mark>{};
  capture.click = {10.0 + n, 20};
  capture.capturedAt = 1'800'000'000'000 + n;
  capture.pixelWidth = kWidth;
  capture.pixelHeight = kHeight;
  return capture;
}

std::string picture(std::uint8_t shade) {
  std::vector<std::uint8_t> rgba(kWidth * kHeight * 4, shade);
  return recorder::tables::encode_webp_at(rgba, kWidth, kHeight, 90).value();
}

// Empty files until the file system has no file left to give.
std::size_t use_up_the_files(const fs::path& ballast) {
  fs::create_directories(ballast);
  std::size_t made = 0;
  for (;; ++made) {
    const int fd = ::open((ballast / std::to_string(made)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return errno == ENOSPC ? made : 0;
    ::close(fd);
  }
}


// Whatever an interrupted write leaves beside its file.
std::vector<std::string> temporaries_under(const fs::path& root) {
  std::vector<std::string> left;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(".part") || name.ends_with(".partial")) left.push_back(name);
  }
  return left;
}

// The Settings page's crash-reports switch, clicked once a run; answers its
// state and the line under its row.
std::string click_reports_switch(const char* flag) {
  return std::string(R"JS(
    const s = document.querySelector('[role=switch][aria-label="Send crash reports"]');
    if (!s) return null;
    if (!window.)JS") + flag + R"JS() { window.)JS" + flag + R"JS( = true; s.click(); return null; }
    if (s.disabled) return null;
    const row = s.closest('.qm-setting');
    const line = row && row.querySelector('.qm-setting__sub--problem');
    return JSON.stringify({ on: s.getAttribute('aria-checked'), line: line ? line.textContent : '' });
  )JS";
}

// Review's save, pressed once a title is in: answers the failure line or
// the saved notice, whichever shows.
std::string press_save(const char* flag) {
  return std::string(R"JS(
    const field = document.querySelector('.qm-save__title');
    const save = [...document.querySelectorAll('.qm-save button')].find((b) => b.textContent.trim() === 'Save to library');
    if (!window.)JS") + flag + R"JS() {
      if (!field || !save || save.disabled) return null;
      field.focus();
      field.value = 'Order a part';
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new FocusEvent('blur'));
      save.click();
      window.)JS" + flag + R"JS( = true;
      return null;
    }
    const failure = document.querySelector('.qm-save__failure');
    const saved = document.querySelector('.qm-save__saved');
    if (saved) return JSON.stringify({ saved: saved.textContent });
    return failure ? JSON.stringify({ failure: failure.textContent }) : null;
  )JS";
}

TEST(DiskFullEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of DiskFullEndToEnd.AFullDiskIsToldAndLosesNothing";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const recorder::dispatch::AppHandle app{&shell};
  const fs::path disk = std::getenv(kDisk);
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  auto& engine = recorder::session::session_service();

  vorsel::e2e::PageCall start("home", "start_session");
  vorsel::e2e::PageCall review("home", "open_review", R"({"index":null})");
  std::future<void> taking;
  std::size_t ballast = 0;
  json::Value view, refused_switch, back_switch, refused_save, saved;
  std::string notices, settings_after_refusal, settings_before;
  vorsel::e2e::PageSteps steps(120s);
  steps.native("the start windows are made", [&] {
    return shell.has_window("home") && shell.has_window("main") && shell.has_window("overlay");
  });
  steps.native("Settings opens at General", [&] {
    vorsel::settings_service().open_settings_at(app, "general");
    return true;
  });
  steps.in_page("Settings shows crash reports on", "settings", R"JS(
    const s = document.querySelector('[role=switch][aria-label="Send crash reports"]');
    return s ? s.getAttribute('aria-checked') : null;
  )JS",
                [](const std::string& a) { return text_of(a) == "true"; });
  steps.native("the Home page starts a recording", [&] { return start.answered(shell); });
  steps.native("the countdown is over", [] {
    g_usleep(500'000);
    return true;
  });
  // Handed over off the main thread, as the capture pipeline does, once
  // each; true once the hand-over has returned.
  int handed = 0;
  auto hand_over = [&](int n) {
    if (handed < n) {
      handed = n;
      taking = std::async(std::launch::async, [&engine, app, n] {
        engine.take_captured_step(app, capture_of(n), picture(static_cast<std::uint8_t>(60 * n)));
      });
    }
    return taking.wait_for(0s) == std::future_status::ready;
  };
  steps.native("a first step is stored", [&] {
    return hand_over(1) && engine.build_session_view()["state"]["stepCount"] == 1;
  });
  steps.native("the disk's files run out", [&] {
    settings_before = vorsel::e2e::file_text(config / vorsel::kIdentifier / "preferences.json");
    ballast = use_up_the_files(disk / "ballast");
    return true;
  });
  steps.native("the next step is refused and ends the recording", [&] {
    if (!hand_over(2)) return false;
    view = engine.build_session_view();
    return view["state"]["phase"] == "stopped";
  });
  steps.native("Review is asked for", [&] { return review.answered(shell); });
  steps.in_page("Review tells why the recording ended", "main", R"JS(
    const box = document.querySelector('.qm-review__notices');
    return box && box.textContent ? box.textContent : null;
  )JS",
                [&](const std::string& a) {
                  notices = text_of(a);
                  return notices.find("out of space") != std::string::npos;
                });
  steps.in_page("a save is refused", "main", press_save("savedOnce"), [&](const std::string& a) {
    refused_save = parsed(text_of(a));
    return refused_save.is_object();
  });
  steps.in_page("a change in Settings is refused", "settings", click_reports_switch("clickedOnce"),
                [&](const std::string& a) {
                  refused_switch = parsed(text_of(a));
                  return refused_switch.is_object() && refused_switch.value("line", "") != "";
                });
  steps.native("the files come back", [&] {
    settings_after_refusal = vorsel::e2e::file_text(config / vorsel::kIdentifier / "preferences.json");
    std::error_code ec;
    fs::remove_all(disk / "ballast", ec);
    return !ec;
  });
  steps.in_page("the same change goes through", "settings", click_reports_switch("clickedTwice"),
                [&](const std::string& a) {
                  back_switch = parsed(text_of(a));
                  return back_switch.is_object() && back_switch.value("on", "") == "false";
                });
  steps.in_page("the same save goes through", "main", press_save("savedTwice"), [&](const std::string& a) {
    saved = parsed(text_of(a));
    return saved.is_object() && saved.contains("saved");
  });
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  ASSERT_EQ(steps.failed, "") << view.dump();
  EXPECT_EQ(code, 0);
  EXPECT_GT(ballast, 0u) << "the file system never ran out of files";

  // The recording ended by the full disk with its first step, and Review said so.
  EXPECT_EQ(view["endedBecause"], "diskFull") << view.dump();
  EXPECT_EQ(view["state"]["stepCount"], 1) << view.dump();
  EXPECT_NE(notices.find("nearly out of space"), std::string::npos) << notices;
  // The save and the change were refused in a full disk's words, and the
  // change was not made.
  EXPECT_NE(refused_save.value("failure", "").find("This guide could not be saved: this "), std::string::npos)
      << refused_save.dump();
  EXPECT_NE(refused_save.value("failure", "").find("is out of space. Free some space, then try again."),
            std::string::npos)
      << refused_save.dump();
  EXPECT_NE(refused_switch.value("line", "").find("That did not change: this "), std::string::npos)
      << refused_switch.dump();
  EXPECT_EQ(refused_switch.value("on", ""), "true") << refused_switch.dump();
  EXPECT_EQ(settings_after_refusal, settings_before);
  EXPECT_EQ(back_switch.value("line", "x"), "") << back_switch.dump();

  // Everything reads back whole: the settings as changed, the guide with
  // its one step and its picture, and no write left half-way anywhere.
  auto settings = json::parse_tree(vorsel::e2e::file_text(config / vorsel::kIdentifier / "preferences.json"));
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ(settings->value("reportsOff", false), true) << settings->dump();
  const auto guide = vorsel::e2e::only_library_guide();
  ASSERT_TRUE(guide);
  auto read = recorder::manifest::read_stored_manifest(vorsel::e2e::file_text(*guide / "manifest.json"));
  const auto* stored = std::get_if<recorder::manifest::StoredManifest>(&read);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->manifest.steps.size(), 1u);
  const std::string frame = vorsel::e2e::file_text(*guide / stored->manifest.steps[0].frame.file);
  int width = 0, height = 0;
  EXPECT_TRUE(WebPGetInfo(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), &width, &height));
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  std::unique_ptr<std::uint8_t, decltype(&WebPFree)> pixels(
      WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), &width, &height), WebPFree);
  EXPECT_TRUE(pixels) << "the guide's picture does not decode";
  EXPECT_EQ(temporaries_under(disk), std::vector<std::string>{});
}

TEST(DiskFullEndToEnd, AFullDiskIsToldAndLosesNothing) {
  if (std::getenv(kStep)) GTEST_SKIP();
  std::string folder = "/tmp/vorsel-disk-full.XXXXXX";
  ASSERT_TRUE(mkdtemp(folder.data()));
  const std::string disk = folder + "/disk";
  fs::create_directories(disk);
  const int status = vorsel::e2e::run_in_own_process("DiskFullEndToEnd.OneRun", [&] {
    // A file system of ample space and few files, seen by this run only.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=3g,nr_inodes=4096,mode=0700") != 0) {
      _exit(kNoMount);
    }
    setenv(kStep, "1", 1);
    setenv(kDisk, disk.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (disk + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (disk + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  });
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (status == kNoMount) GTEST_SKIP() << "a file system of its own cannot be mounted here (not root?)";
  EXPECT_EQ(status, 0);
}

}  // namespace disk_full_e2e_test
