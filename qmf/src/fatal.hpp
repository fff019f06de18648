#pragma once

#include <string_view>

namespace qmf::detail {

// Stops the program over a compiled-in text that does not read: the message
// goes to standard error and the process aborts. Such a text is a defect of
// the build, so nothing could go on without it.
[[noreturn]] void stop_for_broken_text(std::string_view message);

}  // namespace qmf::detail
