#pragma once

// Names for the cases of parameterised tests, made from each case's own
// description, so that a failing case can be run again by name and the log
// reads like the table. Without a name generator gtest numbers the cases and
// prints their objects byte by byte.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace testkit {

// ASCII letters and digits are kept; every run of other bytes becomes one
// "_", and none stands at either end: "missing field `tone`" gives
// "missing_field_tone". Two descriptions that differ only in those bytes give
// one name; gtest refuses such a table when it lists the tests, as it refuses
// an empty name.
std::string case_name(std::string_view description);

// The last argument of INSTANTIATE_TEST_SUITE_P for cases that carry their
// description in `what`.
struct NamedByWhat {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return case_name(info.param.what);
  }
};
inline constexpr NamedByWhat named_by_what{};

// A case that carries its description in `what`.
template <class Case>
concept DescribedCase = requires(const Case& c) { std::string_view(c.what); };

}  // namespace testkit

// GoogleTest prints every case of every table as it registers them, at the
// start of each run of a test program, whatever the filter; a struct it
// cannot print goes out byte by byte, which took longer than most tests take
// to run. A described case prints as its description.
namespace testing::internal {
template <testkit::DescribedCase Case>
class UniversalPrinter<Case> {
 public:
  static void Print(const Case& c, std::ostream* os) { *os << std::string_view(c.what); }
};
}  // namespace testing::internal
