#pragma once

#include <string_view>

#include "json/result.hpp"
#include "json/value.hpp"

namespace json {

// Parses JSON text (RFC 8259) into a tree. A key given twice in one object
// keeps its later value; only white space may follow the value; an array or
// object on the 128th level of nesting fails ("recursion limit exceeded"), so
// no text can make later recursive copies or prints run out of stack.
// Failures carry " at line L column C".
Result<Value> parse_tree(std::string_view text);

}  // namespace json
