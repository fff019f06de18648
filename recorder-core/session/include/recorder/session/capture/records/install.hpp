#pragma once

// Hands the library store the step records' conversions it calls: turning
// an imported guide's steps into recorded steps, and the metadata of a
// guide step. The program does this once at start-up.

namespace recorder::capture::step_records {

void install_step_records();

}  // namespace recorder::capture::step_records
