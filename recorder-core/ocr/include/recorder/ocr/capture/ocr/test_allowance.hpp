#pragma once

// For tests of the process's recogniser that judge what it reads, not how
// fast: the time a request is given, by whether the recogniser has answered
// before; none gives back the program's own allowance.

#include <chrono>
#include <functional>

namespace recorder::capture::ocr {

void set_ocr_allowance_for_tests(std::function<std::chrono::nanoseconds(bool answered)> allowance);

// While set, every read of the process's recogniser fails on its worker, as
// with an engine that cannot be built; what asks for a read goes on as it
// would then.
void fail_ocr_for_tests(bool fail);

}  // namespace recorder::capture::ocr
