#include "recorder/session/capture/records/install.hpp"

#include "recorder/session/capture/records/imported_steps.hpp"
#include "recorder/session/capture/records/step_metadata.hpp"
#include "recorder/storage/imports.hpp"
#include "recorder/storage/run_steps.hpp"

namespace recorder::capture::step_records {

void install_step_records() {
  storage::install_guide_steps_to_recorded_steps(recorded_steps_of_guide);
  storage::install_step_metadata_writer(
      [](const storage::DraftStep& step, const std::optional<manifest::System>& system) {
        return write_step_metadata(step, system);
      });
}

}  // namespace recorder::capture::step_records
