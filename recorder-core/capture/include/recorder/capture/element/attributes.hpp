#pragma once

// Elements as the element readers hand them on, and the values of the
// AX-style attributes ("AXRole", "AXPosition", "AXChildren" ...) the
// element inspection describes every control with.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/desktop/automation.hpp"

namespace recorder::capture::element {

// One element with the automation that answers for it. A cached element
// came with a snapshot and is read in the cached form; any other is read
// live.
struct ElementHandle {
  platform::desktop::Element element;
  std::shared_ptr<platform::desktop::Automation> automation;
  bool cached = false;
  // The snapshot was taken with the hit itself: its geometry holds too.
  bool with_hit = false;
};

struct AxPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const AxPoint&, const AxPoint&) = default;
};

struct AxSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const AxSize&, const AxSize&) = default;
};

// The value of one attribute. `none` stands for a name nobody answers, an
// attribute that does not apply and a read that failed alike.
struct AttributeValue {
  enum class Tag : std::uint8_t { none = 0, text = 1, element = 2, elements = 3, point = 4, size = 5, number = 6 };
  std::variant<std::monostate, std::string, ElementHandle, std::vector<ElementHandle>, AxPoint, AxSize, double>
      value{};

  Tag tag() const { return static_cast<Tag>(value.index()); }
  bool is_none() const { return tag() == Tag::none; }
  const std::string* text() const { return std::get_if<std::string>(&value); }
  const ElementHandle* element() const { return std::get_if<ElementHandle>(&value); }
  const std::vector<ElementHandle>* elements() const { return std::get_if<std::vector<ElementHandle>>(&value); }
  const AxPoint* point() const { return std::get_if<AxPoint>(&value); }
  const AxSize* size() const { return std::get_if<AxSize>(&value); }
  const double* number() const { return std::get_if<double>(&value); }
};

// The caller's reader of attributes: one value per name, in the order
// asked, in one request.
using AttributeReader =
    std::function<std::vector<AttributeValue>(const ElementHandle&, std::span<const std::string_view> names)>;

}  // namespace recorder::capture::element
