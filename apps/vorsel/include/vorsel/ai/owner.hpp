#pragma once

// The program's AI owner: the provider settings of ai.json, the keys in the
// credential store, and the model list. Polishing and translation join it.

#include <filesystem>
#include <optional>

#include "ai/account.hpp"
#include "vorsel/ai/service.hpp"

namespace vorsel::ai {

Service& ai_service();

// Where ai.json lives; none when the program's data folder cannot be had.
std::optional<std::filesystem::path> ai_settings_path();
// The record, read afresh; any fault gives the defaults.
::ai::Stored load_ai_settings(const std::filesystem::path& path);
// Written whole through ai.json.part; false when it could not be.
bool save_ai_settings(const std::filesystem::path& path, const ::ai::Stored& stored);

// The page's refusal for an AI kind.
AiRefusal refusal_of(::ai::AiError error);

}  // namespace vorsel::ai
