#include "recorder/records/manifest/links.hpp"

#include "json/build.hpp"
#include "recorder/records/text/clip.hpp"

namespace recorder::manifest {
namespace {

using json::Missing;
using json::Tail;

constexpr std::size_t kCollectionNameLimit = 64;

using json::read_optional_text;

constexpr json::Field<Recapture> kRecaptureFields[] = {
    json::field<&Recapture::stepId, json::read_string>("stepId"),
    json::field<&Recapture::stepTitle, json::read_string>("stepTitle"),
    json::field<&Recapture::number, json::read_u32>("number"),
};

constexpr json::Field<Linked> kLinkedFields[] = {
    json::field<&Linked::server, json::read_string>("server"),
    json::field<&Linked::workspace, json::read_string>("workspace"),
    json::field<&Linked::workspaceName, json::read_string>("workspaceName"),
    json::field<&Linked::guideId, json::read_string>("guideId"),
    json::field<&Linked::guideTitle, json::read_string>("guideTitle"),
    json::field<&Linked::guideKind, json::read_string>("guideKind"),
    json::field<&Linked::recapture, json::read_optional<read_recapture>>("recapture", Missing::keeps, Tail::may_end),
};

constexpr json::Field<Landed> kLandedFields[] = {
    json::field<&Landed::seq, json::read_u64>("seq"),
    json::field<&Landed::mediaId, read_optional_text>("mediaId", Missing::keeps, Tail::may_end),
    json::field<&Landed::stepId, read_optional_text>("stepId", Missing::keeps, Tail::may_end),
};

constexpr json::Field<Upload> kUploadFields[] = {
    json::field<&Upload::server, read_optional_text>("server", Missing::keeps, Tail::may_end),
    json::field<&Upload::workspace, read_optional_text>("workspace", Missing::keeps, Tail::may_end),
    json::field<&Upload::workspaceName, read_optional_text>("workspaceName", Missing::keeps, Tail::may_end),
    json::field<&Upload::guideId, read_optional_text>("guideId", Missing::keeps, Tail::may_end),
    json::field<&Upload::metadataWritten, json::read_bool>("metadataWritten", Missing::keeps, Tail::may_end),
    json::field<&Upload::steps, json::read_list<read_landed>>("steps", Missing::keeps, Tail::may_end),
    json::field<&Upload::addedTo, read_optional_text>("addedTo", Missing::keeps, Tail::may_end),
};

constexpr json::Field<Translated> kTranslatedFields[] = {
    json::field<&Translated::language, json::read_string>("language"),
    json::field<&Translated::from, json::read_string>("from"),
};

}  // namespace

json::Result<Recapture> read_recapture(json::Input& in) {
  return json::read_struct(in, json::Record<Recapture>{"Recapture", kRecaptureFields});
}
json::Result<Linked> read_linked(json::Input& in) {
  return json::read_struct(in, json::Record<Linked>{"Linked", kLinkedFields});
}
json::Result<Landed> read_landed(json::Input& in) {
  return json::read_struct(in, json::Record<Landed>{"Landed", kLandedFields});
}
json::Result<Upload> read_upload(json::Input& in) {
  return json::read_struct(in, json::Record<Upload>{"Upload", kUploadFields});
}
json::Result<Translated> read_translated(json::Input& in) {
  return json::read_struct(in, json::Record<Translated>{"Translated", kTranslatedFields});
}

json::Value build_json(const Recapture& recapture) {
  json::Value object = json::Value::object();
  object["stepId"] = recapture.stepId;
  object["stepTitle"] = recapture.stepTitle;
  object["number"] = recapture.number;
  return object;
}

json::Value build_json(const Linked& linked) {
  json::Value object = json::Value::object();
  object["server"] = linked.server;
  object["workspace"] = linked.workspace;
  object["workspaceName"] = linked.workspaceName;
  object["guideId"] = linked.guideId;
  object["guideTitle"] = linked.guideTitle;
  object["guideKind"] = linked.guideKind;
  if (linked.recapture) object["recapture"] = build_json(*linked.recapture);
  return object;
}

json::Value build_json(const Landed& landed) {
  json::Value object = json::Value::object();
  object["seq"] = landed.seq;
  object["mediaId"] = json::or_null<json::Value>(landed.mediaId);
  object["stepId"] = json::or_null<json::Value>(landed.stepId);
  return object;
}

json::Value build_json(const Upload& upload) {
  json::Value object = json::Value::object();
  object["server"] = json::or_null<json::Value>(upload.server);
  object["workspace"] = json::or_null<json::Value>(upload.workspace);
  object["workspaceName"] = json::or_null<json::Value>(upload.workspaceName);
  object["guideId"] = json::or_null<json::Value>(upload.guideId);
  object["metadataWritten"] = upload.metadataWritten;
  object["steps"] = json::list_of<json::Value>(upload.steps, [](const Landed& landed) { return build_json(landed); });
  if (upload.addedTo) object["addedTo"] = *upload.addedTo;
  return object;
}

json::Value build_json(const Translated& translated) {
  json::Value object = json::Value::object();
  object["language"] = translated.language;
  object["from"] = translated.from;
  return object;
}

std::optional<Translated> read_translation_mark(const json::Value& manifest) {
  if (!manifest.is_object()) return std::nullopt;
  auto found = manifest.find("translation");
  if (found == manifest.end()) return std::nullopt;
  auto mark = json::read_tree(*found, read_translated);
  if (!mark) return std::nullopt;
  return std::move(*mark);
}

std::optional<std::string> read_collection_name(const json::Value& manifest) {
  if (!manifest.is_object()) return std::nullopt;
  auto found = manifest.find("collection");
  if (found == manifest.end() || !found->is_string()) return std::nullopt;
  return text::clip_text(found->get_ref<const std::string&>(), kCollectionNameLimit);
}

}  // namespace recorder::manifest
