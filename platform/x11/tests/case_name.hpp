#pragma once

// Parameterised cases are named after their own description, so a failing
// one can be run again by name.

#include <cctype>
#include <string>

namespace x11_tests {

inline std::string case_name(const std::string& what) {
  std::string name;
  bool upper = true;
  for (char c : what) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

template <class Case>
std::string case_name_of(const testing::TestParamInfo<Case>& info) {
  return case_name(info.param.what);
}

}  // namespace x11_tests
