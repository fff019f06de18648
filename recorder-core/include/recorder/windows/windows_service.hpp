#pragma once

// The program's own window operations behind the windows commands: the
// start mode and the review window. The panels' operations join here as
// they are built; until then their commands stay unwired.

#include "recorder/windows/service.hpp"

namespace recorder::windows {

class WindowsService : public Service {
 public:
  StartMode start_mode() const override;
  void show_main_window(AppHandle app) override;
  void hide_main_window(AppHandle app) override;
  void fit_review_window(AppHandle app, bool sent) override;
};

// The one the program holds.
WindowsService& windows_service();

}  // namespace recorder::windows
