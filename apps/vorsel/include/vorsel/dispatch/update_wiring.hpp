#pragma once

// The program's owner of the update state, joined to the preferences, the
// session, the restart and the updater settings of the context.

#include "vorsel/update/update_service.hpp"

namespace vorsel::dispatch {

vorsel::update::UpdateService& program_update_service();

}  // namespace vorsel::dispatch
