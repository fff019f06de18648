#pragma once

// What travels between a page's transport module and the shell. A page
// posts one message object per call to the script message handler and gets
// one reply object back:
//
//   {op: "invoke", name, json: string, channels?: [id]}
//   {op: "listen" | "unlisten", name: event}
//   {op: "shell", name: operation, json?: string}
//
//   reply {ok: boolean, json?: string, ticket?: number}
//
// JSON travels as text that each side parses itself. Raw bytes never pass
// through script values, which carry no typed arrays across: a call with
// raw bytes is an HTTP POST to http://ipc.localhost/invoke?name=<command>,
// answered in the response's body, and an answer of raw bytes to a message
// comes as a ticket that the page redeems once with a GET of
// http://ipc.localhost/answer/<ticket>.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"

typedef struct _JSCValue JSCValue;
typedef struct _JSCContext JSCContext;

namespace platform::shell::gtk {

inline constexpr const char* kMessageHandler = "quellmark";

struct PageMessage {
  enum class Op { Invoke, Listen, Unlisten, Shell } op = Op::Invoke;
  std::string name;
  Payload payload = json::Value::object();
  std::vector<std::uint32_t> channels;
};

// Reads a posted message; nothing, with `error` set, when it is malformed.
std::optional<PageMessage> read_page_message(JSCValue* value, std::string* error);

inline constexpr const char* kIpcScheme = "ipc";
// The header of an ipc response that tells an answer from a refusal.
inline constexpr const char* kOutcomeHeader = "X-Quellmark-Outcome";

// The reply object, made in `context` (the posted value's): a JSON body, or
// the ticket under which raw bytes wait. The caller owns the reference.
JSCValue* make_reply(JSCContext* context, bool ok, const std::string* json_text, std::optional<std::uint32_t> ticket);

}  // namespace platform::shell::gtk
