#pragma once

// Another X client beside the shell under test: it holds key grabs as a
// different program would, and types as the user would.

#include <memory>
#include <string>
#include <vector>

namespace e2e {

class XClient {
 public:
  XClient();
  ~XClient();
  bool connected() const { return display_ != nullptr; }
  // Grabs Ctrl+Alt+Shift+<key> for itself.
  void grab_ctrl_alt_shift(const std::string& key);
  // Presses the keys in order and lets them go in reverse order.
  void press_chord(const std::vector<std::string>& keysyms);

 private:
  void* display_ = nullptr;
};

}  // namespace e2e
