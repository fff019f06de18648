// The Library window and the Viewer: opening and putting them away, the
// guide the Viewer shows, and the links of its text steps. Window work is
// posted to the main thread and the commands answer without waiting for
// it; a post that fails is dropped.

#include <future>
#include <memory>

#include "platform/runtime.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/storage/pictures.hpp"
#include "vorsel/library/presented.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::library {

namespace {

constexpr char kLibraryLabel[] = "library";
constexpr char kViewerLabel[] = "viewer";

void post_to_main(AppHandle app, platform::shell::MainTask task) {
  if (app.shell) (void)app.shell->post(std::move(task));
}

}  // namespace

std::optional<ProgramLibrary::Presented> ProgramLibrary::presented_now() {
  std::lock_guard lock(presented_mutex_);
  if (!presented_id_) return std::nullopt;
  return Presented{presented_library_, *presented_id_};
}

void ProgramLibrary::open_library_window(AppHandle app) {
  // The window and its page are made at the first opening, which takes
  // the web view a while: the guides are listed meanwhile, so that the
  // page's first ask joins that pass or finds it done.
  if (!app.shell->has_window(kLibraryLabel)) {
    {
      std::lock_guard lock(warming_mutex_);
      ++warming_;
    }
    platform::process_runtime().spawn_blocking(
        [this, app] {
          // Counted out however the pass ends.
          struct Ended {
            ProgramLibrary* library;
            ~Ended() {
              std::lock_guard lock(library->warming_mutex_);
              if (--library->warming_ == 0) library->warmed_.notify_all();
            }
          } ended{this};
          warm_guide_listing(app);
        },
        [](const std::string&) {});
  }
  (void)recorder::windows::open_window_by_label(app, kLibraryLabel);
}

void ProgramLibrary::wait_for_warm_listing() {
  std::unique_lock lock(warming_mutex_);
  warmed_.wait(lock, [this] { return warming_ == 0; });
}

void ProgramLibrary::show_library_window(AppHandle app) {
  post_to_main(app, [this, app] { open_library_window(app); });
}

void ProgramLibrary::present_guide(AppHandle app, Library library, const std::string& id) {
  {
    std::lock_guard lock(presented_mutex_);
    presented_library_ = library;
    presented_id_ = id;
  }
  post_to_main(app, [app] {
    (void)recorder::windows::open_window_by_label(app, kViewerLabel);
    (void)app.shell->emit_to(kViewerLabel, "viewer://present", nullptr);
  });
}

Outcome<PresentedGuide, SaveRefusal> ProgramLibrary::read_presented_guide(AppHandle) {
  const auto slot = presented_now();
  if (!slot) return PresentedGuide(nullptr);
  auto store = resolve_library(slot->library);
  if (!store) {
    if (store.error() == LibraryError::away) return SaveRefusal::libraryAway;
    return PresentedGuide(nullptr);
  }
  auto guide = presented_guide_view(store.value(), slot->id);
  if (!guide) return PresentedGuide(nullptr);
  guide->library = slot->library;
  return write_presented_guide(*guide);
}

bool ProgramLibrary::open_presented_step_link(AppHandle app, std::uint64_t seq) {
  const auto slot = presented_now();
  if (!slot || !app.shell) return false;
  auto store = resolve_library(slot->library);
  if (!store) return false;
  auto url = recorder::storage::resolve_step_link_target(store.value(), slot->id, seq);
  if (!url) return false;
  // The opener is the shell's and lives on the main thread. A task the
  // closing loop drops breaks the promise, and the command answers false.
  auto opened = std::make_shared<std::promise<bool>>();
  auto answer = opened->get_future();
  if (!app.shell->post([app, url = std::move(*url), opened] {
        opened->set_value(app.shell->opener().open_url(url).ok());
      }))
    return false;
  return answer.get();
}

bool ProgramLibrary::set_viewer_window_fullscreen(AppHandle app, bool on) {
  auto& shell = *app.shell;
  if (!shell.has_window(kViewerLabel)) return false;
  // The window manager answers a full-screen request later, so the state
  // read now would still be the old one: an accepted request is the answer.
  if (shell.set_fullscreen(kViewerLabel, on)) return on;
  auto now = shell.is_fullscreen(kViewerLabel);
  return now ? *now : on;
}

void ProgramLibrary::close_viewer_window(AppHandle app) {
  post_to_main(app, [app] { recorder::windows::hide_app_window_by_label(app, kViewerLabel); });
}

void ProgramLibrary::forget_presented_guide(AppHandle) {
  {
    std::lock_guard lock(presented_mutex_);
    presented_id_.reset();
  }
  // Never under the slot's lock: the picture table has its own.
  recorder::storage::forget_presented_pictures();
}

}  // namespace vorsel::library
