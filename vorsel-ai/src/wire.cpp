#include "ai/wire.hpp"

#include <algorithm>
#include <array>

#include "ai/contract.hpp"
#include "json/parse.hpp"
#include "json/print.hpp"
#include "json_look.hpp"
#include "text.hpp"

namespace ai {

namespace {

bool printable_ascii(std::string_view key) {
  return std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The key header of the family, then Anthropic's version header.
void add_auth_headers(const Account& account, ProviderRequest& request) {
  const Family family = family_of(account.provider);
  if (account.key) {
    switch (family) {
      case Family::openAi: request.headers.emplace_back("authorization", "Bearer " + *account.key); break;
      case Family::anthropic: request.headers.emplace_back("x-api-key", *account.key); break;
      case Family::gemini: request.headers.emplace_back("x-goog-api-key", *account.key); break;
    }
  }
  if (family == Family::anthropic) request.headers.emplace_back("anthropic-version", "2023-06-01");
}

// Local and custom services have no JSON mode the program can count on.
bool asks_json_by_suffix(Provider provider) {
  return provider == Provider::anthropic || provider == Provider::local || provider == Provider::custom;
}

json::Value message(std::string_view role, const std::string& content) {
  json::Value m = json::Value::object();
  m["role"] = std::string(role);
  m["content"] = content;
  return m;
}
json::Value parts_of(std::string_view role, const std::string& text) {
  json::Value part = json::Value::object();
  part["text"] = text;
  json::Value m = json::Value::object();
  m["role"] = std::string(role);
  m["parts"] = json::Value::array({part});
  return m;
}

std::string gemini_model(const std::string& model) {
  constexpr std::string_view kPrefix = "models/";
  if (model.size() >= kPrefix.size() && model.compare(0, kPrefix.size(), kPrefix) == 0) {
    return model.substr(kPrefix.size());
  }
  return model;
}

constexpr std::array<std::string_view, 16> kNotChat = {
    "whisper", "tts", "dall-e", "embed", "moderation", "transcribe", "audio", "realtime",
    "image", "guard", "orpheus", "davinci", "babbage", "speech", "imagen", "aqa"};

}  // namespace

AiResult<ProviderRequest> build_chat_request(const Account& account, const AskPrompt& prompt) {
  if (account.key && !printable_ascii(*account.key)) return AiError::invalidKey;
  const Provider provider = account.provider;
  const std::string system =
      asks_json_by_suffix(provider) ? prompt.system + prompts_contract().jsonSuffix : prompt.system;
  ProviderRequest request;
  request.post = true;
  json::Value body = json::Value::object();
  std::vector<std::string> path;
  switch (family_of(provider)) {
    case Family::openAi: {
      path = {"chat", "completions"};
      body["model"] = account.model;
      body["messages"] = json::Value::array({message("system", system), message("user", prompt.user)});
      if (provider == Provider::openAi || provider == Provider::groq) {
        body["response_format"] = json::Value{{"type", "json_object"}};
      }
      break;
    }
    case Family::anthropic: {
      path = {"messages"};
      body["model"] = account.model;
      body["max_tokens"] = 4096;
      body["system"] = system;
      body["messages"] = json::Value::array({message("user", prompt.user)});
      break;
    }
    case Family::gemini: {
      path = {"models", gemini_model(account.model) + ":generateContent"};
      body["contents"] = json::Value::array({parts_of("user", prompt.user)});
      body["systemInstruction"] = parts_of("system", system);
      body["generationConfig"] = json::Value{{"responseMimeType", "application/json"}};
      break;
    }
  }
  request.url = endpoint_url(provider_base_url(account), path).text();
  request.headers.emplace_back("content-type", "application/json");
  add_auth_headers(account, request);
  request.body = json::message_text(body);
  return request;
}

AiResult<ProviderRequest> build_models_request(const Account& account) {
  if (account.key && !printable_ascii(*account.key)) return AiError::invalidKey;
  std::string_view query;
  if (account.provider == Provider::anthropic) query = "limit=1000";
  if (account.provider == Provider::gemini) query = "pageSize=1000";
  ProviderRequest request;
  const std::vector<std::string> path = {"models"};
  request.url = endpoint_url(provider_base_url(account), path, query).text();
  add_auth_headers(account, request);
  return request;
}

bool filter_chat_models(std::string_view id) {
  if (id.empty()) return false;
  std::string lowered(id);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::none_of(kNotChat.begin(), kNotChat.end(),
                      [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

AiResult<std::vector<ModelChoice>> read_model_list(Family family, std::string_view body) {
  auto tree = json::parse_tree(body);
  if (!tree) return AiError::badAnswer;
  const bool gemini = family == Family::gemini;
  const json::Value* list = look::member(&*tree, gemini ? "models" : "data");
  if (!list || !list->is_array()) return AiError::badAnswer;
  struct Sorted {
    ModelChoice choice;
    std::string key;
  };
  std::vector<Sorted> kept;
  for (const auto& entry : *list) {
    const std::string* id_text = look::string_at(look::member(&entry, gemini ? "name" : "id"));
    if (!id_text) continue;
    if (gemini) {
      const json::Value* methods = look::member(&entry, "supportedGenerationMethods");
      if (!methods || !methods->is_array() ||
          std::none_of(methods->begin(), methods->end(),
                       [](const json::Value& m) { return look::is_string(&m, "generateContent"); })) {
        continue;
      }
    }
    std::string id(text::trim(*id_text));
    if (gemini && id.size() > 6 && id.compare(0, 7, "models/") == 0) id.erase(0, 7);
    const std::string* shown = look::string_at(look::member(&entry, gemini ? "displayName" : "display_name"));
    std::string name = shown ? std::string(text::trim(*shown)) : std::string();
    if (name.empty()) name = id;
    if (!filter_chat_models(id)) continue;
    std::string key = text::lower(name);
    kept.push_back({{std::move(id), std::move(name)}, std::move(key)});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Sorted& a, const Sorted& b) { return a.key < b.key; });
  std::vector<ModelChoice> out;
  for (auto& entry : kept) {
    if (!out.empty() && out.back().id == entry.choice.id) continue;
    out.push_back(std::move(entry.choice));
  }
  return out;
}

}  // namespace ai
