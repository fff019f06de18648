#include "tree.hpp"

#include <algorithm>
#include <cstdlib>

#include "x11_desktop.hpp"

namespace platform::desktop::x11::atspi {

namespace {

constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kCollection = "org.a11y.atspi.Collection";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr int kDeepest = 64;             // a tree deeper than this is taken as a loop
constexpr std::size_t kWalkLimit = 3000;  // objects a search without Collection visits
constexpr std::size_t kFramesKept = 512;
// A scale told by a frame over its window holds a while; one assumed before
// any frame showed is asked again soon.
constexpr auto kMeasuredScaleKept = std::chrono::seconds(5);
constexpr auto kAssumedScaleKept = std::chrono::milliseconds(500);

Node node_from(GVariant* so) {
  const char* bus = nullptr;
  const char* path = nullptr;
  g_variant_get(so, "(&s&o)", &bus, &path);
  if (!bus || !*bus || !path || std::string_view(path) == kNullPath) return {};
  return Node{bus, path};
}

std::vector<Node> nodes_from(GVariant* array) {
  std::vector<Node> out;
  GVariantIter it;
  g_variant_iter_init(&it, array);
  while (GVariant* so = g_variant_iter_next_value(&it)) {
    if (auto node = node_from(so); !node.empty()) out.push_back(std::move(node));
    g_variant_unref(so);
  }
  return out;
}

bool near(const Rect& a, const Rect& b) {
  return std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2 && std::abs(a.width - b.width) <= 2 &&
         std::abs(a.height - b.height) <= 2;
}

Result<std::string> name_of(Session& s, const Node& node) {
  auto name = s.property(node, "Name");
  if (!name) return name.error();
  if (!*name || !g_variant_is_of_type((*name)->get(), G_VARIANT_TYPE_STRING)) return std::string();
  return std::string(g_variant_get_string((*name)->get(), nullptr));
}

// A Collection rule: objects with all of `states` and, when `roles` is not
// empty, one of them.
GVariant* match(States states, const std::vector<std::uint32_t>& roles, std::int32_t count) {
  GVariantBuilder state_words;
  g_variant_builder_init(&state_words, G_VARIANT_TYPE("ai"));
  g_variant_builder_add(&state_words, "i", static_cast<gint32>(states & 0xffffffffu));
  g_variant_builder_add(&state_words, "i", static_cast<gint32>(states >> 32));
  std::uint32_t words = 1;
  for (auto role : roles) words = std::max(words, role / 32 + 1);
  std::vector<std::uint32_t> role_bits(words, 0);
  for (auto role : roles) role_bits[role / 32] |= 1u << (role % 32);
  GVariantBuilder role_words;
  g_variant_builder_init(&role_words, G_VARIANT_TYPE("ai"));
  for (auto word : role_bits) g_variant_builder_add(&role_words, "i", static_cast<gint32>(word));
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  GVariantBuilder interfaces;
  g_variant_builder_init(&interfaces, G_VARIANT_TYPE("as"));
  GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &state_words, ATSPI_Collection_MATCH_ALL, &attributes,
                                 ATSPI_Collection_MATCH_ALL, &role_words,
                                 roles.empty() ? ATSPI_Collection_MATCH_ALL : ATSPI_Collection_MATCH_ANY, &interfaces,
                                 ATSPI_Collection_MATCH_ALL, FALSE);
  return g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, static_cast<guint32>(ATSPI_Collection_SORT_ORDER_CANONICAL),
                       count, TRUE);
}

// The objects under `node` matching the rule, in tree order; nothing when
// the app has no Collection. `node` itself is left out.
Result<std::optional<std::vector<Node>>> matches(Session& s, const Node& node, States states,
                                                 const std::vector<std::uint32_t>& roles, std::int32_t count) {
  auto reply = s.try_call(node, kCollection, "GetMatches", match(states, roles, count), "(a(so))");
  if (!reply) return reply.error();
  if (!*reply) return std::optional<std::vector<Node>>();
  auto found = nodes_from((*reply)->child(0).get());
  std::erase(found, node);
  return std::optional<std::vector<Node>>(std::move(found));
}

