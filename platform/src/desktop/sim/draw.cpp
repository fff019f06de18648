#include "draw.hpp"

#include <algorithm>

#include "font_glyphs.hpp"

namespace platform::desktop::sim {

namespace {

constexpr Colour kBlack{0, 0, 0, 255};
constexpr Colour kWhite{255, 255, 255, 255};
constexpr Colour grey(std::uint8_t level) { return Colour{level, level, level, 255}; }

// How each control type is drawn. One table, so every window of every
// scenario shows a control the same way; types not listed are not drawn.
struct ControlStyle {
  std::int32_t type;
  std::optional<Colour> face;    // fills the element's bounds
  std::optional<Colour> border;  // one pixel inside its bounds
  Colour ink;
  int text_size;
  bool shows_value;  // its value (bullets for a password), else its name
  bool centred;      // the text in the middle, else at the left after `inset`
  int inset;
  bool check_box;    // a square before the text, marked when toggled on
};

constexpr int kTextSize = 14;
constexpr int kBoxSize = 13;

constexpr ControlStyle kStyles[] = {
    {50000, grey(0xe1), grey(0xad), kBlack, kTextSize, false, true, 6, false},    // button
    {50004, kWhite, grey(0x7a), kBlack, kTextSize, true, false, 4, false},        // edit
    {50020, std::nullopt, std::nullopt, kBlack, kTextSize, false, false, 0, false},  // text
    {50002, std::nullopt, std::nullopt, kBlack, kTextSize, false, false, kBoxSize + 6, true},  // check box
    {50011, std::nullopt, std::nullopt, kBlack, kTextSize, false, false, 8, false},  // menu item
};

const ControlStyle* style_of(std::int32_t type) {
  for (const auto& style : kStyles) {
    if (style.type == type) return &style;
  }
  return nullptr;
}

std::uint8_t div255(std::uint32_t value) { return static_cast<std::uint8_t>((value + 128 + ((value + 128) >> 8)) >> 8); }

// Rows and columns of `area` that lie inside `clip` and the picture.
Rect cut(const Picture& picture, Rect area, Rect clip) {
  std::int64_t left = std::max<std::int64_t>({area.x, clip.x, 0});
  std::int64_t top = std::max<std::int64_t>({area.y, clip.y, 0});
  std::int64_t right = std::min<std::int64_t>({std::int64_t{area.x} + area.width, std::int64_t{clip.x} + clip.width, picture.width});
  std::int64_t bottom = std::min<std::int64_t>({std::int64_t{area.y} + area.height, std::int64_t{clip.y} + clip.height, picture.height});
  if (right <= left || bottom <= top) return Rect{};
  return Rect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right - left),
              static_cast<std::int32_t>(bottom - top)};
}

// Lays a straight colour at `coverage` over one premultiplied pixel.
void blend(std::uint8_t* pixel, Colour colour, std::uint8_t coverage) {
  std::uint32_t alpha = div255(std::uint32_t{colour.a} * coverage);
  if (alpha == 0) return;
  std::uint32_t keep = 255 - alpha;
  pixel[0] = static_cast<std::uint8_t>(div255(colour.b * alpha) + div255(pixel[0] * keep));
  pixel[1] = static_cast<std::uint8_t>(div255(colour.g * alpha) + div255(pixel[1] * keep));
  pixel[2] = static_cast<std::uint8_t>(div255(colour.r * alpha) + div255(pixel[2] * keep));
  pixel[3] = static_cast<std::uint8_t>(alpha + div255(pixel[3] * keep));
}

std::uint8_t* pixel_at(Picture& picture, std::int32_t x, std::int32_t y) {
  return picture.bgra.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)) * 4;
}

Rect whole(const Picture& picture) { return Rect{0, 0, picture.width, picture.height}; }

void fill_rect(Picture& picture, Rect area, Colour colour, Rect clip) {
  Rect part = cut(picture, area, clip);
  if (colour.a == 0 || part.width == 0) return;
  if (colour.a == 255) {
    // Opaque: every pixel becomes the colour, the first row copied down.
    std::uint8_t* first = pixel_at(picture, part.x, part.y);
    for (std::int32_t x = 0; x < part.width; ++x) {
      std::uint8_t* pixel = first + static_cast<std::ptrdiff_t>(x) * 4;
      pixel[0] = colour.b;
      pixel[1] = colour.g;
      pixel[2] = colour.r;
      pixel[3] = 255;
    }
    for (std::int32_t y = part.y + 1; y < part.y + part.height; ++y) {
      std::copy_n(first, static_cast<std::size_t>(part.width) * 4, pixel_at(picture, part.x, y));
    }
    return;
  }
  for (std::int32_t y = part.y; y < part.y + part.height; ++y) {
    std::uint8_t* pixel = pixel_at(picture, part.x, y);
    for (std::int32_t x = 0; x < part.width; ++x, pixel += 4) blend(pixel, colour, 255);
  }
}

