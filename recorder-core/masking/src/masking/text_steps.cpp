#include "recorder/masking/text_steps.hpp"

#include <variant>

#include "recorder/storage/review/tidy.hpp"

namespace recorder::masking {

std::optional<records::TextStep> text_step_from_guide(const storage::IncomingTextStep& step, std::uint64_t& next_seq) {
  const std::uint64_t seq = next_seq++;
  records::TextEdit edit{step.title, step.description, std::nullopt, step.notes};
  auto link = review::tidy_link(step.link);
  if (auto* kept = std::get_if<std::optional<records::Link>>(&link)) edit.link = std::move(*kept);
  auto tidied = review::tidy_text_step(seq, edit);
  auto* made = std::get_if<records::TextStep>(&tidied);
  if (!made) return std::nullopt;
  made->uid = step.uid;
  return std::move(*made);
}

}  // namespace recorder::masking
