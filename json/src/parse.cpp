#include "json/parse.hpp"

#include "json/read.hpp"

namespace json {

Result<Value> parse_tree(std::string_view text) { return read_text(text, read_any); }

}  // namespace json
