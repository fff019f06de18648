#include <cstdio>

#include "qmf/names.hpp"

namespace qmf {
namespace {

struct CivilDate {
  long long year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to the proleptic Gregorian date (H. Hinnant's
// civil_from_days), for days that are not negative.
CivilDate civil_from_days(long long days) {
  days += 719468;
  const long long era = days / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Two digits at `at` within [low, high].
bool two_digits(std::string_view t, std::size_t at, int low, int high) {
  if (t.size() < at + 2 || !digit(t[at]) || !digit(t[at + 1])) return false;
  const int value = (t[at] - '0') * 10 + (t[at + 1] - '0');
  return value >= low && value <= high;
}

}  // namespace

std::string format_utc_timestamp(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto since = duration_cast<nanoseconds>(instant.time_since_epoch()).count();
  const long long nanos = since < 0 ? 0 : since;
  const long long seconds = nanos / 1'000'000'000;
  const long long millis = (nanos % 1'000'000'000) / 1'000'000;
  const CivilDate date = civil_from_days(seconds / 86400);
  const long long of_day = seconds % 86400;
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", date.year, date.month, date.day,
                of_day / 3600, of_day / 60 % 60, of_day % 60, millis);
  return text;
}

bool is_utc_timestamp(std::string_view t) {
  if (t.size() < 4 || !digit(t[0]) || !digit(t[1]) || !digit(t[2]) || !digit(t[3])) return false;
  if (t.size() < 5 || t[4] != '-' || !two_digits(t, 5, 1, 12)) return false;
  if (t.size() < 8 || t[7] != '-' || !two_digits(t, 8, 1, 31)) return false;
  if (t.size() < 11 || t[10] != 'T' || !two_digits(t, 11, 0, 23)) return false;
  if (t.size() < 14 || t[13] != ':' || !two_digits(t, 14, 0, 59)) return false;
  if (t.size() < 17 || t[16] != ':' || !two_digits(t, 17, 0, 60)) return false;
  std::size_t at = 19;
  if (t.size() <= at) return false;
  if (t[at] == '.') {
    ++at;
    std::size_t digits = 0;
    while (at < t.size() && digit(t[at])) {
      ++at;
      ++digits;
    }
    if (digits < 1 || digits > 9) return false;
  }
  return t.size() == at + 1 && t[at] == 'Z';
}

}  // namespace qmf
