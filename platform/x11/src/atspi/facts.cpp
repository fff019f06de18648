#include "facts.hpp"

#include <algorithm>

#include "tree.hpp"
#include "window_facts.hpp"

namespace platform::desktop::x11::atspi {

namespace {
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kNameProperty = "Name";

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}
constexpr const char* kTextInterface = "org.a11y.atspi.Text";
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
constexpr const char* kComponentOfFacts = "org.a11y.atspi.Component";
}  // namespace

Result<std::uint32_t> Facts::role() {
  if (!role_) role_ = role_of(s_, node_);
  return *role_;
}

Result<States> Facts::states() {
  if (!states_) states_ = states_of(s_, node_);
  return *states_;
}

Result<std::int32_t> Facts::child_count() {
  if (!child_count_) child_count_ = child_count_of(s_, node_);
  return *child_count_;
}

Result<std::string> Facts::text(const char* property) {
  if (auto it = properties_.find(property); it != properties_.end()) return it->second;
  auto value = s_.property(node_, property);
  if (!value) return value.error();
  if (!*value || !g_variant_is_of_type((*value)->get(), G_VARIANT_TYPE_STRING)) return std::string();
  return utf8_valid(g_variant_get_string((*value)->get(), nullptr));
}

void Facts::load_properties() {
  auto all = s_.try_call(node_, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", kAccessible),
                         "(a{sv})");
  if (!all || !*all) return;
  GVariantIter* it = nullptr;
  g_variant_get((*all)->get(), "(a{sv})", &it);
  const char* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(it, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      properties_[key] = utf8_valid(g_variant_get_string(value, nullptr));
    } else if (std::string_view(key) == "ChildCount" && g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
      child_count_ = Result<std::int32_t>(g_variant_get_int32(value));
    }
    g_variant_unref(value);
  }
  g_variant_iter_free(it);
  // A toolkit that leaves the automation id out has none.
  properties_.try_emplace("AccessibleId", std::string());
}

Result<std::optional<std::string>> Facts::class_attribute() {
  auto reply = s_.try_call(node_, kAccessible, "GetAttributes", nullptr, "(a{ss})");
  if (!reply) return reply.error();
  if (!*reply) return std::optional<std::string>();
  GVariantIter* it = nullptr;
  g_variant_get((*reply)->get(), "(a{ss})", &it);
  const char *key = nullptr, *value = nullptr;
  std::optional<std::string> found;
  while (g_variant_iter_next(it, "{&s&s}", &key, &value)) {
    if (std::string_view(key) == "class") found = utf8_valid(value);
  }
  g_variant_iter_free(it);
  return found;
}

Result<bool> Facts::has_interface(const char* name) {
  if (!interfaces_) {
    auto reply = s_.try_call(node_, kAccessible, "GetInterfaces", nullptr, "(as)");
    if (!reply) {
      interfaces_ = Result<std::vector<std::string>>(reply.error());
    } else {
      std::vector<std::string> names;
      if (*reply) {
        GVariantIter* it = nullptr;
        g_variant_get((*reply)->get(), "(as)", &it);
        const char* one = nullptr;
        while (g_variant_iter_next(it, "&s", &one)) names.emplace_back(one);
        g_variant_iter_free(it);
      }
      interfaces_ = Result<std::vector<std::string>>(std::move(names));
    }
  }
  if (!*interfaces_) return interfaces_->error();
  const auto& names = **interfaces_;
  return std::find(names.begin(), names.end(), name) != names.end();
}

Result<std::string> Facts::inner_cell_name() {
  auto kids = children_of(s_, node_);
  if (!kids) return kids.error();
  for (const auto& kid : *kids) {
    auto kid_role = role_of(s_, kid);
    if (!kid_role || *kid_role != ATSPI_ROLE_TABLE_CELL) continue;
    auto name = s_.property(kid, kNameProperty);
    if (!name || !*name || !g_variant_is_of_type((*name)->get(), G_VARIANT_TYPE_STRING)) continue;
    std::string text = utf8_valid(g_variant_get_string((*name)->get(), nullptr));
    if (!blank(text)) return text;
  }
  return std::string();
}

Result<Element> Facts::labelled_by() {
  auto reply = s_.call(node_, kAccessible, "GetRelationSet", nullptr, "(a(ua(so)))");
  if (!reply) return reply.error();
  GVariantIter* relations = nullptr;
  g_variant_get(reply->get(), "(a(ua(so)))", &relations);
  guint32 type = 0;
  GVariantIter* targets = nullptr;
  std::optional<Node> label;
  while (!label && g_variant_iter_next(relations, "(ua(so))", &type, &targets)) {
    const char *bus = nullptr, *path = nullptr;
    if (type == ATSPI_RELATION_LABELLED_BY && g_variant_iter_next(targets, "(&s&o)", &bus, &path) && bus && *bus) {
      label = Node{bus, path};
    }
    g_variant_iter_free(targets);
  }
  g_variant_iter_free(relations);
  if (!label) return Element();
  return make_element(link_, canonical(s_, *label));
}

