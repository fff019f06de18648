#pragma once

// Reading again, enlarged, the lines whose likely item failed its check on
// the first reading: an account number or card whose check digits fail, an
// `@` in no address, the word IBAN with no account number, a phone label
// before digits that make no number. The lines are cut out, enlarged to
// about 40 pixels a line, stacked into one picture and read in one call.

#include <cstddef>
#include <string_view>
#include <vector>

#include "masking/frame_marks.hpp"
#include "recorder/ocr/capture/ocr/recognition.hpp"
#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::masking::frame {

// Whether the line holds the look of an item that its spans do not hold.
bool wants_second_reading(std::string_view text, const std::vector<PersonalSpan>& spans);

// At most this many lines of a frame are read again.
inline constexpr std::size_t kSecondReadingsAFrame = 8;

// Reads the wanted lines again (in the order of `lines`) and replaces each
// line, with its spans, by its second reading where that finds more items,
// or as many with nothing left that fails its check; the second reading's
// boxes are placed back on the frame. A crop the recording read again
// before, the same to the pixel with the same first reading, takes that
// reading and is not read again. A failed call keeps the first reading.
// Gives the number of lines read again, kept readings among them.
std::size_t read_failed_lines_again(FramePixels pixels, std::vector<RecognizedLine>& lines,
                                    std::vector<std::vector<PersonalSpan>>& spans,
                                    const capture::ocr::TextRecognizer& recognizer,
                                    const capture::ocr::LineScanner& scanner);

// For the benchmark that measures their cost: second readings on or off
// (on unless turned off), and the lines read again in this process (not
// those whose kept reading stood in).
void set_second_readings_for_tests(bool on);
std::size_t second_readings_so_far();

}  // namespace recorder::masking::frame
