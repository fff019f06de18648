#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace recorder::capture::ocr {

// The lines of a recognition model's configuration that follow its
// character-list header (`character_dict:`, white space around it allowed),
// in order and untrimmed; none when the header is missing.
std::vector<std::string> character_dict_lines(std::string_view configuration);

}  // namespace recorder::capture::ocr
