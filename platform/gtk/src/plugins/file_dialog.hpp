#pragma once

#include <functional>

#include "platform/shell/shell.hpp"

typedef struct _GtkWindow GtkWindow;

namespace platform::shell::gtk {

// Open, save and folder dialogs through GtkFileChooserNative, which uses the
// desktop's portal when there is one. Main thread only.
class NativeFileDialog final : public FileDialog {
 public:
  // Finds the GTK window of a label, for the dialog's parent.
  using FindWindow = std::function<GtkWindow*(const std::string& label)>;
  explicit NativeFileDialog(FindWindow find) : find_(std::move(find)) {}
  void pick(FileDialogRequest request, UniqueFunction<void(std::optional<std::string>)> done) override;

 private:
  FindWindow find_;
};

}  // namespace platform::shell::gtk
