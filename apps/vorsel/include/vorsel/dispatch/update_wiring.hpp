#pragma once

// The program's owner of the update state, joined to the preferences, the
// session, the restart and the updater settings of the context.

#include "recorder/updates/update_service.hpp"

namespace vorsel::dispatch {

recorder::updates::UpdateService& program_update_service();

}  // namespace vorsel::dispatch
