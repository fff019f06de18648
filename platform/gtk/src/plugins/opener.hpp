#pragma once

#include "platform/shell/shell.hpp"

namespace platform::shell::gtk {

// Opens addresses and folders with GIO's default handlers. Addresses other
// than http, https and mailto are refused before GIO sees them, and a file
// is shown by opening its folder, never run: paths can come from a guide's
// content, which must not be able to start programs. Only folders the
// program named as its own are opened.
class GioOpener final : public Opener {
 public:
  Status open_url(const std::string& url) override;
  Status open_path(const std::string& path) override;
  // Asks the session's file manager (org.freedesktop.FileManager1) to show
  // the file selected, without starting one that is not running and never
  // waiting more than a second; without one, the file's folder is opened.
  Status reveal_file(const std::string& path) override;
  void add_own_folder(const std::string& folder) override { own_.add(folder); }

 private:
  OwnFolders own_;
};

}  // namespace platform::shell::gtk
