#include "json/print.hpp"

namespace json {

std::string stored_text(const Value& tree) {
  return tree.dump(2, ' ', false, Value::error_handler_t::replace);
}

std::string message_text(const Ordered& tree) {
  return tree.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

std::string message_text(const Value& tree) {
  return tree.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string indented_text(const Ordered& tree) {
  return tree.dump(2, ' ', false, Ordered::error_handler_t::replace);
}

}  // namespace json
