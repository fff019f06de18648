// Top-level windows, their facts and what can be done to them. Without a
// window manager (Xvfb) the top-levels are the root's children that carry
// WM_CLASS; with an EWMH manager they are its clients, each at its frame's
// place in the root's stacking. Mapped override-redirect windows (menus,
// tooltips) are listed in both cases.

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "apps.hpp"
#include "grab.hpp"
#include "struts.hpp"
#include "window_facts.hpp"
#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

namespace {

constexpr auto kActivationWait = std::chrono::milliseconds(200);
constexpr auto kActivationPoll = std::chrono::milliseconds(5);
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFFu;
constexpr std::uint32_t kIconicState = 3;

struct Tree {
  xcb_window_t parent = XCB_WINDOW_NONE;
  std::vector<xcb_window_t> children{};  // bottom to top
};

// One QueryTree per window, all sent before any answer is read.
std::vector<std::optional<Tree>> query_trees(Connection& c, const std::vector<xcb_window_t>& windows) {
  std::vector<xcb_query_tree_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (auto w : windows) cookies.push_back(xcb_query_tree(c.raw(), w));
  std::vector<std::optional<Tree>> out(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c.raw(), cookies[i], nullptr));
    if (!reply) continue;
    Tree tree;
    tree.parent = reply->parent;
    auto* kids = xcb_query_tree_children(reply.get());
    tree.children.assign(kids, kids + xcb_query_tree_children_length(reply.get()));
    out[i] = std::move(tree);
  }
  return out;
}

std::optional<Tree> query_tree(Connection& c, xcb_window_t window) { return query_trees(c, {window})[0]; }

struct Attributes {
  bool override_redirect = false;
  bool viewable = false;
};

std::vector<std::optional<Attributes>> query_attributes(Connection& c, const std::vector<xcb_window_t>& windows) {
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (auto w : windows) cookies.push_back(xcb_get_window_attributes(c.raw(), w));
  std::vector<std::optional<Attributes>> out(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    Reply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(c.raw(), cookies[i], nullptr));
    if (reply) out[i] = Attributes{reply->override_redirect != 0, reply->map_state == XCB_MAP_STATE_VIEWABLE};
  }
  return out;
}

// Which of the windows carry a property (any type).
std::vector<bool> carry_property(Connection& c, const std::vector<xcb_window_t>& windows, xcb_atom_t property) {
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (auto w : windows) cookies.push_back(ask_property(c, w, property, 0));
  std::vector<bool> out(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) out[i] = take_property(c, cookies[i]).has_value();
  return out;
}

std::optional<xcb_window_t> window_property(Connection& c, xcb_window_t window, xcb_atom_t property) {
  auto value = take_property(c, ask_property(c, window, property, 1));
  if (!value || value->type != XCB_ATOM_WINDOW) return std::nullopt;
  auto v = value->cardinals();
  if (v.empty()) return std::nullopt;
  return v[0];
}

xcb_window_t to_xid(WindowId id) { return id > 0xFFFFFFFFu ? xcb_window_t{XCB_WINDOW_NONE} : static_cast<xcb_window_t>(id); }