Result<Value> Facts::read(Property property) {
  // Most properties follow from the role and the states.
  auto by_role = [this](auto rule) -> Result<Value> {
    auto r = role();
    if (!r) return r.error();
    auto st = states();
    if (!st) return st.error();
    return rule(*r, *st);
  };
  auto text_value = [this](const char* name) -> Result<Value> {
    auto t = text(name);
    if (!t) return t.error();
    return Value{*t};
  };
  switch (property) {
    case Property::control_type:
      return by_role([](std::uint32_t r, States st) -> Result<Value> { return Value{control_type(r, st)}; });
    case Property::name: {
      auto own = text(kNameProperty);
      if (!own) return own.error();
      if (!blank(*own)) {
        // A GTK combo box without a field names itself by a column of its
        // current choice, which is what it shows, or an identifier behind
        // it ("none" for "None"), never what the box is for: it has no name
        // of its own, and is named from its label or its place.
        auto r = role();
        if (r && *r == ATSPI_ROLE_COMBO_BOX && is_gtk_app(s_, node_.bus)) {
          auto editable = has_interface(kEditableText);
          if (editable && !*editable) return Value{std::string()};
        }
        return Value{*own};
      }
      // GTK's cell of a tree view column that draws more than one thing has
      // no name: the row's words are the names of the cells inside it.
      auto r = role();
      if (!r || *r != ATSPI_ROLE_TABLE_CELL) return Value{*own};
      auto count = child_count();
      if (!count || *count <= 0) return Value{*own};
      auto inner = inner_cell_name();
      if (!inner) return inner.error();
      return Value{*inner};
    }
    case Property::automation_id: return text_value("AccessibleId");
    case Property::help_text: return text_value("Description");
    case Property::class_name: {
      auto r = role();
      if (!r) return r.error();
      auto attribute = class_attribute();
      if (!attribute) return attribute.error();
      return Value{class_name(*r, *attribute)};
    }
    case Property::is_password: {
      auto r = role();
      if (!r) return r.error();
      return Value{*r == ATSPI_ROLE_PASSWORD_TEXT};
    }
    case Property::bounds: {
      // A widget its app has hidden or destroyed keeps the extents it last
      // had; off the screen, it has no place there.
      if (auto st = states(); st && (has(*st, ATSPI_STATE_DEFUNCT) || !has(*st, ATSPI_STATE_SHOWING))) {
        return Value{Rect{}};
      }
      auto extents = extents_of(s_, node_);
      if (!extents) return extents.error();
      return Value{*extents};
    }
    case Property::value_pattern_available: {
      auto text_iface = has_interface(kTextInterface);
      if (!text_iface) return text_iface.error();
      return Value{*text_iface};
    }
    case Property::value_read_only: {
      auto text_iface = has_interface(kTextInterface);
      if (!text_iface) return text_iface.error();
      if (!*text_iface) return Value{false};
      auto editable = has_interface(kEditableText);
      if (!editable) return editable.error();
      return by_role([&](std::uint32_t, States st) -> Result<Value> { return Value{value_read_only(*editable, st)}; });
    }
    case Property::expand_collapse_available: {
      auto count = child_count();
      if (!count) return count.error();
      return by_role(
          [&](std::uint32_t r, States st) -> Result<Value> { return Value{expand_available(r, st, *count)}; });
    }
    case Property::is_dialog:
      return by_role([](std::uint32_t r, States st) -> Result<Value> { return Value{is_dialog(r, st)}; });
    case Property::native_window: {
      auto parent = parent_of(s_, node_);
      if (!parent) return parent.error();
      if (!*parent || !is_application(s_, **parent)) return Value{WindowId{0}};
      auto window = frame_native_window(s_, node_);
      if (!window) return window.error();
      return Value{*window};
    }
    case Property::process_id: {
      auto pid = s_.process_of(node_.bus);
      if (!pid) return pid.error();
      return Value{static_cast<std::int32_t>(*pid)};
    }
    case Property::labelled_by: {
      auto label = labelled_by();
      if (!label) return label.error();
      return Value{*label};
    }
    case Property::runtime_id: return Value{runtime_id(node_.bus, node_.path)};
    case Property::toggle_state:
      return by_role([](std::uint32_t r, States st) -> Result<Value> {
        auto toggle = toggle_state(r, st);
        if (!toggle) return Error{"the element has no toggle pattern"};
        return Value{*toggle};
      });
    case Property::expand_collapse_state: {
      auto count = child_count();
      if (!count) return count.error();
      return by_role([&](std::uint32_t r, States st) -> Result<Value> {
        bool showing = false;
        if (r == ATSPI_ROLE_MENU && *count > 0 && !menu_open(r, st, false)) {
          auto items = items_showing(s_, node_);
          if (!items) return items.error();
          showing = *items;
        }
        auto state = expand_state(r, st, *count, showing);
        if (!state) return Error{"the element has no expand/collapse pattern"};
        return Value{*state};
      });
    }
  }
  return Error{"no such property"};
}

std::vector<Session::Ask> Facts::snapshot_asks() {
  // Everything the ten properties need.
  return {{"org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", kAccessible), "(a{sv})"},
          {kAccessible, "GetRole", nullptr, "(u)"},
          {kAccessible, "GetState", nullptr, "(au)"},
          {kAccessible, "GetAttributes", nullptr, "(a{ss})"},
          {kAccessible, "GetInterfaces", nullptr, "(as)"},
          {kComponentOfFacts, "GetExtents", g_variant_new("(u)", static_cast<guint32>(ATSPI_COORD_TYPE_SCREEN)),
           "((iiii))"}};
}

Snapshot Facts::snapshot() {
  s_.burst(node_, snapshot_asks());
  return snapshot_of_burst();
}

Snapshot Facts::snapshot_of_burst() {
  load_properties();
  Snapshot out;
  for (std::size_t i = 0; i < kCachedProperties; ++i) {
    auto value = read(static_cast<Property>(i));
    if (value) out[i] = std::move(*value);
  }
  return out;
}

}  // namespace platform::desktop::x11::atspi
