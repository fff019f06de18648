#pragma once

// What an Element of this backend holds: the object's bus name and path
// (which is all AT-SPI needs to name it again, so nothing is kept in a
// library's tables or has to be released) and, for a cached element, the
// snapshot of its ten cached properties.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

#include "link.hpp"
#include "platform/desktop/automation.hpp"

namespace platform::desktop::x11::atspi {

// The properties a snapshot holds are the first ten of Property.
inline constexpr std::size_t kCachedProperties = 10;
inline bool cacheable(Property property) { return static_cast<std::size_t>(property) < kCachedProperties; }
using Snapshot = std::array<std::optional<Value>, kCachedProperties>;

struct AtspiElementRef final : ElementRef {
  std::weak_ptr<Link> link;
  Node node;
  std::optional<Snapshot> snapshot;  // none for a live element
};

Element make_element(std::weak_ptr<Link> link, Node node, std::optional<Snapshot> snapshot = {});
// The element's own reference when it is one of this backend's, else null.
const AtspiElementRef* atspi_ref(const Element& element);

}  // namespace platform::desktop::x11::atspi
