#pragma once

// What the end-to-end runs against a stand-in AI provider share: the
// settings that make it the provider the program asks.

#include <string>

#include "vorsel/ai/owner.hpp"

namespace vorsel::e2e {

// A local model served at `base` (".../v1") as the chosen provider.
inline bool use_local_provider(const std::string& base) {
  ::ai::Stored settings;
  settings.provider = ::ai::Provider::local;
  settings.model = "llama3.1:8b";
  settings.baseUrl = base;
  settings.baseUrls[::ai::Provider::local] = base;
  const auto path = vorsel::ai::ai_settings_path();
  return path && vorsel::ai::save_ai_settings(*path, settings);
}

}  // namespace vorsel::e2e
