#pragma once

// What the parts of the GTK shell share: the state other threads may touch,
// a window as the shell keeps it, and the helpers its windows, pages and
// scheme answers all use. Only the shell's own sources include it.

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <deque>

#include "gtk_shell.hpp"

namespace platform::shell::gtk {

// What a solid window paints itself with.
struct GtkShell::SolidColour {
  double red = 0, green = 0, blue = 0;
};

// ------------------------------------------------------------------ core

// What threads other than the main one may touch: the task queue and which
// channels each window's current page has made. Shared with channel senders
// so that one outliving the shell finds the loop closed.
struct GtkShell::Core {
  std::thread::id main_thread;
  std::mutex mutex;
  std::vector<MainTask> queue;
  bool scheduled = false;
  bool closed = false;
  // label -> the page generation and the channels its page made
  struct PageChannels {
    std::uint64_t generation = 0;
    std::set<std::uint32_t> ids;
    // The toplevel's X window once it is realised on X11, 0 before or
    // elsewhere; kept here so that any thread can ask for it.
    desktop::WindowId native = 0;
  };
  std::map<std::string, PageChannels> pages;

  bool post(const std::shared_ptr<Core>& self, MainTask task) {
    bool schedule = false;
    {
      std::lock_guard lock(mutex);
      if (closed) {
        MainTask dropped = std::move(task);
        return false;
      }
      queue.push_back(std::move(task));
      schedule = !scheduled;
      scheduled = true;
    }
    if (schedule) {
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          +[](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<Core>*>(data))->drain();
            return G_SOURCE_REMOVE;
          },
          new std::shared_ptr<Core>(self), +[](gpointer data) { delete static_cast<std::shared_ptr<Core>*>(data); });
    }
    return true;
  }

  void drain() {
    std::vector<MainTask> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(queue);
      scheduled = false;
    }
    for (auto& task : batch) {
      task();
      task = nullptr;
    }
  }

  void close() {
    std::vector<MainTask> dropped;
    {
      std::lock_guard lock(mutex);
      closed = true;
      dropped.swap(queue);
    }
  }

  bool on_main() const { return std::this_thread::get_id() == main_thread; }
  bool is_closed() {
    std::lock_guard lock(mutex);
    return closed;
  }
};

// ------------------------------------------------------------------ windows

struct GtkShell::Window {
  GtkShell* shell = nullptr;
  WindowSpec window_spec;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::uint64_t generation = 0;  // one per page load
  // Where the document now in the view was loaded from. While a page
  // loads, the view already reports the page's address, but the document
  // that can call is still the one before it: at first the empty one every
  // view starts with.
  std::string document = "about:blank";
  // Until its first page is committed the view is not drawn: the web view
  // would wait up to half a second, on this thread, for a picture the web
  // process has no page yet to make.
  bool page_committed = false;
  std::set<std::string> listening;
  std::map<std::uint32_t, Bytes> tickets;  // raw answers the page has yet to fetch
  std::uint32_t last_ticket = 0;
  // As the window manager last told: the window's state changes only when
  // the manager has carried a request out.
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  Theme theme = Theme::System;
  GtkCssProvider* background = nullptr;  // the native background, once set
  std::vector<Region> click_through;
  // The parts that take presses, when set; the click-through regions count
  // only without it.
  std::optional<std::vector<Region>> input_region;
  Geometry last;
  // The last press in the page, which a drag started by the page continues.
  guint press_button = 0;
  double press_x = 0, press_y = 0;
  guint32 press_time = 0;
  // The latest key presses the view was given, and how many times each.
  struct KeyPass {
    guint32 time = 0;
    guint16 code = 0;
    int passes = 0;
  };
  std::deque<KeyPass> key_passes;
};

Error no_window(const std::string& label);

// GTK pixels per logical pixel of the program (the text resolution over 96).
double logical_unit();
int to_gtk(double logical);
double from_gtk(int pixels);
void set_min_hints(GtkWindow* window, double width, double height);

// The desktop's colour scheme as the windows' theme.
Theme system_theme();

// Tells the window manager what the frame of `w` may offer.
void tell_frame_functions(GtkShell::Window& w, bool changed);

// Answers a scheme request, or fails it. Main thread.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& mime, const Bytes& body,
                    const std::vector<std::pair<std::string, std::string>>& header_list);
void fail_request(WebKitURISchemeRequest* request, const char* why);

}  // namespace platform::shell::gtk
