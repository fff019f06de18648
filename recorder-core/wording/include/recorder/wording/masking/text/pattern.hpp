#pragma once

// One compiled regular expression of the personal-information detectors,
// on PCRE2: Unicode classes (\d \w \s \b and (?i) are Unicode), "$" only at
// the very end of the subject, no multi-line mode, JIT-compiled. Each
// thread searches with its own match data and JIT stack, so no lock is
// held while matching and a built pattern is shared by every thread.
//
// Every search is bounded. A search that runs into a bound throws
// `SearchFailed`: a text the detectors cannot finish reading must count as
// personal information, never as clean, so the callers of the detection
// pass turn it into one secret over the whole text.
//
// Subjects must be valid UTF-8: the entry points check each text once, and
// the searches here skip the engine's own check.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// PCRE2's compiled pattern, declared here so that its header stays in the
// one file that calls it.
struct pcre2_real_code_8;

namespace recorder::masking::pii {

// A half-open byte range of a text.
struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - start; }
  bool empty() const { return start == end; }
  std::string_view of(std::string_view text) const { return text.substr(start, end - start); }
  friend bool operator==(const Range&, const Range&) = default;
};

inline bool overlaps(const Range& a, const Range& b) { return a.start < b.end && b.start < a.end; }

// A search stopped by the match limit, the JIT stack or another engine
// error; `code` is PCRE2's.
struct SearchFailed {
  int code = 0;
};

// The groups of one match, in offsets of the whole subject. Group 0 is the
// match itself; a group that took no part is absent.
class Match {
 public:
  static constexpr std::size_t kMaxGroups = 8;

  Range whole() const { return *groups_[0]; }
  std::size_t start() const { return groups_[0]->start; }
  std::size_t end() const { return groups_[0]->end; }
  std::optional<Range> group(std::size_t n) const { return n < kMaxGroups ? groups_[n] : std::nullopt; }
  // The group's text, empty when it took no part.
  std::string_view text(std::string_view subject, std::size_t n = 0) const {
    auto g = group(n);
    return g ? g->of(subject) : std::string_view();
  }

 private:
  friend class Pattern;
  std::array<std::optional<Range>, kMaxGroups> groups_{};
};

class Pattern {
 public:
  // Compiles the source, or stops the program with the message followed by
  // the engine's error: the catalogue is fixed, so a pattern that does not
  // compile is broken data.
  Pattern(std::string source, std::string_view message);
  ~Pattern();
  Pattern(Pattern&& other) noexcept;
  Pattern& operator=(Pattern&&) = delete;
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  std::string_view source() const { return source_; }

  // The leftmost match that starts at or after `from` (the text before
  // `from` still counts for "^", "\b" and look-behind). Throws SearchFailed.
  std::optional<Match> find(std::string_view subject, std::size_t from = 0) const;
  bool found_in(std::string_view subject) const { return find(subject).has_value(); }

  // A match at exactly `at`, not empty when `not_empty`; the iterator's
  // step past an empty match.
  std::optional<Match> find_at(std::string_view subject, std::size_t at, bool not_empty) const;

 private:
  std::optional<Match> search(std::string_view subject, std::size_t from, std::uint32_t options) const;

  std::string source_;
  pcre2_real_code_8* code_ = nullptr;
};

// The leftmost-first, non-overlapping matches of a pattern over a whole
// subject, from an offset. After an empty match it first tries a non-empty
// match at the same place and otherwise moves one character on, as PCRE2's
// own global matching does. `next` throws SearchFailed.
class Matches {
 public:
  Matches(const Pattern& pattern, std::string_view subject, std::size_t from = 0)
      : pattern_(&pattern), subject_(subject), from_(from) {}
  std::optional<Match> next();
  std::string_view subject() const { return subject_; }

 private:
  const Pattern* pattern_;
  std::string_view subject_;
  std::size_t from_;
  bool after_empty_ = false;
  bool done_ = false;
};

// True when the text is well-formed UTF-8, as the engine requires.
bool is_valid_utf8(std::string_view text);

// The search bound every thread uses from its next search on; 0 restores
// the built-in one. For tests that make a search fail.
void set_match_limit_for_tests(std::uint32_t limit);

}  // namespace recorder::masking::pii
