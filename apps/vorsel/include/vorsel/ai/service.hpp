#pragma once

// What the app's commands need of AI assistance: the provider settings and
// key, the model list, polishing a draft and translating a guide.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "vorsel/library/service.hpp"

namespace vorsel::ai {

using library::Library;
using recorder::dispatch::AppHandle;
using recorder::dispatch::Outcome;

enum class Provider { openAi, groq, anthropic, gemini, local, custom };
std::string_view name_of(Provider provider);
json::Result<Provider> read_provider(json::Input& in);

enum class AiRefusal {
  rateLimited, quotaExceeded, invalidKey, permissionDenied, timeout, contentFiltered, contextLengthExceeded,
  unavailable, network, notFound, badAnswer, notSetUp, keyMissing, badBaseUrl, notSaved, keychain,
  nothingToPolish, noSuchGuide, notAllowed, badLanguage,
};
std::string_view name_of(AiRefusal refusal);

// Records the AI settings write themselves, fields in declared order:
// {provider, model, baseUrl, keyHint}, {provider, baseUrl, setUp}, a model
// {id, name}; and the polish's array of suggestions {seq, title,
// description}.
using AiView = json::Ordered;
using TranslationTarget = json::Ordered;
using Model = json::Value;
using Suggestions = json::Ordered;

class Service {
 public:
  virtual ~Service() = default;
  virtual AiView ai_settings_view(AppHandle) { recorder::dispatch::unwired(); }
  virtual Outcome<AiView, AiRefusal> apply_ai_choice(AppHandle, Provider, const std::string& /*model*/,
                                                     std::optional<std::string> /*base_url*/) {
    recorder::dispatch::unwired();
  }
  virtual Outcome<AiView, AiRefusal> store_ai_key(AppHandle, const std::string&) { recorder::dispatch::unwired(); }
  virtual Outcome<AiView, AiRefusal> turn_ai_off(AppHandle) { recorder::dispatch::unwired(); }
  virtual TranslationTarget translation_target_view(AppHandle) { recorder::dispatch::unwired(); }
  virtual Outcome<std::vector<Model>, AiRefusal> ai_models(AppHandle) { recorder::dispatch::unwired(); }
  virtual Outcome<Suggestions, AiRefusal> polish_draft(AppHandle) { recorder::dispatch::unwired(); }
  // Answers the translated copy's guide id.
  virtual Outcome<std::string, AiRefusal> translate_guide(AppHandle, Library, const std::string& /*id*/,
                                                          const std::string& /*language*/, bool /*keep_names*/) {
    recorder::dispatch::unwired();
  }
};

}  // namespace vorsel::ai
