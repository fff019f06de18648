#include "compose_x11.hpp"

#include <xcb/composite.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compose.hpp"
#include "grab.hpp"

namespace platform::desktop::x11 {
namespace {

// The desktop's background picture as a pixmap of the root's depth, with
// its size; none when there is none to read.
struct Background {
  xcb_pixmap_t pixmap = XCB_PIXMAP_NONE;
  Rect rect{};
};
Background background(const Connection& c) {
  Background found;
  auto value = take_property(c, ask_property(c, c.root(), c.atom(Atom::xrootpmap_id), 1));
  if (!value || value->type != XCB_ATOM_PIXMAP || value->cardinals().empty()) return found;
  xcb_pixmap_t pixmap = value->cardinals().front();
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c.raw(), xcb_get_geometry(c.raw(), pixmap), nullptr));
  if (!g || g->depth != c.screen()->root_depth) return found;
  found.pixmap = pixmap;
  found.rect = {0, 0, g->width, g->height};
  return found;
}

// Lays a read image of `area` into the picture, blending when the source
// has an alpha channel.
void lay(std::uint8_t* pixels, std::uint32_t row_pitch, const Rect& grab, const Rect& area,
         const xcb_get_image_reply_t& image, bool blend) {
  const std::uint8_t* src = xcb_get_image_data(&image);
  auto length = static_cast<std::size_t>(xcb_get_image_data_length(&image));
  std::size_t src_pitch = std::size_t(area.width) * 4;
  if (length < src_pitch * std::size_t(area.height)) return;
  for (std::int32_t y = 0; y < area.height; ++y) {
    std::uint8_t* dst = pixels + std::size_t(area.y - grab.y + y) * row_pitch + std::size_t(area.x - grab.x) * 4;
    if (blend) {
      blend_over(dst, src + y * src_pitch, std::size_t(area.width));
    } else {
      copy_opaque(dst, src + y * src_pitch, std::size_t(area.width));
    }
  }
}

Rect moved(const Rect& r, std::int32_t dx, std::int32_t dy) { return {r.x - dx, r.y - dy, r.width, r.height}; }

}  // namespace

void compose_out(const Connection& c, const Rect& grab, const std::set<WindowId>& excluded, const UnpaintedParts& unpainted,
                 std::uint8_t* pixels, std::uint32_t row_pitch) {
  std::vector<RootChild> children = root_children(c);
  std::set<xcb_window_t> tops;
  for (WindowId id : excluded) {
    if (id == 0 || id > 0xFFFFFFFFu) continue;
    if (auto top = top_of(c, static_cast<xcb_window_t>(id))) tops.insert(*top);
  }
  std::vector<StackedWindow> stack;
  for (auto& child : children) {
    child.stacked.excluded = tops.count(child.id) > 0;
    // Only windows whose pixels this code can lay: 32-bit pixels of 24 or 32 bits depth.
    if (child.depth != 24 && child.depth != 32) child.stacked.mapped = false;
    stack.push_back(child.stacked);
  }
  std::vector<RepaintStep> plan = repaint_plan(grab, stack);
  if (plan.empty()) return;
  if (bits_per_pixel(c, 24) != 32 || (bits_per_pixel(c, 32) != 0 && bits_per_pixel(c, 32) != 32)) return;

  // Every window that takes part gets its off-screen picture named once.
  std::vector<xcb_pixmap_t> pixmaps(children.size(), XCB_PIXMAP_NONE);
  std::vector<xcb_void_cookie_t> namings(children.size());
  for (const auto& step : plan) {
    if (step.source == RepaintStep::kBackground || pixmaps[step.source] != XCB_PIXMAP_NONE) continue;
    pixmaps[step.source] = xcb_generate_id(c.raw());
    namings[step.source] = xcb_composite_name_window_pixmap_checked(c.raw(), children[step.source].id,
                                                                     pixmaps[step.source]);
  }
  Background back = background(c);

  // All reads are asked before the first is laid, then laid in the plan's
  // order, which is bottom to top.
  std::vector<std::optional<xcb_get_image_cookie_t>> reads;
  for (const auto& step : plan) {
    if (step.source == RepaintStep::kBackground) {
      Rect part = intersect(step.area, back.rect);
      reads.push_back(back.pixmap != XCB_PIXMAP_NONE && part.width > 0
                          ? std::optional(ask_image(c, back.pixmap, part))
                          : std::nullopt);
    } else {
      const Rect& at = children[step.source].stacked.rect;
      reads.push_back(ask_image(c, pixmaps[step.source], moved(step.area, at.x, at.y)));
    }
  }
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const auto& step = plan[i];
    if (step.source == RepaintStep::kBackground) fill_black(pixels, row_pitch, grab, step.area);
    if (!reads[i]) continue;
    auto image = take_image(c, *reads[i]);
    if (!image) continue;
    bool background_step = step.source == RepaintStep::kBackground;
    Rect area = background_step ? intersect(step.area, back.rect) : step.area;
    bool blend = !background_step && children[step.source].depth == 32;
    lay(pixels, row_pitch, grab, area, *image, blend);
    if (background_step) continue;
    // What the window's picture still holds from the screen may be the very
    // window left out: nothing of it is shown.
    auto stale = unpainted.find(children[step.source].id);
    if (stale == unpainted.end()) continue;
    const Rect& at = children[step.source].stacked.rect;
    for (const auto& part : stale->second) {
      fill_black(pixels, row_pitch, grab, intersect(step.area, Rect{part.x + at.x, part.y + at.y, part.width, part.height}));
    }
  }

  for (std::size_t i = 0; i < pixmaps.size(); ++i) {
    if (pixmaps[i] == XCB_PIXMAP_NONE) continue;
    if (xcb_generic_error_t* error = xcb_request_check(c.raw(), namings[i])) {
      std::free(error);  // the window went away; its id names nothing
      continue;
    }
    xcb_free_pixmap(c.raw(), pixmaps[i]);
  }
  xcb_flush(c.raw());
}

}  // namespace platform::desktop::x11