void send_root_message(Connection& c, xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  std::copy(data.begin(), data.end(), event.data.data32);
  xcb_send_event(c.raw(), 0, c.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

}  // namespace

bool X11Desktop::has_window_manager_locked(Connection& c) const {
  // A manager that died leaves its check window named on the root; the
  // window itself must still exist and name itself.
  auto check = window_property(c, c.root(), c.ewmh()->_NET_SUPPORTING_WM_CHECK);
  if (!check || *check == XCB_WINDOW_NONE) return false;
  auto self = window_property(c, *check, c.ewmh()->_NET_SUPPORTING_WM_CHECK);
  return self && *self == *check;
}

std::vector<StackEntry> X11Desktop::stacking_locked(Connection& c) const {
  c.drain();
  auto root_tree = query_tree(c, c.root());
  if (!root_tree) return {};
  const auto& tops = root_tree->children;
  auto attributes = query_attributes(c, tops);

  // Which root child holds which client.
  std::unordered_map<xcb_window_t, xcb_window_t> client_of_frame;
  if (has_window_manager_locked(c)) {
    auto list = take_property(c, ask_property(c, c.root(), c.ewmh()->_NET_CLIENT_LIST_STACKING, 4096));
    std::vector<std::uint32_t> clients = list ? list->cardinals() : std::vector<std::uint32_t>{};
    std::unordered_set<xcb_window_t> top_set(tops.begin(), tops.end());
    // Walk every client up to the root's child that holds it, one level per
    // round trip for all clients at once.
    std::vector<std::pair<xcb_window_t, xcb_window_t>> climbing;  // (client, current)
    for (auto w : clients) {
      if (top_set.count(w)) {
        client_of_frame.emplace(w, w);
      } else {
        climbing.emplace_back(w, w);
      }
    }
    for (int depth = 0; depth < 8 && !climbing.empty(); ++depth) {
      std::vector<xcb_window_t> asked;
      for (const auto& step : climbing) asked.push_back(step.second);
      auto trees = query_trees(c, asked);
      std::vector<std::pair<xcb_window_t, xcb_window_t>> next;
      for (std::size_t i = 0; i < climbing.size(); ++i) {
        if (!trees[i] || trees[i]->parent == XCB_WINDOW_NONE) continue;
        if (trees[i]->parent == c.root()) {
          client_of_frame.emplace(climbing[i].second, climbing[i].first);
        } else {
          next.emplace_back(climbing[i].first, trees[i]->parent);
        }
      }
      climbing = std::move(next);
    }
  } else {
    auto classed = carry_property(c, tops, XCB_ATOM_WM_CLASS);
    for (std::size_t i = 0; i < tops.size(); ++i) {
      if (classed[i]) client_of_frame.emplace(tops[i], tops[i]);
    }
  }

  std::vector<StackEntry> out;
  for (std::size_t i = 0; i < tops.size(); ++i) {
    if (!attributes[i]) continue;
    StackEntry entry;
    entry.frame = tops[i];
    entry.override_redirect = attributes[i]->override_redirect;
    entry.viewable = attributes[i]->viewable;
    if (auto it = client_of_frame.find(tops[i]); it != client_of_frame.end()) {
      entry.client = it->second;
    } else if (entry.override_redirect && entry.viewable) {
      entry.client = tops[i];
    } else {
      continue;
    }
    out.push_back(entry);
  }
  return out;
}

std::vector<StackEntry> X11Desktop::stacking_bottom_up() const {
  std::lock_guard lock(query_mutex_);
  if (!query_) return {};
  return stacking_locked(*query_);
}

std::vector<TopWindow> X11Desktop::top_level_windows() const {
  std::lock_guard lock(query_mutex_);
  if (!query_) return {};
  auto& c = *query_;
  auto stack = stacking_locked(c);
  std::reverse(stack.begin(), stack.end());  // front first
  std::vector<xcb_window_t> clients;
  clients.reserve(stack.size());
  for (const auto& entry : stack) clients.push_back(entry.client);
  auto current_desktop = take_property(c, ask_property(c, c.root(), c.ewmh()->_NET_CURRENT_DESKTOP, 1));
  auto facts = read_window_facts(c, clients);
  const auto& e = *c.ewmh();
  std::optional<std::uint32_t> desktop_now;
  if (current_desktop && !current_desktop->cardinals().empty()) desktop_now = current_desktop->cardinals()[0];

  // Docks are named by the monitor they sit on, which only they need.
  std::optional<Rect> primary;
  if (std::any_of(facts.begin(), facts.end(), [](const auto& f) { return f.effective_type() == WindowType::dock; })) {
    primary = primary_monitor_locked(c);
  }

  std::vector<TopWindow> out;
  out.reserve(facts.size());
  for (std::size_t i = 0; i < facts.size(); ++i) {
    const auto& f = facts[i];
    if (!f.exists) continue;
    const bool override_redirect = stack[i].override_redirect;
    const WindowType type = f.effective_type();
    TopWindow w;
    w.id = f.window;
    bool dock_on_primary = true;
    if (type == WindowType::dock && primary) {
      Rect b = f.bounds();
      dock_on_primary = primary->contains(b.x + b.width / 2, b.y + b.height / 2);
    }
    w.class_name = class_name_for(type, f.res_class.value_or(""), dock_on_primary);
    w.process_id = f.pid.value_or(0);
    w.visible = f.viewable;
    w.app_window = is_app_window(type, override_redirect, f.has_state(e._NET_WM_STATE_SKIP_TASKBAR));
    w.tool_window = is_tool_window(type);
    w.owner = f.transient_for;
    w.bounds = f.bounds();
    w.minimized = f.has_state(e._NET_WM_STATE_HIDDEN) || f.icccm_state == kIconicState;
    w.cloaked = f.desktop && desktop_now && *f.desktop != kAllDesktops && *f.desktop != *desktop_now;
    w.transparent = f.opacity && *f.opacity == 0;
    w.topmost = override_redirect || f.has_state(e._NET_WM_STATE_ABOVE);
    w.caption = has_caption(type, override_redirect, f.decorated);
    w.title = f.title;
    out.push_back(std::move(w));
  }
  return out;
}

std::optional<WindowId> X11Desktop::foreground_window() const {
  std::lock_guard lock(query_mutex_);
  if (!query_) return std::nullopt;
  auto& c = *query_;
  c.drain();
  if (has_window_manager_locked(c)) {
    auto active = window_property(c, c.root(), c.ewmh()->_NET_ACTIVE_WINDOW);
    if (active && *active != XCB_WINDOW_NONE) return *active;
  }
  Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c.raw(), xcb_get_input_focus(c.raw()), nullptr));
  // PointerRoot and None name no window.
  if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == c.root()) {
    return std::nullopt;
  }
  auto client = client_of_locked(c, focus->focus);
  if (!client) return std::nullopt;
  return *client;
}