// The objects under `node` in tree order that `keep` takes, for apps
// without Collection: at most kWalkLimit objects are visited.
Result<std::vector<Node>> walk(Session& s, const Node& node, std::size_t limit,
                               const std::function<Result<bool>(const Node&)>& keep) {
  std::vector<Node> out;
  std::vector<Node> stack;
  auto push_children = [&](const Node& of) -> Status {
    auto kids = children_of(s, of);
    if (!kids) return kids.error();
    stack.insert(stack.end(), kids->rbegin(), kids->rend());
    return done();
  };
  if (auto pushed = push_children(node); !pushed) return pushed.error();
  std::size_t visited = 0;
  while (!stack.empty() && out.size() < limit && visited < kWalkLimit) {
    Node next = std::move(stack.back());
    stack.pop_back();
    ++visited;
    auto kept = keep(next);
    if (!kept) return kept.error();
    if (*kept) out.push_back(next);
    if (auto pushed = push_children(next); !pushed) return pushed.error();
  }
  return out;
}

// Extents as the app gives them, in its own coordinates.
Result<Rect> own_extents(Session& s, const Node& node) {
  auto reply = s.try_call(node, kComponent, "GetExtents",
                          g_variant_new("(u)", static_cast<guint32>(ATSPI_COORD_TYPE_SCREEN)), "((iiii))");
  if (!reply) return reply.error();
  if (!*reply) return Rect{};
  gint32 x = 0, y = 0, w = 0, h = 0;
  g_variant_get((*reply)->get(), "((iiii))", &x, &y, &w, &h);
  auto bounds = screen_bounds(x, y, w, h);
  if (!bounds) return Error{"the element has no place on screen"};
  return *bounds;
}

int desktop_window_scale(Session& s) {
  int scale = 1;
  s.link().with_desktop([&](X11Desktop& desktop) { scale = desktop.toolkit_window_scale(); });
  return scale;
}

void note_scale(Session& s, const std::string& bus, int scale) {
  s.link().scales[bus] = Link::KeptScale{scale, std::chrono::steady_clock::now() + kMeasuredScaleKept};
}

bool holds(const Result<Rect>& extents, Point point) {
  return extents && extents->width > 0 && extents->height > 0 && extents->contains(point.x, point.y);
}

// Whether `node` is a cell or an item whose row, its height across the
// whole width of its view, holds the point.
bool in_row_of(Session& s, const Node& node, Point point) {
  auto extents = extents_of(s, node);
  if (!extents || extents->height <= 0 || point.y < extents->y || point.y >= extents->y + extents->height) return false;
  auto role = role_of(s, node);
  return role && (*role == ATSPI_ROLE_TABLE_CELL || *role == ATSPI_ROLE_TREE_ITEM || *role == ATSPI_ROLE_LIST_ITEM);
}

// A child of `node` under the point, for when the toolkit's own hit test
// finds none: GTK's notebook tests only its tabs, while a tab's page lies
// below the tabs, as the tab's child. Later children lie over earlier ones.
Result<std::optional<Node>> child_holding(Session& s, const Node& node, Point point) {
  auto kids = children_of(s, node);
  if (!kids) return kids.error();
  for (auto it = kids->rbegin(); it != kids->rend(); ++it) {
    if (holds(extents_of(s, *it), point)) return std::optional<Node>(*it);
  }
  for (auto it = kids->rbegin(); it != kids->rend(); ++it) {
    auto role = role_of(s, *it);
    if (!role || *role != ATSPI_ROLE_PAGE_TAB) continue;
    auto pages = children_of(s, *it);
    if (!pages) return pages.error();
    for (const auto& page : *pages) {
      if (holds(extents_of(s, page), point)) return std::optional<Node>(page);
    }
  }
  return std::optional<Node>();
}

// The deepest object under the point below `from`: the toolkit's own hit
// test, level by level, each answer checked against its extents.
Result<Node> descend(Session& s, Node from, Point point) {
  const Point own = to_own(point, app_scale(s, from.bus));
  for (int depth = 0; depth < kDeepest; ++depth) {
    auto reply = s.try_call(from, kComponent, "GetAccessibleAtPoint",
                            g_variant_new("(iiu)", own.x, own.y, static_cast<guint32>(ATSPI_COORD_TYPE_SCREEN)),
                            "((so))");
    if (!reply) return reply.error();
    Node inner = *reply ? node_from((*reply)->child(0).get()) : Node{};
    // GTK's notebook tab answers with its page wherever the point is. A
    // tree view answers with the row's cell across the whole row, the
    // expander and the indent before the cell included.
    if (!inner.empty() && inner != from && !holds(extents_of(s, inner), point) && !in_row_of(s, inner, point)) {
      inner = Node{};
    }
    if (inner.empty() || inner == from) {
      auto child = child_holding(s, from, point);
      if (!child) return child.error();
      if (!*child) break;
      inner = std::move(**child);
    }
    from = std::move(inner);
  }
  return from;
}

