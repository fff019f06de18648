#include "contracts/feedback.hpp"

#include "contracts/embedded.hpp"
#include "contracts/texts.hpp"
#include "json/parse.hpp"

namespace contracts {

namespace {

constexpr std::string_view kNoAddress = "the contract names the support address";
constexpr std::string_view kNoKeys = "the contract lists its keys in an object";
constexpr std::string_view kNoNumbers = "the contract's limits are numbers";
constexpr std::string_view kNoTypes = "the contract lists the screenshot types";

json::Failure fault(std::string_view message) { return {std::string(message)}; }

const json::Value* member(const json::Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Parsed objects keep their keys sorted, so the list is in byte order.
bool keys_of(const json::Value* object, std::vector<std::string>& out) {
  if (!object || !object->is_object()) return false;
  for (auto it = object->begin(); it != object->end(); ++it) out.push_back(it.key());
  return true;
}

bool limit_of(const json::Value* value, std::uint64_t& out) {
  if (!value || !value->is_number_unsigned()) return false;
  out = value->get<std::uint64_t>();
  return true;
}

}  // namespace

json::Result<FeedbackContract> read_feedback_contract(std::string_view text) {
  auto parsed = json::parse_tree(text);
  if (!parsed) return fault("the feedback contract reads: " + parsed.error());
  const json::Value& root = *parsed;
  FeedbackContract contract;

  const json::Value* address = member(root, "supportEmail");
  if (!address || !address->is_string()) return fault(kNoAddress);
  contract.supportEmail = address->get<std::string>();

  if (!keys_of(member(root, "kinds"), contract.kinds)) return fault(kNoKeys);
  const json::Value* areas = member(root, "areas");
  if (!areas || !keys_of(member(*areas, "tavor"), contract.tavorAreas) ||
      !keys_of(member(*areas, "vorsel"), contract.vorselAreas)) {
    return fault(kNoKeys);
  }

  const json::Value* attachment = member(root, "attachment");
  const json::Value none;
  const json::Value& files = attachment ? *attachment : none;
  if (!limit_of(member(root, "messageMax"), contract.messageMax) ||
      !limit_of(member(root, "clientMax"), contract.clientMax) ||
      !limit_of(member(root, "replyToMax"), contract.replyToMax) ||
      !limit_of(member(files, "maxBytes"), contract.maxBytes) ||
      !limit_of(member(files, "nameMax"), contract.nameMax)) {
    return fault(kNoNumbers);
  }

  const json::Value* types = member(files, "types");
  if (!types || !types->is_array()) return fault(kNoTypes);
  for (const json::Value& type : *types) {
    if (type.is_string()) contract.attachmentTypes.push_back(type.get<std::string>());
  }
  return contract;
}

FeedbackContract built_feedback_contract(std::string_view text) {
  auto contract = read_feedback_contract(text);
  if (!contract) stop_for_broken_data(contract.error());
  return std::move(contract).value();
}

const FeedbackContract& feedback_contract() {
  static const FeedbackContract contract = built_feedback_contract(feedback_text());
  return contract;
}

}  // namespace contracts
