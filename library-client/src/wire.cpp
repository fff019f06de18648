#include "libclient/wire.hpp"

#include <initializer_list>
#include <utility>

#include "json/print.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "libclient/address.hpp"
#include "libclient/values.hpp"
#include "qmf/names.hpp"
#include "text.hpp"

namespace libclient {
namespace {

using json::field;
using json::Input;
using json::Kind;
using json::Missing;
using json::Result;

// Answers are objects only. The record tables also read an array of the
// values in declared order, but no server writes that form and no caller
// relies on it, so it is refused before the table sees it.
template <class T>
Result<T> read_answer_object(Input& in, const json::Record<T>& record) {
  if (in.peek() != Kind::object) return json::invalid_type(in, "struct " + std::string(record.name));
  return json::read_struct(in, record);
}

// A text that must have its shape at once, failing with the same message as
// the helper that reads that shape on its own (read_guide_id, parse_etag).
template <bool (*HasShape)(std::string_view), const char* Message>
Result<std::string> read_shaped_text(Input& in) {
  auto text = json::read_string(in);
  if (!text) return text;
  if (!HasShape(*text)) return in.fail(Message);
  return text;
}

constexpr auto read_guide_id_text = read_shaped_text<qmf::is_guide_id, detail::kNotAGuideId>;
constexpr auto read_etag_text = read_shaped_text<detail::is_etag, detail::kNotAnEtag>;
constexpr auto read_optional_etag = json::read_optional<read_etag_text>;
using json::read_optional_text;

const json::Field<GuideSummary> kSummaryFields[] = {
    field<&GuideSummary::id, read_guide_id_text>("id"),
    field<&GuideSummary::title, json::read_string>("title"),
    field<&GuideSummary::steps, json::read_u32>("steps"),
    field<&GuideSummary::updatedAt, json::read_string>("updatedAt"),
    field<&GuideSummary::etag, read_etag_text>("etag"),
    field<&GuideSummary::coverHash, read_optional_etag>("coverHash", Missing::keeps),
};
const json::Record<GuideSummary> kSummary{"GuideSummary", kSummaryFields};

Result<GuideSummary> read_summary_value(Input& in) { return read_answer_object(in, kSummary); }
constexpr auto read_summaries = json::read_list<read_summary_value>;

const json::Field<GuideList> kGuideListFields[] = {
    field<&GuideList::guides, read_summaries>("guides"),
};
const json::Record<GuideList> kGuideList{"GuideList", kGuideListFields};

const json::Field<PairResponse> kPairFields[] = {
    field<&PairResponse::token, json::read_string>("token"),
    field<&PairResponse::serverName, read_optional_text>("serverName", Missing::keeps),
};
const json::Record<PairResponse> kPair{"PairResponse", kPairFields};

const json::Field<InvitationResponse> kInvitationFields[] = {
    field<&InvitationResponse::code, json::read_string>("code"),
    field<&InvitationResponse::expiresIn, json::read_u64>("expiresIn"),
};
const json::Record<InvitationResponse> kInvitation{"InvitationResponse", kInvitationFields};

const json::Field<InvitationProof> kProofFields[] = {
    field<&InvitationProof::proof, json::read_string>("proof"),
};
const json::Record<InvitationProof> kProof{"InvitationProof", kProofFields};

const json::Field<JoinStarted> kStartedFields[] = {
    field<&JoinStarted::request, json::read_string>("request"),
    field<&JoinStarted::serverNonce, json::read_string>("serverNonce"),
    field<&JoinStarted::serverName, json::read_string>("serverName"),
};
const json::Record<JoinStarted> kStarted{"JoinStarted", kStartedFields};

const json::Field<DeviceAnswer> kDeviceFields[] = {
    field<&DeviceAnswer::serverName, json::read_string>("serverName"),
    field<&DeviceAnswer::deviceName, json::read_string>("deviceName"),
};
const json::Record<DeviceAnswer> kDevice{"DeviceAnswer", kDeviceFields};

const json::Field<ErrorBody> kErrorFields[] = {
    field<&ErrorBody::code, json::read_string>("code"),
    field<&ErrorBody::detail, read_optional_text>("detail", Missing::keeps),
};
const json::Record<ErrorBody> kError{"ErrorBody", kErrorFields};

constexpr std::string_view kJoinStates[] = {"waiting", "letIn"};
const json::Tags kJoinTags{"JoinAnswer", "state", kJoinStates};
// Waiting names no field, so every entry beside the tag is skipped.
const json::Record<JoinWaiting> kWaiting{"JoinAnswer::Waiting", {}};
const json::Field<JoinLetIn> kLetInFields[] = {
    field<&JoinLetIn::token, json::read_string>("token"),
    field<&JoinLetIn::deviceName, json::read_string>("deviceName"),
};
const json::Record<JoinLetIn> kLetIn{"JoinAnswer::LetIn", kLetInFields};

Result<JoinAnswer> read_join_variant(Input& in, std::size_t variant, json::Form form) {
  if (variant == 0) {
    auto waiting = json::read_variant_fields(in, kWaiting, form);
    if (!waiting) return std::move(waiting).failure();
    return JoinAnswer{*waiting};
  }
  auto let_in = json::read_variant_fields(in, kLetIn, form);
  if (!let_in) return std::move(let_in).failure();
  return JoinAnswer{std::move(*let_in)};
}

Result<JoinAnswer> read_join_value(Input& in) {
  if (in.peek() != Kind::object) return json::invalid_type(in, "internally tagged enum JoinAnswer");
  return json::read_tagged<JoinAnswer>(in, kJoinTags, read_join_variant);
}

template <class T>
Result<T> read_answer_text(std::string_view body, const json::Record<T>& record) {
  return json::read_text(body, [&record](Input& in) { return read_answer_object(in, record); });
}

// Field names and texts in the given order, written compactly. The message
// form escapes exactly `"`, `\` and U+0000-U+001F (\b \t \n \f \r short,
// the rest as \u00xx in lower case) and writes every other character as it
// is, "/", U+007F and non-ASCII included.
void append_body(std::string& out, std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  json::Ordered body = json::Ordered::object();
  for (const auto& [name, value] : fields) body[std::string(name)] = std::string(value);
  out += json::message_text(body);
}

}  // namespace

json::Result<GuideSummary> read_guide_summary(std::string_view body) { return read_answer_text(body, kSummary); }
json::Result<GuideList> read_guide_list(std::string_view body) { return read_answer_text(body, kGuideList); }
json::Result<PairResponse> read_pair_response(std::string_view body) { return read_answer_text(body, kPair); }
json::Result<InvitationResponse> read_invitation_response(std::string_view body) {
  return read_answer_text(body, kInvitation);
}
json::Result<InvitationProof> read_invitation_proof(std::string_view body) { return read_answer_text(body, kProof); }
json::Result<JoinStarted> read_join_started(std::string_view body) { return read_answer_text(body, kStarted); }
json::Result<JoinAnswer> read_join_answer(std::string_view body) { return json::read_text(body, read_join_value); }
json::Result<DeviceAnswer> read_device_answer(std::string_view body) { return read_answer_text(body, kDevice); }
json::Result<ErrorBody> read_error_body(std::string_view body) { return read_answer_text(body, kError); }

std::optional<PairResponse> check_pair_response(PairResponse answer) {
  if (!is_bearer_token(answer.token)) return std::nullopt;
  if (answer.serverName) {
    const std::string_view name = detail::trim(*answer.serverName);
    if (is_valid_server_name(name)) {
      answer.serverName = std::string(name);
    } else {
      answer.serverName.reset();
    }
  }
  return answer;
}

std::optional<InvitationCode> check_invitation_response(const InvitationResponse& answer) {
  return parse_invitation_code(answer.code);
}

std::optional<Bytes32> check_invitation_proof(const InvitationProof& answer) { return parse_hex32(answer.proof); }

std::optional<StartedJoin> check_join_started(const JoinStarted& answer) {
  if (!is_request_id(answer.request) || !is_valid_server_name(answer.serverName)) return std::nullopt;
  auto nonce = parse_hex32(answer.serverNonce);
  if (!nonce) return std::nullopt;
  return StartedJoin{answer.request, *nonce, answer.serverName};
}

bool check_join_answer(const JoinAnswer& answer) {
  const auto* let_in = std::get_if<JoinLetIn>(&answer);
  return let_in == nullptr || is_bearer_token(let_in->token);
}

bool check_device_answer(const DeviceAnswer& answer) {
  return is_valid_server_name(answer.serverName) && is_valid_device_name(answer.deviceName);
}

void write_proof_request(std::string& out, std::string_view lookup, std::string_view nonce) {
  append_body(out, {{"lookup", lookup}, {"nonce", nonce}});
}

void write_pair_request(std::string& out, std::string_view code, std::string_view device_name) {
  append_body(out, {{"code", code}, {"deviceName", device_name}});
}

void write_join_request(std::string& out, std::string_view device_name, std::string_view commitment) {
  append_body(out, {{"deviceName", device_name}, {"commitment", commitment}});
}

void write_nonce_request(std::string& out, std::string_view nonce) { append_body(out, {{"nonce", nonce}}); }

void write_device_request(std::string& out) { append_body(out, {}); }

}  // namespace libclient