// A frame of `width` pixels drawn inside `area`.
void frame_rect(Picture& picture, Rect area, Colour colour, std::int32_t width, Rect clip) {
  std::int32_t across = std::min({width, (area.width + 1) / 2, (area.height + 1) / 2});
  if (across <= 0) return;
  fill_rect(picture, {area.x, area.y, area.width, across}, colour, clip);
  fill_rect(picture, {area.x, area.y + area.height - across, area.width, across}, colour, clip);
  std::int32_t side_height = area.height - 2 * across;
  if (side_height <= 0) return;
  fill_rect(picture, {area.x, area.y + across, across, side_height}, colour, clip);
  fill_rect(picture, {area.x + area.width - across, area.y + across, across, side_height}, colour, clip);
}

void draw_line(Picture& picture, const Line& line, std::int32_t left, std::int32_t top, Colour colour, Rect clip) {
  Rect inside = cut(picture, clip, whole(picture));
  std::int64_t baseline = std::int64_t{top} + line.ascender;
  for (const auto& placed : line.glyphs) {
    const Glyph& glyph = *placed.glyph;
    std::int64_t x0 = std::int64_t{left} + placed.pen_x + glyph.left;
    std::int64_t y0 = baseline - glyph.top;
    for (int row = 0; row < glyph.rows; ++row) {
      std::int64_t y = y0 + row;
      if (y < inside.y || y >= std::int64_t{inside.y} + inside.height) continue;
      for (int column = 0; column < glyph.width; ++column) {
        std::int64_t x = x0 + column;
        if (x < inside.x || x >= std::int64_t{inside.x} + inside.width) continue;
        std::uint8_t coverage = glyph.coverage[static_cast<std::size_t>(row) * static_cast<std::size_t>(glyph.width) +
                                               static_cast<std::size_t>(column)];
        if (coverage) blend(pixel_at(picture, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)), colour, coverage);
      }
    }
  }
}

// The part of two rectangles they share; empty when they share none.
Rect meet(Rect a, Rect b) {
  std::int64_t left = std::max(a.x, b.x);
  std::int64_t top = std::max(a.y, b.y);
  std::int64_t right = std::min(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  std::int64_t bottom = std::min(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (right <= left || bottom <= top) return Rect{};
  return Rect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right - left),
              static_cast<std::int32_t>(bottom - top)};
}

Rect moved(Rect area, Point by) {
  return Rect{static_cast<std::int32_t>(std::int64_t{area.x} + by.x), static_cast<std::int32_t>(std::int64_t{area.y} + by.y),
              area.width, area.height};
}

// `box` is where the element lies in the target, `window` the part of the
// target its window covers.
void draw_element(Picture& picture, const DrawnElement& element, Rect box, Rect window) {
  const ControlStyle* style = style_of(element.type);
  if (!style) return;
  const Rect clip = meet(box, window);
  if (clip.width == 0) return;
  if (style->face) fill_rect(picture, box, *style->face, clip);
  if (style->border) frame_rect(picture, box, *style->border, 1, clip);
  if (style->check_box) {
    Rect square{box.x, box.y + (box.height - kBoxSize) / 2, kBoxSize, kBoxSize};
    fill_rect(picture, square, kWhite, clip);
    frame_rect(picture, square, grey(0x33), 1, clip);
    if (element.toggle == ToggleState::on) {
      fill_rect(picture, {square.x + 3, square.y + 3, kBoxSize - 6, kBoxSize - 6}, grey(0x33), clip);
    } else if (element.toggle == ToggleState::indeterminate) {
      fill_rect(picture, {square.x + 3, square.y + kBoxSize / 2 - 1, kBoxSize - 6, 3}, grey(0x33), clip);
    }
  }
  std::string text = element.name;
  if (style->shows_value) {
    text = element.value;
    if (element.password) {
      // One bullet for each character typed.
      std::string bullets;
      for (std::size_t n = decode_utf8(element.value).size(); n > 0; --n) bullets += "\u2022";
      text = bullets;
    }
  }
  if (text.empty()) return;
  Line line = lay_out_line(text, style->text_size);
  std::int32_t height = line.ascender + line.descender;
  std::int32_t top = box.y + (box.height - height) / 2;
  std::int32_t left = style->centred ? box.x + (box.width - line.width) / 2 : box.x + style->inset;
  draw_line(picture, line, left, top, style->ink, clip);
}