// What a popup window shows: menus and the lists of combo boxes.
const std::vector<std::uint32_t> kPopupRoles = {
    ATSPI_ROLE_MENU,      ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_CHECK_MENU_ITEM, ATSPI_ROLE_RADIO_MENU_ITEM,
    ATSPI_ROLE_TEAROFF_MENU_ITEM, ATSPI_ROLE_SEPARATOR, ATSPI_ROLE_POPUP_MENU, ATSPI_ROLE_LIST,
    ATSPI_ROLE_LIST_BOX,  ATSPI_ROLE_LIST_ITEM, ATSPI_ROLE_TABLE_CELL, ATSPI_ROLE_TREE_ITEM};

}  // namespace

Node root_node() { return Node{kRegistry, kRootPath}; }

bool is_root(Session& s, const Node& node) {
  return node.path == kRootPath && (node.bus == kRegistry || node.bus == s.link().registry_owner);
}

bool is_application(Session& s, const Node& node) { return node.path == kRootPath && !is_root(s, node); }

Node canonical(Session& s, Node node) {
  if (is_root(s, node)) return root_node();
  return node;
}

// ---- Facts ----------------------------------------------------------------------

Result<std::uint32_t> role_of(Session& s, const Node& node) {
  auto reply = s.call(node, kAccessibleInterface, "GetRole", nullptr, "(u)");
  if (!reply) return reply.error();
  std::uint32_t role = 0;
  g_variant_get(reply->get(), "(u)", &role);
  return role;
}

Result<States> states_of(Session& s, const Node& node) {
  auto reply = s.call(node, kAccessibleInterface, "GetState", nullptr, "(au)");
  if (!reply) return reply.error();
  States states = 0;
  GVariantIter* it = nullptr;
  g_variant_get(reply->get(), "(au)", &it);
  guint32 word = 0;
  for (unsigned shift = 0; g_variant_iter_next(it, "u", &word); shift += 32) {
    if (shift < 64) states |= States{word} << shift;
  }
  g_variant_iter_free(it);
  return states;
}

Result<Rect> extents_of(Session& s, const Node& node) {
  auto own = own_extents(s, node);
  if (!own) return own.error();
  return to_device(*own, app_scale(s, node.bus));
}

int app_scale(Session& s, const std::string& bus) {
  if (bus == kRegistry || bus == s.link().registry_owner) return 1;
  const auto now = std::chrono::steady_clock::now();
  auto& kept = s.link().scales;
  if (auto it = kept.find(bus); it != kept.end() && it->second.until > now) return it->second.scale;
  // Laid over the app's own windows: a frame whose extents cover one of
  // them at a whole scale tells the app's scale.
  const Node app{bus, kRootPath};
  std::vector<Rect> shown;
  if (auto pid = s.process_of(bus)) {
    s.link().with_desktop([&](X11Desktop& desktop) {
      for (const auto& w : desktop.top_level_windows()) {
        if (w.process_id == *pid && w.visible && !w.minimized && w.bounds.width > 0 && w.bounds.height > 0) {
          shown.push_back(w.bounds);
        }
      }
    });
  }
  if (!shown.empty()) {
    if (auto frames = children_of(s, app)) {
      std::vector<Rect> owns;
      for (const auto& frame : *frames) {
        if (auto own = own_extents(s, frame)) owns.push_back(*own);
      }
      if (auto scale = scale_among(owns, shown, desktop_window_scale(s))) {
        note_scale(s, bus, *scale);
        return *scale;
      }
    }
  }
  const int assumed = is_gtk_app(s, bus) ? desktop_window_scale(s) : 1;
  kept[bus] = Link::KeptScale{assumed, now + kAssumedScaleKept};
  return assumed;
}

