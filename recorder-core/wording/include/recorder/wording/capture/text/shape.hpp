#pragma once

// Shape keys: texts that differ only in their numbers, or in a month or
// weekday name standing between them, share one key, so step naming can
// tell a list of dates or counters from a list of names.

#include <string>
#include <string_view>

namespace recorder::capture::text {

// Appends the run just ended to the key and empties the run: "#" for a run
// of digits however long; for any other run "@M" when, without its commas
// and full stops and lower-cased, it is a month word, "@D" when it is a
// weekday word, else the whole run lower-cased. A run keeps its spaces, so
// " may " is no month. An empty run appends nothing.
void push_shape_run(std::string& run, bool digits, std::string& key);

// The key of a text: its maximal runs of ASCII digits and of everything
// else, each appended in order by push_shape_run.
std::string shape_key(std::string_view text);

}  // namespace recorder::capture::text
