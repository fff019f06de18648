#include "vorsel/ai/owner.hpp"

#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "ai/lib.hpp"
#include "recorder/records/storage/atomic.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/storage/guide_shelf.hpp"
#include "vorsel/ai/commands.hpp"
#include "vorsel/credential_store.hpp"

namespace vorsel::ai {

namespace {

using ::ai::AiError;
using ::ai::Stored;

// Every load-change-save of ai.json runs under it, with the credential
// change it goes with inside: set_ai runs on the main thread and set_ai_key
// on the pool, and neither may lose the other's change.
std::mutex settings_mutex;

constexpr std::size_t kRefusals = static_cast<std::size_t>(AiRefusal::badLanguage) + 1;

::ai::Provider native(Provider provider) { return static_cast<::ai::Provider>(provider); }
static_assert(static_cast<int>(Provider::custom) == static_cast<int>(::ai::Provider::custom));

Stored load_or_defaults() {
  const auto path = ai_settings_path();
  return path ? load_ai_settings(*path) : Stored{};
}

// Loads, lets `change` edit the record, saves; the view of the saved
// record, or the refusal of the change or of the save.
template <class Change>
Outcome<AiView, AiRefusal> change_settings(Change change) {
  std::lock_guard lock(settings_mutex);
  const auto path = ai_settings_path();
  if (!path) return AiRefusal::notSaved;
  auto changed = change(load_ai_settings(*path));
  if (!changed) return refusal_of(changed.error());
  if (!save_ai_settings(*path, *changed)) return AiRefusal::notSaved;
  return ::ai::settings_view(*changed);
}

class AiOwner final : public Service {
 public:
  AiView ai_settings_view(AppHandle) override { return ::ai::settings_view(load_or_defaults()); }

  Outcome<AiView, AiRefusal> apply_ai_choice(AppHandle, Provider provider, const std::string& model,
                                             std::optional<std::string> base_url) override {
    return change_settings([&](Stored stored) {
      return ::ai::choose_provider(std::move(stored), native(provider), model, base_url);
    });
  }

  Outcome<AiView, AiRefusal> store_ai_key(AppHandle, const std::string& key) override {
    return change_settings([&](Stored stored) -> ::ai::AiResult<Stored> {
      const auto store = open_credential_store();
      if (!stored.provider) return AiError::notSetUp;
      const ::ai::Provider provider = *stored.provider;
      const std::string entry(::ai::credential_entry(provider));
      const std::string trimmed(::ai::trim_white_space(key));
      if (!trimmed.empty()) {
        if (!store.write(entry, trimmed)) return AiError::keychain;
        stored.keyHints[provider] = ::ai::key_hint(trimmed);
      } else {
        if (!store.remove(entry)) return AiError::keychain;
        stored.keyHints.erase(provider);
      }
      return stored;
    });
  }

  Outcome<AiView, AiRefusal> turn_ai_off(AppHandle) override {
    return change_settings([](Stored stored) -> ::ai::AiResult<Stored> {
      stored.provider.reset();
      stored.baseUrl.reset();
      return stored;
    });
  }

  TranslationTarget translation_target_view(AppHandle) override {
    const Stored stored = load_or_defaults();
    const bool set_up = ::ai::effective_account(stored, open_credential_store()).ok();
    TranslationTarget target = TranslationTarget::object();
    target["provider"] = stored.provider ? TranslationTarget(std::string(::ai::name_of(*stored.provider))) : nullptr;
    target["baseUrl"] = stored.baseUrl ? TranslationTarget(*stored.baseUrl) : nullptr;
    target["setUp"] = set_up;
    return target;
  }

  Outcome<std::vector<Model>, AiRefusal> ai_models(AppHandle) override {
    const Stored stored = load_or_defaults();
    auto account = ::ai::effective_account(stored, open_credential_store());
    if (!account) return refusal_of(account.error());
    auto client = ::ai::ai_client();
    if (!client) return AiRefusal::network;
    auto models = ::ai::list_models(*client, *account);
    if (!models) return refusal_of(models.error());
    std::vector<Model> out;
    out.reserve(models->size());
    for (auto& model : *models) {
      Model entry = Model::object();
      entry["id"] = std::move(model.id);
      entry["name"] = std::move(model.name);
      out.push_back(std::move(entry));
    }
    return out;
  }

  Outcome<Suggestions, AiRefusal> polish_draft(AppHandle) override {
    return polish_draft_from(program_draft_source());
  }

  Outcome<std::string, AiRefusal> translate_guide(AppHandle app, Library library, const std::string& id,
                                                  const std::string& language, bool keep_names) override {
    return translate_guide_in(program_translate_libraries(), recorder::storage::guide_shelf(), app, library, id,
                              language, keep_names);
  }
};

}  // namespace

Service& ai_service() {
  // Kept until exit, as the other owners are: pool commands may still run.
  static AiOwner* owner = new AiOwner();
  return *owner;
}

std::optional<std::filesystem::path> ai_settings_path() {
  auto folder = recorder::storage::app_data_dir();
  if (!folder) return std::nullopt;
  return *folder / "ai.json";
}

Stored load_ai_settings(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return ::ai::read_stored(text);
}

bool save_ai_settings(const std::filesystem::path& path, const Stored& stored) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return false;
  auto temporary = path;
  temporary.replace_filename("ai.json.part");
  return !recorder::storage::write_file_through(temporary, path, ::ai::stored_text(stored), true);
}

AiRefusal refusal_of(AiError error) {
  const std::string_view name = ::ai::name_of(error);
  for (std::size_t i = 0; i < kRefusals; ++i) {
    if (name_of(static_cast<AiRefusal>(i)) == name) return static_cast<AiRefusal>(i);
  }
  return AiRefusal::badAnswer;
}

}  // namespace vorsel::ai
