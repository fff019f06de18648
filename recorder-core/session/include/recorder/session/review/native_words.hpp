#pragma once

// Words for the native dialogs of other parts of the program (titles and
// default file names), in the language in force: English until the
// process language is settled.

#include <cstdint>
#include <string>
#include <string_view>

namespace recorder::review {

std::string native_word(std::string_view key);
std::string native_counted_word(std::string_view key, std::uint64_t count);

}  // namespace recorder::review
