#include <utility>

#include "ai/lib.hpp"
#include "ai/prompt.hpp"
#include "asking.hpp"
#include "recorder/session/engine.hpp"
#include "vorsel/ai/commands.hpp"
#include "vorsel/ai/owner.hpp"
#include "vorsel/library/codecs.hpp"

namespace vorsel::ai {
namespace {

using ::ai::AiError;

// The title the step shows, and its description: a cleared one is sent
// empty rather than as recorded.
::ai::PolishStep polish_step_of(const recorder::storage::DraftStep& step) {
  ::ai::PolishStep texts;
  texts.title = step.nameOverride ? *step.nameOverride : step.wording.title;
  if (step.descriptionOverride) texts.description = *step.descriptionOverride;
  else if (step.wording.description) texts.description = *step.wording.description;
  return texts;
}

class SessionDraftSource final : public DraftSource {
 public:
  std::optional<recorder::session::DraftSnapshot> snapshot() override {
    return recorder::session::session_service().current_draft_snapshot();
  }
  bool stopped_in_review() override {
    return recorder::session::session_flags().capture_phase.load() ==
           static_cast<std::uint8_t>(recorder::session::SessionPhase::stopped);
  }
};

}  // namespace

DraftSource& program_draft_source() {
  static SessionDraftSource source;
  return source;
}

Outcome<Suggestions, AiRefusal> polish_draft_from(DraftSource& source) {
  // The snapshot holds the session lock only while it copies.
  std::optional<recorder::session::DraftSnapshot> draft;
  if (source.stopped_in_review()) draft = source.snapshot();
  if (!draft || draft->steps.empty() || !source.stopped_in_review()) return AiRefusal::nothingToPolish;

  auto account = account_for_command();
  if (!account) return refusal_of(account.error());

  std::vector<::ai::PolishStep> texts;
  texts.reserve(draft->steps.size());
  for (const auto& step : draft->steps) texts.push_back(polish_step_of(step));

  auto client = ::ai::ai_client();
  if (!client) return AiRefusal::network;
  if (!can_ask(*account)) return AiRefusal::notSetUp;

  const std::vector<::ai::PolishStep> sent = ::ai::cap_polish_steps(std::move(texts));
  const ::ai::AskPrompt prompt = ::ai::build_polish_prompt(sent);
  auto answer = ::ai::ask_model(*client, *account, prompt);
  if (!answer) return refusal_of(answer.error());
  auto suggestions = ::ai::read_suggestions(*answer, sent);
  if (!suggestions) return refusal_of(suggestions.error());

  std::vector<library::PolishSuggestion> out;
  out.reserve(suggestions->size());
  for (auto& suggestion : *suggestions) {
    out.push_back({draft->steps[suggestion.stepIndex].seq, std::move(suggestion.title), std::move(suggestion.body)});
  }
  return library::write_polish_suggestions(out);
}

}  // namespace vorsel::ai
