#pragma once

// The detection pass and its detectors, over one folded, valid UTF-8 text.
// Every hit goes through `add_personal_span`: always into the raw list, and
// into the merged list unless it overlaps an earlier hit, so the order in
// which the detectors run is their priority.

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "recorder/wording/masking/text/pattern.hpp"
#include "recorder/wording/masking/text/personal.hpp"

namespace recorder::masking::pii {

using Spans = std::vector<PersonalSpan>;

// The merge rule. A secret that overlaps only secrets joins them into one
// secret at the end of the merged list; any other hit that overlaps a
// merged span stays in the raw list only.
void add_personal_span(Spans& raw, Spans& merged, std::size_t start, std::size_t end, SpanKind kind);

// The secret rules, in the order the pass runs them.
void find_plain_secrets(std::string_view text, Spans& raw, Spans& merged);
void find_guarded_keys(std::string_view text, Spans& raw, Spans& merged);
void find_long_runs(std::string_view text, Spans& raw, Spans& merged);
void find_labelled_keys(std::string_view text, Spans& raw, Spans& merged);
void find_invitation_codes(std::string_view text, Spans& raw, Spans& merged);
void find_named_secrets(std::string_view text, Spans& raw, Spans& merged);
// URL credentials as a small or crisp line's reader gives them: spaces and
// stray marks round the scheme's colon, the user's and the password's, or
// the slashes read as js; from the scheme to the at sign, as the plain
// credentials form takes them.
void find_read_credentials(std::string_view text, Spans& raw, Spans& merged);

// The address assembly's three lists: streets (then streets before a town),
// postcodes and ZIP codes written with a comma, and towns and ZIP codes
// that stand alone or follow a street.
struct AddressLists {
  std::vector<Range> streets;
  std::vector<Range> postcodes;
  std::vector<Range> towns;
};
AddressLists find_address_lists(std::string_view text);

// The towns and ZIP codes that follow each street: for every street in
// order, the first town after it and then the first ZIP code after it, each
// offered to the filter; a street's second continuation waits for the next
// call.
class AddressContinuations {
 public:
  using Filter = std::function<bool(const Range&)>;
  AddressContinuations(std::string_view text, std::span<const Range> streets, Filter filter)
      : text_(text), streets_(streets), filter_(std::move(filter)) {}
  std::optional<Range> next();

 private:
  std::string_view text_;
  std::span<const Range> streets_;
  Filter filter_;
  std::size_t street_ = 0;
  int taken_ = 0;  // continuations of the current street already looked at
};

// The Luhn sum of a run of ASCII digits, two digits a step.
unsigned luhn_sum(std::string_view digits);

// The pass over a folded text: the merged list, sorted and with adjoining
// street addresses joined; every hit is appended to `raw`. Throws
// SearchFailed when a search runs into its bound.
Spans find_personal_text(std::string_view text, Spans& raw);

}  // namespace recorder::masking::pii
