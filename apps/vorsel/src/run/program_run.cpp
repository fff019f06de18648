#include "vorsel/run/program_run.hpp"

#include <optional>

#include "recorder/session/runs/follow.hpp"
#include "recorder/session/runs/pending.hpp"
#include "recorder/storage/system/guide_pictures.hpp"
#include "vorsel/library/codecs.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::run {

namespace runs = recorder::runs;

ProgramRun::ProgramRun() : ProgramRun(Options{}) {}

ProgramRun::ProgramRun(Options options)
    : library_(options.library), runs_(options.runs), build_(std::move(options.build)) {
  if (!build_) {
    build_ = [](const std::filesystem::path& store, std::string_view id) { return runs::build_run_payload(store, id); };
  }
}

library::Service& ProgramRun::library() { return library_ ? *library_ : library::program_library(); }
runs::Service& ProgramRun::runs() { return runs_ ? *runs_ : runs::run_service(); }

JourneyList ProgramRun::library_journeys(AppHandle app) {
  const auto on = library().turned_on_libraries(app);
  return library::write_journey_list(library::journeys_of_libraries(on));
}

Outcome<RunStart, RunRefusal> ProgramRun::run_guide(AppHandle app, Library kind, const std::string& id) {
  // The switch is tested here too: an off library starts nothing, even one
  // that still resolves.
  std::optional<std::filesystem::path> store;
  for (const auto& on : library().turned_on_libraries(app)) {
    if (on.library == kind) store = std::filesystem::path(on.folder);
  }
  if (!store) return RunRefusal::noSuchGuide;

  std::optional<runs::RunPayload> payload;
  try {
    auto built = build_(*store, id);
    if (!built) {
      switch (built.error()) {
        case runs::RunProblem::notRunnable:
          return RunRefusal::notRunnable;
        case runs::RunProblem::recordedElsewhere:
          return RunRefusal::recordedElsewhere;
        default:
          return RunRefusal::noSuchGuide;
      }
    }
    payload = std::move(*built);
  } catch (...) {
    return RunRefusal::noSuchGuide;
  }

  auto& slot = recorder::runs::pending_run_slot();
  std::lock_guard start(start_mutex_);
  const auto ticket = slot.put(runs::make_library_run_source(std::move(*payload)));
  RunStart outcome = RunStart::gone;
  try {
    outcome = runs().start_run(app);
  } catch (...) {
    outcome = RunStart::gone;
  }
  // Only this start's own run: a later put is another start's to settle.
  if (outcome != RunStart::started) (void)slot.take_back(ticket);
  return outcome;
}

ProgramRun& program_run() {
  // Kept until exit: pool commands may still run their bodies when main
  // returns.
  static auto* run = new ProgramRun();
  return *run;
}

}  // namespace vorsel::run
