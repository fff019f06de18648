#pragma once

// The dense 1920 × 1080 screen of the masking benchmark (81 lines in four
// faces, three columns, five languages, personal items planted), for the
// benchmarks of the click path. `variant` changes the text of three lines:
// two variants differ as two clicks' frames on the same screen do.

#include "recorder/capture/display_grab/display_grab.hpp"

namespace recorder::bench_screens {

capture::CapturedFrame dense_screen(int variant);

}  // namespace recorder::bench_screens
