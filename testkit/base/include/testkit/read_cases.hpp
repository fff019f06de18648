#pragma once

// Table rows for the strict JSON readers: what a reader gives from the
// parsed tree and straight from the text ("ok" when it reads).

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "json/parse.hpp"
#include "json/read.hpp"

namespace testkit {

template <auto Reader>
std::string outcome(json::Input& in) {
  auto result = Reader(in);
  return result ? std::string("ok") : result.error();
}

struct ReadCase {
  const char* what;
  std::string (*read)(json::Input&);
  std::string text;
  // Empty when the case is about text only.
  std::string from_tree;
  std::string from_text;
};

// gtest prints a failing case by its description, not byte by byte.
inline void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.what; }

inline void check_read_case(const ReadCase& row) {
  SCOPED_TRACE(row.what);
  if (!row.from_tree.empty()) {
    auto tree = json::parse_tree(row.text);
    ASSERT_TRUE(tree.ok()) << tree.error();
    json::TreeInput in(*tree);
    EXPECT_EQ(row.read(in), row.from_tree);
  }
  json::TextInput in(row.text);
  std::string message = row.read(in);
  if (message == "ok") {
    auto end = in.finish();
    if (!end) message = end.error();
  }
  EXPECT_EQ(message, row.from_text);
}

// Reads a value from the parsed text, failing the test when it does not.
template <class R>
auto read_ok(const std::string& text, R reader) {
  auto tree = json::parse_tree(text);
  EXPECT_TRUE(tree.ok()) << tree.error();
  auto value = json::read_tree(tree.ok() ? *tree : json::Value(), reader);
  EXPECT_TRUE(value.ok()) << text << ": " << (value.ok() ? std::string() : value.error());
  return value;
}

}  // namespace testkit