bool X11Desktop::window_exists(WindowId window) const {
  std::lock_guard lock(query_mutex_);
  if (!query_ || to_xid(window) == XCB_WINDOW_NONE) return false;
  query_->drain();
  return query_attributes(*query_, {to_xid(window)})[0].has_value();
}

Status X11Desktop::activate_window(WindowId window, Activation how) {
  const xcb_window_t xid = to_xid(window);
  {
    std::lock_guard lock(query_mutex_);
    if (!query_) return Error{"There is no X display to activate a window on."};
    auto& c = *query_;
    c.drain();
    auto attributes = query_attributes(c, {xid})[0];
    if (xid == XCB_WINDOW_NONE || !attributes) return Error{"The window to activate is gone."};
    if (has_window_manager_locked(c)) {
      const std::uint32_t source = how == Activation::forced ? 2 : 1;
      const std::uint32_t time = how == Activation::forced ? XCB_CURRENT_TIME : last_input_time_.load();
      send_root_message(c, xid, c.ewmh()->_NET_ACTIVE_WINDOW, {source, time, XCB_WINDOW_NONE, 0, 0});
      if (how == Activation::forced) {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c.raw(), xid, XCB_CONFIG_WINDOW_STACK_MODE, &above);
      }
    } else {
      auto top = client_of_locked(c, xid).value_or(xid);
      const std::uint32_t above = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(c.raw(), top, XCB_CONFIG_WINDOW_STACK_MODE, &above);
      if (attributes->viewable) {
        xcb_set_input_focus(c.raw(), XCB_INPUT_FOCUS_PARENT, top, XCB_CURRENT_TIME);
      }
    }
    xcb_flush(c.raw());
    if (c.lost()) return Error{"The connection to the X display was lost."};
  }
  // The manager acts on its own time; the caller reads the outcome.
  const auto until = std::chrono::steady_clock::now() + kActivationWait;
  while (std::chrono::steady_clock::now() < until) {
    if (foreground_window() == window) break;
    std::this_thread::sleep_for(kActivationPoll);
  }
  return done();
}

