#pragma once

// The prompts contract (ai-prompts.json): what Polish with AI asks a model
// and which answer it accepts, written once as data. Also the three polish
// limits the AI side reads from its own copy of the capture API contract.
//
// Both are parsed on first use, from whichever thread asks first, and never
// change afterwards; every caller reads the one shared value in place. A
// contract that does not read is a fault of the build and stops the program.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/result.hpp"
#include "json/value.hpp"

namespace ai {

enum class FieldType { string, integer, object, array };

// The constraints on one key of an answer shape. Attributes that do not
// belong to the type are kept but never consulted.
struct Field {
  FieldType type = FieldType::string;
  bool required = false;
  bool nullable = false;
  // In UTF-16 code units.
  std::optional<std::uint64_t> minLength;
  std::optional<std::int64_t> minimum;
  // The only strings accepted, compared byte for byte; an empty list
  // accepts none.
  std::optional<std::vector<std::string>> oneOf;
  // The shape an object, or every element of an array, must fit, named by
  // its key in `AnswerShape`; without one nothing fits.
  std::optional<std::string> shape;
  std::optional<std::string> items;
};

// Field name to its constraints, in byte order of the names.
using Shape = std::map<std::string, Field>;

struct BuilderUser {
  std::string focused;
  std::string stepNumberSeparator;
};

struct DraftContext {
  std::vector<std::string> lines;
  std::string step;
  std::string guideKind;
  std::string stepType;
};

struct DraftPolish {
  std::string rules;
  std::string system;
  DraftContext context;
};

struct AnswerShape {
  Shape suggestion;
  Shape preview;
  Shape decisionOption;
  std::vector<std::string> targetedActions;
};

struct Prompts {
  std::string improveStepsSystem;
  BuilderUser builderUser;
  DraftPolish draftPolish;
  std::string jsonSuffix;
  AnswerShape answer;
};

struct PolishCaps {
  // Most steps in one polish prompt.
  std::uint64_t maxItems = 0;
  // UTF-16 code units a step title, and a suggested title, are cut to.
  std::uint64_t title = 0;
  // The same for a step description and a suggested body.
  std::uint64_t description = 0;
};

inline constexpr std::string_view kPromptsStop = "ai-prompts.json reads as the contract";
inline constexpr std::string_view kCapsJsonStop = "capture-api.json reads as JSON";
inline constexpr std::string_view kCapsValueStop = "capture-api.json names this cap";

const Prompts& prompts_contract();
const PolishCaps& polish_caps();

// The embedded contract text.
std::string_view prompts_contract_text();

// Read a contract text; a failure holds the whole stop message, such as
// "ai-prompts.json reads as the contract: missing field `jsonSuffix` at
// line 60 column 1".
json::Result<Prompts> read_prompts_contract(std::string_view text);
json::Result<PolishCaps> read_polish_caps(std::string_view capture_api_text);

struct TemplateValue {
  std::string_view name;
  std::string_view value;
};

// Fills every placeholder ("{" name "}", the name of ASCII letters, digits
// and underscores) that has a value, in one pass from left to right: a value
// put in is never read again, the first value of a name wins, and whatever
// is no placeholder with a value stays as written. There is no escape form.
std::string fill_prompt_template(std::string_view text, std::span<const TemplateValue> values);
std::string fill_prompt_template(std::string_view text, std::initializer_list<TemplateValue> values);

// Whether a JSON object fits the shape: no key the shape does not name, and
// every named key as its field allows. Shapes named inside are looked up in
// `shapes` (the shared contract's answer by default).
bool fits_shape(const json::Value& object, const Shape& shape, const AnswerShape& shapes);
bool fits_shape(const json::Value& object, const Shape& shape);

}  // namespace ai