bool is_gtk_app(Session& s, const std::string& bus) {
  if (bus == kRegistry || bus == s.link().registry_owner) return false;
  auto& known = s.link().gtk_apps;
  if (auto it = known.find(bus); it != known.end()) return it->second;
  auto toolkit = s.try_call(Node{bus, kRootPath}, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.a11y.atspi.Application", "ToolkitName"), "(v)");
  // Not known when the app did not answer: asked again next time.
  if (!toolkit || !*toolkit) return false;
  Variant name = (*toolkit)->child(0).child(0);
  const bool gtk = g_variant_is_of_type(name.get(), G_VARIANT_TYPE_STRING) &&
                   g_ascii_strcasecmp(g_variant_get_string(name.get(), nullptr), "gtk") == 0;
  known[bus] = gtk;
  return gtk;
}

Result<std::vector<std::string>> interfaces_of(Session& s, const Node& node) {
  auto reply = s.call(node, kAccessibleInterface, "GetInterfaces", nullptr, "(as)");
  if (!reply) return reply.error();
  std::vector<std::string> out;
  GVariantIter* it = nullptr;
  g_variant_get(reply->get(), "(as)", &it);
  const char* name = nullptr;
  while (g_variant_iter_next(it, "&s", &name)) out.emplace_back(name);
  g_variant_iter_free(it);
  return out;
}

Result<std::int32_t> child_count_of(Session& s, const Node& node) {
  auto count = s.property(node, "ChildCount");
  if (!count) return count.error();
  if (!*count || !g_variant_is_of_type((*count)->get(), G_VARIANT_TYPE_INT32)) return 0;
  return g_variant_get_int32((*count)->get());
}

Result<bool> items_showing(Session& s, const Node& node) {
  auto first = s.call(node, kAccessibleInterface, "GetChildAtIndex", g_variant_new("(i)", 0), "((so))");
  if (!first) return first.error();
  auto item = node_from(first->child(0).get());
  if (item.empty()) return false;
  auto states = states_of(s, item);
  if (!states) return states.error();
  return has(*states, ATSPI_STATE_SHOWING);
}

// ---- Walks ------------------------------------------------------------------------

Result<std::vector<Node>> applications(Session& s) {
  auto reply = s.call(root_node(), kAccessibleInterface, "GetChildren", nullptr, "(a(so))");
  if (!reply) return reply.error();
  auto apps = nodes_from(reply->child(0).get());
  std::erase_if(apps, [&](const Node& app) { return s.is_own(app.bus); });
  return apps;
}

Result<std::optional<Node>> application_of(Session& s, std::uint32_t pid) {
  auto apps = applications(s);
  if (!apps) return apps.error();
  for (const auto& app : *apps) {
    auto owner = s.process_of(app.bus);
    if (owner && *owner == pid) return std::optional<Node>(app);
  }
  return std::optional<Node>();
}

Result<std::vector<Node>> children_of(Session& s, const Node& node) {
  if (is_root(s, node)) return applications(s);
  // GTK keeps a closed menu's items as its children, with no place on
  // screen; the control view shows them only while the menu is open.
  auto role = role_of(s, node);
  if (!role) return role.error();
  if (*role == ATSPI_ROLE_MENU) {
    auto states = states_of(s, node);
    if (!states) return states.error();
    bool open = menu_open(*role, *states, false);
    if (!open) {
      auto showing = items_showing(s, node);
      if (!showing) return showing.error();
      open = *showing;
    }
    if (!open) return std::vector<Node>();
  }
  auto reply = s.try_call(node, kAccessibleInterface, "GetChildren", nullptr, "(a(so))");
  if (!reply) return reply.error();
  if (*reply) return nodes_from((*reply)->child(0).get());
  // A toolkit without GetChildren is asked child by child.
  auto count = child_count_of(s, node);
  if (!count) return count.error();
  std::vector<Node> out;
  for (std::int32_t i = 0; i < *count; ++i) {
    auto child = s.call(node, kAccessibleInterface, "GetChildAtIndex", g_variant_new("(i)", i), "((so))");
    if (!child) return child.error();
    if (auto n = node_from(child->child(0).get()); !n.empty()) out.push_back(std::move(n));
  }
  return out;
}

Result<std::optional<Node>> parent_of(Session& s, const Node& node) {
  if (is_root(s, node)) return std::optional<Node>();
  if (is_application(s, node)) return std::optional<Node>(root_node());
  auto parent = s.property(node, "Parent");
  if (!parent) return parent.error();
  if (!*parent || !g_variant_is_of_type((*parent)->get(), G_VARIANT_TYPE("(so)"))) return std::optional<Node>();
  auto up = node_from((*parent)->get());
  if (up.empty()) return std::optional<Node>();
  return std::optional<Node>(canonical(s, std::move(up)));
}

namespace {

// The first of `nodes` from `from` on that is not a redundant object.
Result<std::optional<Node>> first_kept(Session& s, const std::vector<Node>& nodes, std::size_t from) {
  for (std::size_t i = from; i < nodes.size(); ++i) {
    auto role = role_of(s, nodes[i]);
    if (role && *role == ATSPI_ROLE_REDUNDANT_OBJECT) continue;
    return std::optional<Node>(nodes[i]);
  }
  return std::optional<Node>();
}

}  // namespace

Result<std::optional<Node>> first_child_of(Session& s, const Node& node) {
  auto kids = children_of(s, node);
  if (!kids) return kids.error();
  return first_kept(s, *kids, 0);
}

Result<std::optional<Node>> next_sibling_of(Session& s, const Node& node) {
  auto parent = parent_of(s, node);
  if (!parent) return parent.error();
  if (!*parent) return std::optional<Node>();
  auto kids = children_of(s, **parent);
  if (!kids) return kids.error();
  auto it = std::find(kids->begin(), kids->end(), node);
  if (it == kids->end()) return std::optional<Node>();
  return first_kept(s, *kids, static_cast<std::size_t>(it - kids->begin()) + 1);
}

// ---- Lookups ------------------------------------------------------------------------

Result<std::optional<Node>> element_at(Session& s, const Node& application, Point point, const WindowFacts& window) {
  if (!window.popup) {
    auto frames = children_of(s, application);
    if (!frames) return frames.error();
    // The frame laid over the window under the point tells the app's scale
    // before any of its places is read.
    std::vector<Result<Rect>> owns;
    std::vector<Rect> placed;
    for (const auto& frame : *frames) {
      owns.push_back(own_extents(s, frame));
      if (owns.back()) placed.push_back(*owns.back());
    }
    if (auto scale = scale_among(placed, {window.bounds}, desktop_window_scale(s))) {
      note_scale(s, application.bus, *scale);
    }
    const int scale = app_scale(s, application.bus);
    std::vector<std::pair<Node, Rect>> holding;
    for (std::size_t i = 0; i < frames->size(); ++i) {
      if (!owns[i]) continue;
      const Rect extents = to_device(*owns[i], scale);
      if (holds(extents, point)) holding.emplace_back((*frames)[i], extents);
    }
    // The frame is the X window under the point, told by its place or its
    // title: frames overlap (a dialog over its window), and a window that
    // closed since the X side was read leaves another frame under the
    // point, whose content the window under the point never showed.
    const bool window_known = (window.bounds.width > 0 && window.bounds.height > 0) || window.title;
    std::optional<Node> chosen;
    for (const auto& [frame, extents] : holding) {
      if (near(extents, window.bounds)) {
        chosen = frame;
        break;
      }
    }
    for (std::size_t i = 0; !chosen && window.title && i < holding.size(); ++i) {
      auto name = name_of(s, holding[i].first);
      if (name && *name == *window.title) chosen = holding[i].first;
    }
    if (!chosen && !holding.empty()) {
      if (window_known) return std::optional<Node>();
      chosen = holding.front().first;
    }
    if (chosen) {
      auto deepest = descend(s, *chosen, point);
      if (!deepest) return deepest.error();
      return std::optional<Node>(*deepest);
    }
  }
  // A popup menu is a window of the app whose items are children of the
  // menu-bar item, outside every frame: the showing items are searched.
  auto showing = matches(s, application, states_of({ATSPI_STATE_SHOWING}),
                         window.popup ? kPopupRoles : std::vector<std::uint32_t>{}, 0);
  if (!showing) return showing.error();
  std::vector<Node> found;
  if (*showing) {
    found = std::move(**showing);
  } else {
    auto walked = walk(s, application, kWalkLimit, [&](const Node& node) -> Result<bool> {
      auto states = states_of(s, node);
      return states && has(*states, ATSPI_STATE_SHOWING);
    });
    if (!walked) return walked.error();
    found = std::move(*walked);
  }
  // Tree order puts an object before what it holds: the last one holding
  // the point is the deepest.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (holds(extents_of(s, *it), point)) return std::optional<Node>(*it);
  }
  return std::optional<Node>();
}

