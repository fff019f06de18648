#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFileChooserNative GtkFileChooserNative;
typedef struct _GtkWidget GtkWidget;

namespace platform::shell::gtk {

// Open, save and folder dialogs through GtkFileChooserNative, which uses the
// desktop's portal when there is one, and a chooser of the installed apps
// that lists them by name and icon. Main thread only.
class NativeFileDialog final : public FileDialog {
 public:
  // Finds the GTK window of a label, for the dialog's parent.
  using FindWindow = std::function<GtkWindow*(const std::string& label)>;
  explicit NativeFileDialog(FindWindow find) : find_(std::move(find)) {}
  ~NativeFileDialog() override;
  DialogId pick(FileDialogRequest request, UniqueFunction<void(std::optional<std::string>)> done) override;
  DialogId pick_files(FileDialogRequest request, UniqueFunction<void(std::vector<std::string>)> done) override;
  DialogId pick_apps(FileDialogRequest request, UniqueFunction<void(std::vector<std::string>)> done) override;
  void cancel(DialogId id) override;

  struct Pending;

  // For the end-to-end tests: from now on no dialog is shown. Each request
  // is kept as asked (its owner left empty when no such window was found)
  // and answered from the loop with the next answer, cancelled once none
  // is left.
  void answer_with(std::vector<std::optional<std::string>> answers);
  std::vector<FileDialogRequest> asked() const { return asked_; }

 private:
  DialogId show(FileDialogRequest request, bool several, UniqueFunction<void(std::vector<std::string>)> done);

  DialogId answer_scripted(FileDialogRequest request, UniqueFunction<void(std::vector<std::string>)> done);

  FindWindow find_;
  DialogId last_id_ = 0;
  bool scripted_ = false;
  std::vector<std::optional<std::string>> answers_;
  std::vector<FileDialogRequest> asked_;
  std::map<DialogId, Pending*> open_;  // main thread
};

}  // namespace platform::shell::gtk