void add_elements(const std::vector<std::shared_ptr<ElementNode>>& nodes, Point origin, std::vector<DrawnElement>& out) {
  for (const auto& node : nodes) {
    // A removed element is gone from the window, and so is what it held.
    if (!node || node->removed) continue;
    if (node->draw && node->bounds) {
      out.push_back({node->type, moved(*node->bounds, {-origin.x, -origin.y}), node->name, node->value.text,
                     node->password, node->toggle});
    }
    add_elements(node->children, origin, out);
  }
}

// A picture of one colour, written once (no zeroing first: a display's
// picture is large, and one is made for every grab).
Picture filled(std::int32_t width, std::int32_t height, const std::uint8_t (&pixel)[4]) {
  Picture picture;
  picture.width = std::max(width, 0);
  picture.height = std::max(height, 0);
  std::vector<std::uint8_t> row;
  for (std::int32_t x = 0; x < picture.width; ++x) row.insert(row.end(), pixel, pixel + 4);
  picture.bgra.reserve(row.size() * static_cast<std::size_t>(picture.height));
  for (std::int32_t y = 0; y < picture.height; ++y) picture.bgra.insert(picture.bgra.end(), row.begin(), row.end());
  return picture;
}

// Lays premultiplied pixels, rows of `width` × 4 bytes, over the target.
void lay_over(Picture& picture, const std::vector<std::uint8_t>& source, std::int32_t width, Rect placed, Rect clip) {
  Rect part = cut(picture, placed, clip);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  for (std::int32_t y = part.y; y < part.y + part.height; ++y) {
    std::size_t from = static_cast<std::size_t>(y - placed.y) * row_bytes + static_cast<std::size_t>(part.x - placed.x) * 4;
    if (from + static_cast<std::size_t>(part.width) * 4 > source.size()) break;  // a short picture ends early
    const std::uint8_t* in = source.data() + from;
    std::uint8_t* out = pixel_at(picture, part.x, y);
    for (std::int32_t x = 0; x < part.width; ++x, in += 4, out += 4) {
      std::uint32_t keep = 255 - in[3];
      for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, in[c] + div255(out[c] * keep)));
    }
  }
}

// Draws the window with its top-left at `offset` in the target. The same as
// laying the window's own picture over the target, since every step of it
// lays over the one before.
void draw_window_onto(Picture& picture, Point offset, const WindowScene& scene) {
  const Rect placed{offset.x, offset.y, scene.bounds.width, scene.bounds.height};
  const Rect window = cut(picture, placed, whole(picture));
  if (window.width == 0) return;
  if (scene.pixels) {
    lay_over(picture, *scene.pixels, scene.bounds.width, placed, window);
    return;
  }
  fill_rect(picture, window, scene.fill, window);
  for (const auto& item : scene.paint) {
    switch (item.kind) {
      case PaintItem::Kind::rect: fill_rect(picture, moved(item.rect, offset), item.colour, window); break;
      case PaintItem::Kind::frame: frame_rect(picture, moved(item.rect, offset), item.colour, item.width, window); break;
      case PaintItem::Kind::text: {
        Rect at = moved({item.at.x, item.at.y, 0, 0}, offset);
        draw_line(picture, lay_out_line(item.text, item.size), at.x, at.y, item.colour, window);
        break;
      }
    }
  }
  for (const auto& element : scene.elements) draw_element(picture, element, moved(element.bounds, offset), window);
}

}  // namespace

WindowScene scene_of_locked(const Window& window) {
  WindowScene scene;
  scene.bounds = window.has_bounds ? window.top.bounds : Rect{window.top.bounds.x, window.top.bounds.y, 0, 0};
  scene.fill = window.fill;
  scene.paint = window.paint;
  scene.pixels = window.pixels;
  if (!scene.pixels) add_elements(window.elements, {scene.bounds.x, scene.bounds.y}, scene.elements);
  return scene;
}

Picture draw_window(const WindowScene& scene) {
  static constexpr std::uint8_t kClear[4] = {0, 0, 0, 0};
  Picture picture = filled(scene.bounds.width, scene.bounds.height, kClear);
  draw_window_onto(picture, {0, 0}, scene);
  return picture;
}

Picture draw_display(Rect display, Colour desktop_fill, const std::vector<WindowScene>& back_to_front) {
  // The desktop itself is opaque: its fill is laid over black.
  std::uint8_t fill[4] = {0, 0, 0, 255};
  blend(fill, desktop_fill, 255);
  Picture picture = filled(display.width, display.height, fill);
  for (const auto& scene : back_to_front) {
    // Only windows that reach the display, so their place on it fits 32 bits.
    if (meet(scene.bounds, display).width == 0) continue;
    draw_window_onto(picture, {scene.bounds.x - display.x, scene.bounds.y - display.y}, scene);
  }
  return picture;
}

}  // namespace platform::desktop::sim