Result<std::optional<Node>> frame_for(Session& s, const Node& application, const WindowFacts& window) {
  auto frames = children_of(s, application);
  if (!frames) return frames.error();
  for (const auto& frame : *frames) {
    auto extents = extents_of(s, frame);
    if (extents && near(*extents, window.bounds)) return std::optional<Node>(frame);
  }
  if (window.title) {
    for (const auto& frame : *frames) {
      auto name = name_of(s, frame);
      if (!name) return name.error();
      if (*name == *window.title) return std::optional<Node>(frame);
    }
  }
  if (frames->size() == 1) return std::optional<Node>(frames->front());
  return std::optional<Node>();
}

Result<std::optional<Node>> focused_below(Session& s, const Node& node) {
  const States focused = States{1} << ATSPI_STATE_FOCUSED;
  // Two: the search may count the object it starts from.
  auto found = matches(s, node, focused, {}, 2);
  if (!found) return found.error();
  if (!*found || (*found)->empty()) return std::optional<Node>();
  return std::optional<Node>((*found)->front());
}

Result<std::optional<std::vector<Node>>> showing_rows(Session& s, const Node& node, std::size_t limit) {
  if (limit == 0) return std::optional<std::vector<Node>>(std::vector<Node>());
  const States showing = States{1} << ATSPI_STATE_SHOWING;
  // One more than asked: the search may count the object it starts from.
  auto count = static_cast<std::int32_t>(std::min<std::size_t>(limit + 1, 0x7fffffff));
  auto found = matches(s, node, showing, {ATSPI_ROLE_TABLE_CELL, ATSPI_ROLE_LIST_ITEM, ATSPI_ROLE_TREE_ITEM}, count);
  if (!found || !*found) return found;
  if ((*found)->size() > limit) (*found)->resize(limit);
  return found;
}

