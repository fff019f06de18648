#pragma once

// The desktop's control types that the element code tells apart.

#include <cstdint>

namespace recorder::capture::element::control_types {

inline constexpr std::int32_t kButton = 50000, kComboBox = 50003, kListItem = 50007, kList = 50008, kMenu = 50009,
                              kMenuBar = 50010, kMenuItem = 50011, kToolBar = 50021, kToolTip = 50022,
                              kDocument = 50030, kWindow = 50032, kHeaderItem = 50035, kTitleBar = 50037;

}  // namespace recorder::capture::element::control_types
