#pragma once

// Reading a model's answer as JSON. Models are asked for a bare JSON object
// and often send it in a Markdown code fence, after a sentence, before a
// remark, or with raw line breaks inside its strings; these steps find the
// object and repair what can be repaired, and the parse judges the rest.

#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace ai {

// The part of the answer that holds its JSON: trimmed of web white space
// and of one code fence, then from the first "{" to the brace that closes it
// (or to the end); the whole trimmed text when it holds no "{". A part of
// the given text, never a copy.
std::string_view extract_answer_json(std::string_view text);

// The text with raw tabs, line feeds and carriage returns inside JSON
// strings written as escapes; everything else, other control characters
// included, is copied unchanged.
std::string escape_raw_breaks(std::string_view text);

// The answer's JSON value, extracted, repaired and parsed strictly (the last
// of two equal keys wins, 128 levels at most). None when it does not parse:
// the caller's `badAnswer`, with nothing of the answer kept.
std::optional<json::Value> read_answer_json(std::string_view text);

}  // namespace ai