Result<std::vector<Node>> password_fields(Session& s, const Node& node, std::size_t limit) {
  std::vector<Node> out;
  if (limit == 0) return out;
  if (is_root(s, node)) {
    auto apps = applications(s);
    if (!apps) return apps.error();
    for (const auto& app : *apps) {
      auto found = password_fields(s, app, limit - out.size());
      if (!found) return found.error();
      out.insert(out.end(), found->begin(), found->end());
      if (out.size() >= limit) break;
    }
    return out;
  }
  // One more than asked: the search counts the object it starts from.
  auto count = static_cast<std::int32_t>(std::min<std::size_t>(limit + 1, 0x7fffffff));
  auto found = matches(s, node, 0, {ATSPI_ROLE_PASSWORD_TEXT}, count);
  if (!found) return found.error();
  if (*found) {
    out = std::move(**found);
  } else {
    auto walked = walk(s, node, limit, [&](const Node& n) -> Result<bool> {
      auto role = role_of(s, n);
      if (!role) return role.error();
      return *role == ATSPI_ROLE_PASSWORD_TEXT;
    });
    if (!walked) return walked.error();
    out = std::move(*walked);
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

Result<WindowId> frame_native_window(Session& s, const Node& frame) {
  auto pid = s.process_of(frame.bus);
  if (!pid) return pid.error();
  auto extents = extents_of(s, frame);
  if (!extents) return WindowId{0};
  auto name = name_of(s, frame);
  if (!name) return name.error();
  std::vector<TopWindow> candidates;
  s.link().with_desktop([&](X11Desktop& desktop) {
    for (const auto& w : desktop.top_level_windows()) {
      if (w.process_id == *pid && near(w.bounds, *extents)) candidates.push_back(w);
    }
  });
  if (candidates.empty()) return WindowId{0};
  for (const auto& w : candidates) {
    if (w.title && *w.title == *name) return w.id;
  }
  return candidates.front().id;
}

WindowId frame_window(Session& s, const Node& source) {
  auto& link = s.link();
  std::optional<Node> frame;
  if (auto it = link.frames_of.find(source); it != link.frames_of.end()) frame = it->second;
  if (!frame) {
    Node at = source;
    for (int depth = 0; depth < kDeepest && !frame; ++depth) {
      if (is_application(s, at) || is_root(s, at)) return 0;
      auto up = s.property(at, "Parent");
      if (!up || !*up || !g_variant_is_of_type((**up).get(), G_VARIANT_TYPE("(so)"))) return 0;
      Node parent = node_from((**up).get());
      if (parent.empty()) return 0;
      if (is_application(s, parent)) frame = at;
      at = std::move(parent);
    }
    if (!frame) return 0;
    if (link.frames_of.size() >= kFramesKept) link.frames_of.clear();
    link.frames_of[source] = *frame;
  }
  if (auto it = link.frame_windows.find(*frame); it != link.frame_windows.end()) return it->second;
  auto window = frame_native_window(s, *frame);
  if (!window || *window == 0) return 0;
  if (link.frame_windows.size() >= kFramesKept) link.frame_windows.clear();
  link.frame_windows[*frame] = *window;
  return *window;
}

}  // namespace platform::desktop::x11::atspi
