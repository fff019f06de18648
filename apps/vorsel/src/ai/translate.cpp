#include <algorithm>
#include <span>
#include <utility>

#include "ai/lib.hpp"
#include "ai/translate.hpp"
#include "asking.hpp"
#include "recorder/session/review/translated_texts.hpp"
#include "vorsel/ai/commands.hpp"
#include "vorsel/ai/owner.hpp"
#include "vorsel/library/program_library.hpp"

namespace vorsel::ai {
namespace {

class ProgramTranslateLibraries final : public TranslateLibraries {
 public:
  std::optional<std::filesystem::path> turned_on_folder(AppHandle app, Library library) override {
    // The list holds only the libraries that are on and resolve.
    for (const auto& on : library::program_library().turned_on_libraries(app)) {
      if (on.library == library) return std::filesystem::path(on.folder);
    }
    return std::nullopt;
  }
  void announce_library_change(AppHandle app) override { library::announce_library_change(app); }
};

void emit_progress(AppHandle app, std::size_t done, std::size_t total) {
  if (!app.shell) return;
  json::Value progress = json::Value::object();
  progress["done"] = done;
  progress["total"] = total;
  // The dialog only follows along: a lost event changes nothing.
  (void)app.shell->emit_to("library", "library://translate", progress);
}

}  // namespace

TranslateLibraries& program_translate_libraries() {
  static ProgramTranslateLibraries libraries;
  return libraries;
}

Outcome<std::string, AiRefusal> translate_guide_in(TranslateLibraries& libraries, recorder::manifest::GuideShelf& shelf,
                                                   AppHandle app, Library library, const std::string& id,
                                                   const std::string& language, bool keep_names) {
  auto name = ::ai::tidy_target_language(language);
  if (!name) return refusal_of(name.error());
  const auto folder = libraries.turned_on_folder(app, library);
  if (!folder) return AiRefusal::noSuchGuide;
  const auto guide = recorder::manifest::collect_guide_texts(shelf, *folder, id);
  if (!guide) return AiRefusal::noSuchGuide;

  auto account = account_for_command();
  if (!account) return refusal_of(account.error());
  auto client = ::ai::ai_client();
  if (!client) return AiRefusal::network;
  if (!can_ask(*account)) return AiRefusal::notSetUp;

  std::vector<::ai::GuideText> collected;
  collected.reserve(guide->entries.size());
  for (const auto& entry : guide->entries) collected.push_back({entry.key, entry.text});
  const std::vector<::ai::GuideText> sent = ::ai::texts_to_translate(collected);

  // Nothing is kept of a translation that fails on the way.
  ::ai::TextsByKey translations;
  const std::span<const ::ai::GuideText> all(sent);
  for (std::size_t done = 0; done < sent.size();) {
    const auto batch = all.subspan(done, std::min(::ai::kTranslateBatch, sent.size() - done));
    auto answer = ::ai::ask_model(*client, *account, ::ai::translate_instruction(batch, *name, keep_names));
    if (!answer) return refusal_of(answer.error());
    auto read = ::ai::read_translated_batch(*answer, batch);
    if (!read) return refusal_of(read.error());
    for (auto& [key, text] : *read) translations[key] = std::move(text);
    done += batch.size();
    emit_progress(app, done, sent.size());
  }

  const auto texts = ::ai::merge_translations(collected, translations);
  auto copy = recorder::manifest::make_translated_copy(shelf, *folder, id, texts, *name,
                                                       recorder::review::apply_translated_texts);
  if (!copy) return AiRefusal::notSaved;
  libraries.announce_library_change(app);
  return std::move(copy).value();
}

}  // namespace vorsel::ai