Status X11Desktop::restore_window(WindowId window) {
  std::lock_guard lock(query_mutex_);
  if (!query_) return Error{"There is no X display to restore a window on."};
  auto& c = *query_;
  c.drain();
  const xcb_window_t xid = to_xid(window);
  if (xid == XCB_WINDOW_NONE || !query_attributes(c, {xid})[0]) return Error{"The window to restore is gone."};
  send_root_message(c, xid, c.ewmh()->_NET_WM_STATE,
                    {XCB_EWMH_WM_STATE_REMOVE, c.ewmh()->_NET_WM_STATE_HIDDEN, XCB_ATOM_NONE, 1, 0});
  xcb_map_window(c.raw(), xid);
  c.sync();
  if (c.lost()) return Error{"The connection to the X display was lost."};
  return done();
}

std::optional<xcb_window_t> X11Desktop::client_of_locked(Connection& c, xcb_window_t window) const {
  if (window == XCB_WINDOW_NONE || window == c.root()) return std::nullopt;
  // The chain from the window up to the root's child that holds it.
  std::vector<xcb_window_t> chain{window};
  for (int depth = 0; depth < 64; ++depth) {
    auto tree = query_tree(c, chain.back());
    if (!tree) return std::nullopt;
    if (tree->parent == c.root() || tree->parent == XCB_WINDOW_NONE) break;
    chain.push_back(tree->parent);
  }
  // The nearest window of the chain a manager manages is the client.
  auto managed = carry_property(c, chain, c.atom(Atom::wm_state));
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (managed[i]) return chain[i];
  }
  const xcb_window_t top = chain.back();
  auto attributes = query_attributes(c, {top})[0];
  if (!attributes) return std::nullopt;
  if (attributes->override_redirect || !has_window_manager_locked(c)) return top;
  // A manager's frame, or a part of its decoration: the client is the
  // managed window inside the frame.
  std::vector<xcb_window_t> level{top};
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    auto trees = query_trees(c, level);
    std::vector<xcb_window_t> next;
    for (const auto& tree : trees) {
      if (tree) next.insert(next.end(), tree->children.begin(), tree->children.end());
    }
    auto found = carry_property(c, next, c.atom(Atom::wm_state));
    for (std::size_t i = 0; i < next.size(); ++i) {
      if (found[i]) return next[i];
    }
    level = std::move(next);
  }
  return top;
}

std::optional<WindowId> X11Desktop::window_from_point(Point point) const {
  std::lock_guard lock(query_mutex_);
  if (!query_) return std::nullopt;
  auto& c = *query_;
  c.drain();
  xcb_window_t at = c.root();
  for (int depth = 0; depth < 64; ++depth) {
    Reply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        c.raw(),
        xcb_translate_coordinates(c.raw(), c.root(), at, static_cast<std::int16_t>(point.x),
                                  static_cast<std::int16_t>(point.y)),
        nullptr));
    if (!reply || !reply->same_screen) return std::nullopt;
    if (reply->child == XCB_WINDOW_NONE) break;
    at = reply->child;
  }
  return at;
}

std::optional<WindowId> X11Desktop::window_parent(WindowId window) const {
  std::lock_guard lock(query_mutex_);
  if (!query_) return std::nullopt;
  auto& c = *query_;
  c.drain();
  const xcb_window_t xid = to_xid(window);
  if (xid == XCB_WINDOW_NONE || xid == c.root()) return std::nullopt;
  auto tree = query_tree(c, xid);
  if (!tree || tree->parent == c.root() || tree->parent == XCB_WINDOW_NONE) return std::nullopt;
  // A managed client is a top-level, whatever frame holds it.
  if (carry_property(c, {xid}, c.atom(Atom::wm_state))[0]) return std::nullopt;
  return tree->parent;
}

