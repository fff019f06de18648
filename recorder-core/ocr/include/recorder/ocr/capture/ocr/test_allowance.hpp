#pragma once

// For tests of the process's recogniser that judge what it reads, not how
// fast: the time a read may go without finishing a piece of its frame, by
// whether the recogniser has read a frame before; none gives back the
// program's own allowance.

#include <chrono>
#include <functional>

namespace recorder::capture::ocr {

void set_ocr_allowance_for_tests(std::function<std::chrono::nanoseconds(bool read_before)> allowance);

// While set, every read of the process's recogniser fails on its worker, as
// with an engine that cannot be built; what asks for a read goes on as it
// would then.
void fail_ocr_for_tests(bool fail);

// While set, every read somebody waits for stalls on the worker: it
// finishes nothing of the frame until its requester gives it up, as an
// engine stuck on a frame would.
void stall_ocr_for_tests(bool stall);

}  // namespace recorder::capture::ocr
