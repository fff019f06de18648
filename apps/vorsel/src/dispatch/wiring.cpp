#include "vorsel/dispatch/wiring.hpp"

#include <memory>

#include "libclient/discover.hpp"
#include "recorder/session/capture/capture_service.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/masking/never_record.hpp"
#include "recorder/session/review/commands.hpp"
#include "recorder/session/runs/frame.hpp"
#include "recorder/session/windows/windows_service.hpp"
#include "recorder/steps/steps_service.hpp"
#include "vorsel/ai/owner.hpp"
#include "vorsel/context.hpp"
#include "vorsel/dispatch/update_wiring.hpp"
#include "vorsel/files/program_files.hpp"
#include "vorsel/library/program_library.hpp"
#include "vorsel/run/program_run.hpp"
#include "vorsel/server/program_server.hpp"
#include "vorsel/settings_sections.hpp"

namespace vorsel::dispatch {

ProgramServices program_services() {
  // Each owner joins here as its operations are built.
  ProgramServices services;
  auto& settings = settings_service();
  services.recorder.settings = &settings;
  services.app.settings = &settings;
  services.recorder.windows = &recorder::windows::windows_service();
  services.recorder.capture = &recorder::capture::capture_service();
  services.recorder.steps = &recorder::steps::steps_service();
  services.recorder.session = &recorder::session::session_service();
  services.recorder.runs = &recorder::runs::run_service();
  // The never-recorded apps; hiding Settings closes their picker's dialog.
  static recorder::masking::NeverRecordService never_record{std::string(kIdentifier)};
  services.recorder.masking = &never_record;
  settings.set_picker(&never_record);
  services.recorder.review = &recorder::review::editing_service();
  services.app.library = &library::program_library();
  // The guide files; the library's backup writes through them too.
  auto& guide_files = files::program_files();
  services.app.files = &guide_files;
  library::program_library().set_files(&guide_files);
  services.recorder.updates = &program_update_service();
  services.app.ai = &ai::ai_service();
  services.app.finder = &libclient::library_server_finder();
  // The library-server connection; the library names its server library
  // and marks deleted server guides through it.
  services.app.server = &server::program_server();
  library::program_library().set_server_side(&server::program_server());
  // Guided runs of library guides, started through the recorder's runs.
  services.app.run = &run::program_run();
  return services;
}

platform::shell::CommandHandler make_command_handler(platform::shell::Shell& shell, platform::Runtime& runtime,
                                                     ProgramServices services) {
  auto app = std::make_shared<const AppDispatcher>(services.app, &shell, &runtime);
  auto recorder = std::make_shared<const recorder::dispatch::RecorderDispatcher>(
      recorder::dispatch::RecorderDispatcher::Options{
          app_command_paths(), [app](Request& request) { return app->invoke_dispatch(request); }, services.recorder,
          &shell, &runtime});
  return recorder::dispatch::command_handler(std::move(recorder));
}

}  // namespace vorsel::dispatch
