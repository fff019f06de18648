// The one place where the program's parts are joined through the objects
// they install for one another. Each install line names what it joins; an
// owner whose side is not built yet leaves its default in place.

#include "vorsel/neighbours.hpp"

#include "recorder/capture/ocr/recognition.hpp"
#include "recorder/capture/source/warm_up.hpp"
#include "recorder/steps/capture_worker.hpp"

namespace vorsel {

void install_program_neighbours() {
  // The recording's warm-up frame primes the one text recogniser.
  recorder::capture::source::install_ocr_primer([](const recorder::capture::RgbaPicture& picture) {
    recorder::capture::ocr::prefetch_ocr({picture.pixels, picture.width, picture.height});
  });
  // The hooks' clicks, chords and typing reach the capture pipeline; closing a folder clears its kept frames.
  recorder::steps::install_capture_pipeline();
}

}  // namespace vorsel