std::optional<WindowId> X11Desktop::window_root(WindowId window) const {
  std::lock_guard lock(query_mutex_);
  if (!query_) return std::nullopt;
  query_->drain();
  auto client = client_of_locked(*query_, to_xid(window));
  if (!client) return std::nullopt;
  return *client;
}

std::optional<WindowId> X11Desktop::window_owner(WindowId window) const {
  std::lock_guard lock(query_mutex_);
  if (!query_) return std::nullopt;
  query_->drain();
  auto owner = window_property(*query_, to_xid(window), XCB_ATOM_WM_TRANSIENT_FOR);
  if (!owner || *owner == XCB_WINDOW_NONE) return std::nullopt;
  return *owner;
}

std::optional<std::string> X11Desktop::class_name_locked(Connection& c, xcb_window_t window) const {
  auto facts = read_window_facts(c, {window})[0];
  if (!facts.exists || !facts.res_class) return std::nullopt;
  // Only a top-level speaks the vocabulary of window types.
  auto client = client_of_locked(c, window);
  if (client != window) return *facts.res_class;
  bool on_primary = true;
  if (facts.effective_type() == WindowType::dock) {
    if (auto primary = primary_monitor_locked(c)) {
      Rect b = facts.bounds();
      on_primary = primary->contains(b.x + b.width / 2, b.y + b.height / 2);
    }
  }
  return class_name_for(facts.effective_type(), *facts.res_class, on_primary);
}

std::optional<std::string> X11Desktop::window_class(WindowId window) const {
  std::lock_guard lock(query_mutex_);
  if (!query_ || to_xid(window) == XCB_WINDOW_NONE) return std::nullopt;
  query_->drain();
  return class_name_locked(*query_, to_xid(window));
}

std::optional<std::uint32_t> X11Desktop::window_process(WindowId window) const {
  std::lock_guard lock(query_mutex_);
  if (!query_ || to_xid(window) == XCB_WINDOW_NONE) return std::nullopt;
  query_->drain();
  auto facts = read_window_facts(*query_, {to_xid(window)})[0];
  if (!facts.exists) return std::nullopt;
  return facts.pid;
}

std::optional<std::string> X11Desktop::window_app_id(WindowId window) const {
  std::optional<WindowFacts> facts;
  {
    std::lock_guard lock(query_mutex_);
    if (!query_ || to_xid(window) == XCB_WINDOW_NONE) return std::nullopt;
    auto& c = *query_;
    c.drain();
    facts = read_window_facts(c, {to_xid(window)})[0];
    // A child window names no app; the top-level that holds it does.
    if (facts->exists && !facts->res_class && !facts->gtk_application_id) {
      if (auto client = client_of_locked(c, to_xid(window)); client && *client != to_xid(window)) {
        facts = read_window_facts(c, {*client})[0];
      }
    }
  }
  if (!facts->exists) return std::nullopt;
  return apps_->app_id_for_window(facts->gtk_application_id, facts->res_class, facts->res_name);
}

Status X11Desktop::set_display_affinity(WindowId window, bool exclude_from_capture) {
  // Windows get their off-screen pictures from the first exclusion on, so
  // they have painted them by the time a grab composes with them.
  if (exclude_from_capture && connected()) hold_redirection(*grabs_, display_name_);
  std::lock_guard lock(affinity_mutex_);
  if (exclude_from_capture) {
    excluded_.insert(window);
  } else {
    excluded_.erase(window);
  }
  return done();
}

std::optional<std::string> X11Desktop::root_text_property(const std::string& name) const {
  std::lock_guard lock(query_mutex_);
  if (!query_) return std::nullopt;
  auto& c = *query_;
  Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      c.raw(), xcb_intern_atom(c.raw(), 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
  auto value = take_property(c, ask_property(c, c.root(), atom->atom));
  if (!value) return std::nullopt;
  return property_text(c, *value);
}

std::set<WindowId> X11Desktop::excluded_windows() const {
  std::lock_guard lock(affinity_mutex_);
  return excluded_;
}

}  // namespace platform::desktop::x11
