#pragma once

// The program's guided-run commands: the guides of the turned-on libraries
// that can run here, and starting a run of one of them.
//
// A start parks the guide's run in the pending-run slot, asks the recorder
// to start the run and, unless it started, takes its own run back out. The
// three happen one start at a time under the start lock, so two starts close
// together cannot start each other's guide or drop each other's run.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "recorder/session/runs/frame.hpp"
#include "recorder/session/runs/journey.hpp"
#include "vorsel/run/service.hpp"

namespace vorsel::run {

class ProgramRun final : public Service {
 public:
  using BuildPayload =
      std::function<recorder::runs::PayloadBuilt(const std::filesystem::path& store, std::string_view id)>;
  struct Options {
    library::Service* library = nullptr;       // none: the program's library
    recorder::runs::Service* runs = nullptr;   // none: the recorder's run owner
    BuildPayload build;                        // none: build_run_payload for the running desktop
  };
  ProgramRun();
  explicit ProgramRun(Options options);

  Outcome<RunStart, RunRefusal> run_guide(AppHandle app, Library library, const std::string& id) override;
  JourneyList library_journeys(AppHandle app) override;

 private:
  library::Service& library();
  recorder::runs::Service& runs();

  library::Service* library_;
  recorder::runs::Service* runs_;
  BuildPayload build_;
  // Held across put, start and take-back of one start.
  std::mutex start_mutex_;
};

ProgramRun& program_run();

}  // namespace vorsel::run
