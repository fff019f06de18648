#define PCRE2_CODE_UNIT_WIDTH 8
#include "recorder/wording/masking/text/pattern.hpp"

#include <pcre2.h>
#include <unicode/utf8.h>

#include <atomic>
#include <utility>

#include "contracts/embedded.hpp"
#include "recorder/records/text/scalars.hpp"

namespace recorder::masking::pii {

namespace {

// Bounds of one search. The match limit counts the engine's steps from each
// start position; the detectors' patterns need a few thousand on a long
// recognised line, so only a runaway search reaches it. The depth limit
// bounds the interpreter, which runs when JIT is not available. The JIT
// stack bounds nested backtracking in compiled code.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackMost = 1024 * 1024;

constexpr std::uint32_t kCompileOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;

std::atomic<std::uint32_t> match_limit_for_tests{0};

// A thread's own match data, match context and JIT stack. A part that could
// not be made leaves the search failing, which reads as personal
// information, so running out of memory never lets a text through.
struct Scratch {
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;

  Scratch() {
    data = pcre2_match_data_create(static_cast<std::uint32_t>(Match::kMaxGroups), nullptr);
    context = pcre2_match_context_create(nullptr);
    stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMost, nullptr);
    if (context) {
      pcre2_set_depth_limit(context, kDepthLimit);
      if (stack) pcre2_jit_stack_assign(context, nullptr, stack);
    }
  }
  ~Scratch() {
    pcre2_jit_stack_free(stack);
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

Scratch& scratch() {
  thread_local Scratch own;
  return own;
}

PCRE2_SPTR bytes_of(std::string_view text) {
  // An empty view may carry no pointer; the engine wants one.
  return reinterpret_cast<PCRE2_SPTR>(text.data() ? text.data() : "");
}

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace

Pattern::Pattern(std::string source, std::string_view message) : source_(std::move(source)) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(bytes_of(source_), source_.size(), kCompileOptions, &error, &offset, nullptr);
  if (!code_) ::contracts::stop_for_broken_data(message, error_text(error));
  std::uint32_t groups = 0;
  pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groups);
  if (groups >= Match::kMaxGroups) {
    ::contracts::stop_for_broken_data(message, "the pattern has more groups than a match keeps");
  }
  // Without JIT the interpreter runs the same pattern under the same bounds.
  (void)pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Pattern::~Pattern() { pcre2_code_free(code_); }

Pattern::Pattern(Pattern&& other) noexcept
    : source_(std::move(other.source_)), code_(std::exchange(other.code_, nullptr)) {}

std::optional<Match> Pattern::search(std::string_view subject, std::size_t from, std::uint32_t options) const {
  if (from > subject.size()) return std::nullopt;
  Scratch& own = scratch();
  if (own.context) {
    std::uint32_t limit = match_limit_for_tests.load(std::memory_order_relaxed);
    pcre2_set_match_limit(own.context, limit ? limit : kMatchLimit);
  }
  int found =
      pcre2_match(code_, bytes_of(subject), subject.size(), from, options | PCRE2_NO_UTF_CHECK, own.data, own.context);
  if (found == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (found <= 0 || !own.context) throw SearchFailed{found};
  const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(own.data);
  Match match;
  for (int i = 0; i < found; ++i) {
    const PCRE2_SIZE start = offsets[2 * i];
    if (start == PCRE2_UNSET) continue;
    match.groups_[static_cast<std::size_t>(i)] = Range{start, offsets[2 * i + 1]};
  }
  return match;
}

std::optional<Match> Pattern::find(std::string_view subject, std::size_t from) const {
  return search(subject, from, 0);
}

std::optional<Match> Pattern::find_at(std::string_view subject, std::size_t at, bool not_empty) const {
  return search(subject, at, PCRE2_ANCHORED | (not_empty ? PCRE2_NOTEMPTY_ATSTART : 0u));
}

std::optional<Match> Matches::next() {
  if (done_) return std::nullopt;
  std::optional<Match> match;
  if (after_empty_) {
    after_empty_ = false;
    match = pattern_->find_at(subject_, from_, true);
    if (!match && from_ < subject_.size()) {
      auto at = static_cast<std::int32_t>(from_);
      U8_FWD_1(reinterpret_cast<const std::uint8_t*>(subject_.data()), at, static_cast<std::int32_t>(subject_.size()));
      from_ = static_cast<std::size_t>(at);
      match = pattern_->find(subject_, from_);
    }
  } else {
    match = pattern_->find(subject_, from_);
  }
  if (!match) {
    done_ = true;
    return std::nullopt;
  }
  from_ = match->end();
  after_empty_ = match->whole().empty();
  return match;
}

bool is_valid_utf8(std::string_view text) { return recorder::text::detail::is_utf8(text); }

void set_match_limit_for_tests(std::uint32_t limit) { match_limit_for_tests.store(limit, std::memory_order_relaxed); }

}  // namespace recorder::masking::pii
