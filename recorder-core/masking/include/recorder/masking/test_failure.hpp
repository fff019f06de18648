#pragma once

// For tests of what the program does with a click whose frame cannot be
// masked: while set, the masking of every frame fails, as that of a frame
// whose marks cannot be placed does, and the frame is dropped.

namespace recorder::masking {

void fail_masking_for_tests(bool fail);

}  // namespace recorder::masking
