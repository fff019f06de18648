#include "ai/contract.hpp"

#include <cmath>
#include <mutex>

#include "contract_load.hpp"
#include "contracts/capture_api.hpp"
#include "contracts/embedded.hpp"
#include "contracts/measures.hpp"
#include "contracts/texts.hpp"
#include "json/parse.hpp"
#include "json/read.hpp"
#include "platform/embed.hpp"

VORSEL_DECLARE_EMBEDDED(ai_prompts);

namespace ai {

namespace {

using json::field;
using json::Input;
using json::Missing;
using json::Result;

constexpr std::string_view kFieldTypeNames[] = {"string", "integer", "object", "array"};
const json::Names kFieldTypes{kFieldTypeNames};

const json::Field<Field> kFieldFields[] = {
    field<&Field::type, json::read_enum<FieldType, kFieldTypes>>("type"),
    field<&Field::required, json::read_bool>("required", Missing::keeps),
    field<&Field::nullable, json::read_bool>("nullable", Missing::keeps),
    field<&Field::minLength, json::read_optional<json::read_u64>>("minLength", Missing::keeps),
    field<&Field::minimum, json::read_optional<json::read_i64>>("minimum", Missing::keeps),
    field<&Field::oneOf, json::read_optional<json::read_list<json::read_string>>>("oneOf", Missing::keeps),
    field<&Field::shape, json::read_optional<json::read_string>>("shape", Missing::keeps),
    field<&Field::items, json::read_optional<json::read_string>>("items", Missing::keeps),
};
const json::Record<Field> kField{"Field", kFieldFields};
Result<Field> read_field(Input& in) { return json::read_struct(in, kField); }

// A shape is every key a field: a `$comment` in one is a field that does
// not read.
constexpr auto read_shape = json::read_map<read_field>;
using json::read_texts;

const json::Field<AnswerShape> kAnswerFields[] = {
    field<&AnswerShape::suggestion, read_shape>("suggestion"),
    field<&AnswerShape::preview, read_shape>("preview"),
    field<&AnswerShape::decisionOption, read_shape>("decisionOption"),
    field<&AnswerShape::targetedActions, read_texts>("targetedActions"),
};
const json::Record<AnswerShape> kAnswer{"AnswerShape", kAnswerFields};
Result<AnswerShape> read_answer_shape(Input& in) { return json::read_struct(in, kAnswer); }

const json::Field<BuilderUser> kBuilderFields[] = {
    field<&BuilderUser::focused, json::read_string>("focused"),
    field<&BuilderUser::stepNumberSeparator, json::read_string>("stepNumberSeparator"),
};
const json::Record<BuilderUser> kBuilder{"BuilderUser", kBuilderFields};
Result<BuilderUser> read_builder_user(Input& in) { return json::read_struct(in, kBuilder); }

const json::Field<DraftContext> kContextFields[] = {
    field<&DraftContext::lines, read_texts>("lines"),
    field<&DraftContext::step, json::read_string>("step"),
    field<&DraftContext::guideKind, json::read_string>("guideKind"),
    field<&DraftContext::stepType, json::read_string>("stepType"),
};
const json::Record<DraftContext> kContext{"DraftContext", kContextFields};
Result<DraftContext> read_draft_context(Input& in) { return json::read_struct(in, kContext); }

const json::Field<DraftPolish> kDraftFields[] = {
    field<&DraftPolish::rules, json::read_string>("rules"),
    field<&DraftPolish::system, json::read_string>("system"),
    field<&DraftPolish::context, read_draft_context>("context"),
};
const json::Record<DraftPolish> kDraft{"DraftPolish", kDraftFields};
Result<DraftPolish> read_draft_polish(Input& in) { return json::read_struct(in, kDraft); }

const json::Field<Prompts> kPromptsFields[] = {
    field<&Prompts::improveStepsSystem, json::read_string>("improveStepsSystem"),
    field<&Prompts::builderUser, read_builder_user>("builderUser"),
    field<&Prompts::draftPolish, read_draft_polish>("draftPolish"),
    field<&Prompts::jsonSuffix, json::read_string>("jsonSuffix"),
    field<&Prompts::answer, read_answer_shape>("answer"),
};
const json::Record<Prompts> kPrompts{"Prompts", kPromptsFields};
Result<Prompts> read_prompts(Input& in) { return json::read_struct(in, kPrompts); }

json::Failure stop_message(std::string_view stop, const std::string& error) {
  std::string message(stop);
  message += ": ";
  message += error;
  return json::Failure{std::move(message)};
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Integers as JavaScript holds them exactly.
constexpr std::int64_t kLargestExactInteger = (std::int64_t{1} << 53) - 1;

std::optional<std::int64_t> whole_number(const json::Value& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(kLargestExactInteger)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) {
    const auto i = value.get<std::int64_t>();
    if (i < -kLargestExactInteger || i > kLargestExactInteger) return std::nullopt;
    return i;
  }
  if (value.is_number_float()) {
    // 2.0 and 2e0 are the integer 2.
    const double d = value.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > static_cast<double>(kLargestExactInteger)) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

const Shape* named_shape(const std::optional<std::string>& name, const AnswerShape& shapes) {
  if (!name) return nullptr;
  if (*name == "suggestion") return &shapes.suggestion;
  if (*name == "preview") return &shapes.preview;
  if (*name == "decisionOption") return &shapes.decisionOption;
  return nullptr;
}

bool fits_field(const json::Value& value, const Field& field, const AnswerShape& shapes) {
  if (value.is_null()) return field.nullable;
  switch (field.type) {
    case FieldType::string: {
      if (!value.is_string()) return false;
      const auto& text = value.get_ref<const std::string&>();
      if (field.minLength && contracts::utf16_length(text) < *field.minLength) return false;
      if (field.oneOf) {
        for (const auto& allowed : *field.oneOf) {
          if (allowed == text) return true;
        }
        return false;
      }
      return true;
    }
    case FieldType::integer: {
      auto number = whole_number(value);
      return number && (!field.minimum || *number >= *field.minimum);
    }
    case FieldType::object: {
      const Shape* shape = named_shape(field.shape, shapes);
      return shape != nullptr && value.is_object() && fits_shape(value, *shape, shapes);
    }
    case FieldType::array: {
      const Shape* shape = named_shape(field.items, shapes);
      if (shape == nullptr || !value.is_array()) return false;
      for (const auto& element : value) {
        if (!element.is_object() || !fits_shape(element, *shape, shapes)) return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace

namespace detail {

namespace {

// The failures of the contract readers hold their whole stop message.
template <class T>
T value_or_stop(json::Result<T> result) {
  if (!result) contracts::stop_for_broken_data(result.error());
  return std::move(result).value();
}

}  // namespace

Prompts load_prompts_contract(std::string_view text) { return value_or_stop(read_prompts_contract(text)); }

PolishCaps load_polish_caps(std::string_view capture_api_text) {
  return value_or_stop(read_polish_caps(capture_api_text));
}

}  // namespace detail

std::string_view prompts_contract_text() { return VORSEL_EMBEDDED(ai_prompts); }

json::Result<Prompts> read_prompts_contract(std::string_view text) {
  auto prompts = json::read_text(text, read_prompts);
  if (!prompts) return stop_message(kPromptsStop, prompts.error());
  return prompts;
}

json::Result<PolishCaps> read_polish_caps(std::string_view capture_api_text) {
  auto api = json::parse_tree(capture_api_text);
  if (!api) return stop_message(kCapsJsonStop, api.error());
  PolishCaps caps;
  const std::pair<std::string_view, std::uint64_t*> values[] = {
      {"maxItems", &caps.maxItems}, {"caps/title", &caps.title}, {"caps/description", &caps.description}};
  for (const auto& [path, slot] : values) {
    auto number = contracts::endpoint_number_in(*api, "polishSteps/request/fields/steps/" + std::string(path));
    if (!number) return json::Failure{std::string(kCapsValueStop)};
    *slot = *number;
  }
  return caps;
}

const Prompts& prompts_contract() {
  static std::once_flag once;
  static std::optional<Prompts> prompts;
  std::call_once(once, [] { prompts = detail::load_prompts_contract(prompts_contract_text()); });
  return *prompts;
}

const PolishCaps& polish_caps() {
  static std::once_flag once;
  static std::optional<PolishCaps> caps;
  std::call_once(once, [] { caps = detail::load_polish_caps(contracts::capture_api_text()); });
  return *caps;
}

std::string fill_prompt_template(std::string_view text, std::span<const TemplateValue> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t brace = text.find('{', at);
    if (brace == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, brace - at));
    std::size_t end = brace + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    const TemplateValue* filled = nullptr;
    if (end > brace + 1 && end < text.size() && text[end] == '}') {
      const std::string_view name = text.substr(brace + 1, end - brace - 1);
      for (const auto& value : values) {
        if (value.name == name) {
          filled = &value;
          break;
        }
      }
    }
    if (filled == nullptr) {
      // The brace alone; what follows is read as ordinary text.
      out += '{';
      at = brace + 1;
      continue;
    }
    out.append(filled->value);
    at = end + 1;
  }
  return out;
}

std::string fill_prompt_template(std::string_view text, std::initializer_list<TemplateValue> values) {
  return fill_prompt_template(text, std::span<const TemplateValue>(values.begin(), values.size()));
}

bool fits_shape(const json::Value& object, const Shape& shape, const AnswerShape& shapes) {
  if (!object.is_object()) return false;
  // Both sides are in byte order of their keys, so one walk over the two
  // finds the keys the shape does not name and the fields left out.
  const auto& members = object.get_ref<const json::Value::object_t&>();
  auto member = members.begin();
  for (const auto& [name, field] : shape) {
    if (member != members.end() && member->first < name) return false;
    if (member != members.end() && member->first == name) {
      if (!fits_field(member->second, field, shapes)) return false;
      ++member;
    } else if (field.required) {
      return false;
    }
  }
  return member == members.end();
}

bool fits_shape(const json::Value& object, const Shape& shape) {
  return fits_shape(object, shape, prompts_contract().answer);
}

}  // namespace ai
