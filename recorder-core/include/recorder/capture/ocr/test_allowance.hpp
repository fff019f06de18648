#pragma once

// For tests of the process's recogniser that judge what it reads, not how
// fast: the time a request is given, by whether the recogniser has answered
// before. The program keeps its own allowance.

#include <chrono>
#include <functional>

namespace recorder::capture::ocr {

void set_ocr_allowance_for_tests(std::function<std::chrono::nanoseconds(bool answered)> allowance);

}  // namespace recorder::capture::ocr
