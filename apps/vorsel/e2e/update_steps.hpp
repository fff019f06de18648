#pragma once

// Steps of the Software Update end-to-end tests: scripts in the program's
// pages and native checks, in order, and a click on a button by its words.

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "script.hpp"

namespace vorsel::e2e {

class UpdateScript : public PageSteps {
 public:
  UpdateScript() : PageSteps(std::chrono::seconds(90)) {}
  void then(std::string what, std::string window, std::string script, Done done) {
    in_page(std::move(what), std::move(window), std::move(script), std::move(done));
  }
  void then_native(std::string what, std::function<bool()> act) { native(std::move(what), std::move(act)); }
};

// Clicks the button with these words once, when it can be clicked.
inline std::string click_once(const std::string& words) {
  return "const b = [...document.querySelectorAll('button')].find((x) => x.textContent === '" + words +
         "'); if (!b || b.disabled) return false; b.click(); return true;";
}

}  // namespace vorsel::e2e
