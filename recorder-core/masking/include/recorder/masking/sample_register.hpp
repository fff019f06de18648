#pragma once

// Made-up values for data masking. Within one recording every distinct
// value of a kind gets a number in the order it is first drawn, so the same
// address gets the same sample on every step. The recording's register sits
// in one process-wide slot; a frame holds its own counted reference, so a
// frame still being masked when the recording ends finishes against the
// register it started with.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "recorder/records/marks.hpp"

namespace recorder::masking {

enum class SampleKind : std::uint8_t { email = 0, phone = 1, card = 2, iban = 3, address = 4 };

// The sample kind of a mark kind, none for kinds that never get a sample.
std::optional<SampleKind> sample_kind_of(records::MarkKind kind);

// Per kind, normal form of a value → its number.
using SampleNumbers = std::unordered_map<std::string, std::uint32_t>;
struct SampleMap {
  std::unordered_map<std::uint8_t, SampleNumbers> kinds;
};

class SampleRegister {
 public:
  std::mutex mutex;
  SampleMap map;
};

// Under the slot's lock: a fresh empty register when `on`, else none.
void set_sample_register(bool on);
// Under the slot's lock: the slot emptied.
void clear_sample_register();
// A counted reference to the slot's register, taken under the slot's lock
// and released at once; none means data masking is off.
std::shared_ptr<SampleRegister> current_sample_register();

// The register's own lock, held while one frame draws all its samples.
struct SampleRegisterGuard {
  std::unique_lock<std::mutex> lock;
  SampleMap& map;
};
SampleRegisterGuard lock_sample_register(SampleRegister& sample_register);

std::string normalise_sample_value(SampleKind kind, std::string_view detected);
// The number of a value, given it when new (the kind's count of values).
std::uint32_t number_sample_value(SampleMap& map, SampleKind kind, std::string_view detected);
// How many values of the kind have numbers.
std::uint32_t sample_count(const SampleMap& map, SampleKind kind);
// Every value of the kind numbered `from` or later loses its number.
void withdraw_sample_numbers(SampleMap& map, SampleKind kind, std::uint32_t from);

// The made-up value of a kind for the detected text and its number; none
// for a kind the sample table does not list.
std::optional<std::string> make_sample_value(records::MarkKind kind, std::string_view detected, std::uint32_t number);

}  // namespace recorder::masking
