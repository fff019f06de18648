#include "recorder/program/args.hpp"

namespace recorder::dispatch {

json::Result<Channel> read_channel(json::Input& in, const ReadScope& scope) {
  auto id = json::read_u32(in);
  if (!id) return std::move(id).failure();
  Channel sender;
  if (scope.shell != nullptr && scope.window != nullptr) sender = scope.shell->channel(*scope.window, *id);
  if (!sender) return json::Failure{"no channel " + std::to_string(*id) + " of the calling page"};
  return sender;
}

Param<Channel> channel(std::string_view key) {
  return {key, &read_channel, "channel", false, +[] { return json::Value(1); }};
}

Param<platform::shell::Bytes> raw_body(std::string_view key) {
  Param<platform::shell::Bytes> param;
  param.key = key;
  param.type_name = "bytes";
  param.source = Source::raw_body;
  return param;
}

Param<platform::shell::Bytes> raw_body_or_none(std::string_view key) {
  auto param = raw_body(key);
  param.source = Source::raw_body_or_none;
  return param;
}

}  // namespace recorder::dispatch
