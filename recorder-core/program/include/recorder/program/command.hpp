#pragma once

// One command of a dispatcher: its name, where it runs, the arguments it
// reads by key, and the body it calls once. Both dispatchers (the
// recorder's and the app's) build their tables from these pieces, so every
// command reads its arguments with the same refusal texts, runs by the same
// rules and is answered exactly once.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "platform/unique_function.hpp"
#include "recorder/program/outcome.hpp"

namespace recorder::dispatch {

// Where a command runs: inline on the loop thread (answered before the
// dispatcher returns), as a runtime task, or as a task whose body runs on
// the runtime's blocking pool.
enum class Run { main, task, pool };
std::string_view name_of(Run run);

// The running application, as the bodies reach it. It comes from the call,
// never from a page's arguments.
struct AppHandle {
  platform::shell::Shell* shell = nullptr;
};

// One page call on its way through a dispatcher. Whoever takes it must
// answer its responder or drop it.
struct Request {
  platform::shell::Invoke call;
  platform::shell::Responder responder;
};

// What a body gives, ready to send.
struct Reply {
  bool ok = true;
  platform::shell::Payload body;
};

// ------------------------------------------------------------ answers

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

// A result or a refusal as JSON: null for nothing, enumerations as their
// names, records through the `to_json` their owners give.
template <class T>
json::Value write_value(const T& value) {
  if constexpr (std::is_same_v<T, json::Value>) {
    return value;
  } else if constexpr (std::is_same_v<T, Nothing> || std::is_same_v<T, std::nullptr_t>) {
    return nullptr;
  } else if constexpr (std::is_same_v<T, bool>) {
    return value;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    return std::string(value);
  } else if constexpr (std::is_enum_v<T>) {
    return std::string(name_of(value));
  } else if constexpr (is_optional<T>::value) {
    if (!value) return nullptr;
    return write_value(*value);
  } else if constexpr (is_vector<T>::value) {
    json::Value list = json::Value::array();
    for (const auto& element : value) list.push_back(write_value(element));
    return list;
  } else {
    return to_json(value);
  }
}

inline Reply answer_null() { return Reply{true, json::Value(nullptr)}; }

// A record whose owner writes its members in their declared order.
template <class T>
concept OrderedRecord = requires(const T& value) {
  { to_json(value) } -> std::same_as<json::Ordered>;
};

// The body of an answer or a refusal; ordered records (and ordered records
// that may be absent) keep their members' order.
template <class T>
platform::shell::Payload reply_body(const T& value) {
  if constexpr (std::is_same_v<T, platform::shell::Bytes> || std::is_same_v<T, json::Ordered>) {
    return value;
  } else if constexpr (OrderedRecord<T>) {
    return to_json(value);
  } else if constexpr (is_optional<T>::value) {
    if constexpr (OrderedRecord<typename T::value_type>) {
      if (!value) return json::Value(nullptr);
      return to_json(*value);
    } else {
      return write_value(value);
    }
  } else {
    return write_value(value);
  }
}

template <class T>
Reply answer(const T& value) {
  return Reply{true, reply_body(value)};
}

template <class E>
Reply refuse(const E& refusal) {
  return Reply{false, reply_body(refusal)};
}
inline Reply refuse_kind(std::string_view kind) { return Reply{false, json::Value(std::string(kind))}; }

template <class T, class E>
Reply reply_of(const Outcome<T, E>& outcome) {
  if (outcome) return answer(outcome.value());
  return refuse(outcome.error());
}

// An operation whose one failure the command names itself, unless it was a
// full disk.
template <class T>
Reply reply_or_kind(const Outcome<T, Failed>& outcome, std::string_view kind) {
  if (outcome) return answer(outcome.value());
  return refuse_kind(outcome.error().disk_full ? "diskFull" : kind);
}

// Sends a reply. A value that cannot be written as JSON (text that is not
// valid UTF-8) is refused with the writer's failure text instead.
void send(platform::shell::Responder& responder, Reply reply);

// ------------------------------------------------------------ arguments

// What an argument reader may need beyond the value: the shell and the
// calling window, to which a channel reference must belong.
struct ReadScope {
  platform::shell::Shell* shell = nullptr;
  const std::string* window = nullptr;
};

// How an argument is described to the command list and to tests.
struct ParamInfo {
  std::string_view key;
  std::string_view type;
  bool optional = false;
  // A value every reader of this type accepts.
  json::Value sample;
};

// Where an argument comes from: a key of the JSON arguments, the call's raw
// bytes, or the raw bytes when there are any and none (empty) otherwise, for
// a body that refuses a JSON payload with its own refusal.
enum class Source { json, raw_body, raw_body_or_none };

template <class T>
struct Param {
  using type = T;
  std::string_view key;
  json::Result<T> (*read)(json::Input&, const ReadScope&) = nullptr;
  std::string_view type_name;
  bool optional = false;
  json::Value (*sample)() = nullptr;
  Source source = Source::json;
};

// "invalid args `key` for command `name`: " and the reason.
std::string bad_argument(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string bytes_payload_reason(std::string_view command, std::string_view key);
std::string json_payload_reason(std::string_view command, std::string_view key);

// Finds the argument under its key: the value, nothing when the key is
// missing or the payload is no object, or the reason the payload holds no
// values at all (a bytes payload).
struct Located {
  const json::Value* value = nullptr;
  std::optional<std::string> refused;
};
Located locate(const platform::shell::Invoke& call, std::string_view command, std::string_view key);

template <class T>
std::optional<T> read_param(Request& request, std::string_view command, const Param<T>& param,
                            const ReadScope& scope) {
  auto fail = [&](std::string_view reason) {
    request.responder.reject(json::Value(bad_argument(command, param.key, reason)));
    return std::optional<T>{};
  };
  if constexpr (std::is_same_v<T, platform::shell::Bytes>) {
    if (param.source == Source::raw_body || param.source == Source::raw_body_or_none) {
      auto* bytes = std::get_if<platform::shell::Bytes>(&request.call.payload);
      if (!bytes && param.source == Source::raw_body_or_none) return std::optional<T>{T{}};
      if (!bytes) return fail(json_payload_reason(command, param.key));
      return std::optional<T>{std::move(*bytes)};
    }
  }
  Located found = locate(request.call, command, param.key);
  if (found.refused) return fail(*found.refused);
  if (found.value == nullptr || (param.optional && found.value->is_null())) {
    if constexpr (is_optional<T>::value) {
      return std::optional<T>{T{}};
    } else {
      return fail(missing_key_reason(command, param.key));
    }
  }
  json::TreeInput in(*found.value);
  auto value = param.read(in, scope);
  if (!value) return fail(value.error());
  return std::optional<T>{std::move(*value)};
}

// ------------------------------------------------------------ commands

// What happens when a body ends abnormally instead of returning: by rule a
// refusal with the failure's text; some commands name a kind of their own
// or an answer. A command with a fallback of its own (below) runs that
// instead.
struct OnThrow {
  enum class How { text, refuse, answer };
  OnThrow() = default;
  OnThrow(How h, json::Value v) : how(h), value(std::move(v)) {}
  // A record whose members keep their order.
  static OnThrow of_record(How h, json::Ordered record) {
    OnThrow out(h, nullptr);
    out.ordered = std::move(record);
    return out;
  }
  platform::shell::Payload body() const {
    if (ordered) return *ordered;
    return value;
  }

  How how = How::text;
  json::Value value;
  std::optional<json::Ordered> ordered;
};

// A call bound to its arguments and context: the body, and the fallback the
// command answers with when the body ends abnormally or the blocking pool
// will not take it. The fallback is handed the failure's sentence; without
// one the command's `OnThrow` decides.
struct BoundCall {
  platform::UniqueFunction<Reply()> body;
  platform::UniqueFunction<Reply(const std::string& failure)> fallback;
};

// The name, unit, run kind, parameters and abnormal-end outcome of one
// command: everything about it except how it reads and calls.
class CommandInfo {
 public:
  CommandInfo(std::string_view name, std::string_view unit, Run run, std::vector<ParamInfo> params)
      : name_(name), unit_(unit), run_(run), params_(std::move(params)) {}
  virtual ~CommandInfo() = default;

  std::string_view name() const { return name_; }
  std::string_view unit() const { return unit_; }
  Run run() const { return run_; }
  const std::vector<ParamInfo>& params() const { return params_; }
  const OnThrow& on_throw() const { return on_throw_; }

  void set_on_throw(OnThrow on_throw) { on_throw_ = std::move(on_throw); }

  // Runs a bound body and answers; failures inside it end as its fallback.
  void finish(platform::shell::Responder& responder, BoundCall& call) const;
  // What a call answers when its body could not give a reply.
  Reply failed(BoundCall& call, const std::string& failure) const;

 private:
  std::string_view name_;
  std::string_view unit_;
  Run run_;
  std::vector<ParamInfo> params_;
  OnThrow on_throw_;
};

// The sentence a command is refused with while its owner has no body for it.
std::string unwired_sentence(std::string_view command);
// The sentence a command is refused with when the runtime will not take it.
std::string not_started_sentence(std::string_view command);
// The sentence of a command whose body failed: it names the command and the
// failure, and is never one of the pages' refusal kinds.
std::string failed_sentence(std::string_view command, std::string_view failure);

template <class Ctx>
class Command : public CommandInfo {
 public:
  using Bound = BoundCall;
  using Fallback = std::function<Reply(const Ctx&, const std::string& failure)>;
  using CommandInfo::CommandInfo;
  // Reads the arguments in order. At the first that fails the call is
  // refused and nothing is given; otherwise the body bound to them.
  virtual std::optional<Bound> prepare(const Ctx& ctx, Request& request) const = 0;

  // The command's own answer after a failed body, run with the call's
  // context on the thread that found the failure.
  Command& set_fallback(Fallback fallback) {
    fallback_ = std::move(fallback);
    return *this;
  }
  bool has_fallback() const { return static_cast<bool>(fallback_); }

 protected:
  platform::UniqueFunction<Reply(const std::string&)> bind_fallback(const Ctx& ctx) const {
    if (!fallback_) return nullptr;
    return [fallback = fallback_, ctx](const std::string& failure) { return fallback(ctx, failure); };
  }

 private:
  Fallback fallback_;
};

template <class T>
ParamInfo info_of(const Param<T>& p) {
  return ParamInfo{p.key, p.type_name, p.optional, p.sample ? p.sample() : json::Value()};
}

template <class Ctx, class F, class... T>
class Row final : public Command<Ctx> {
 public:
  Row(std::string_view name, std::string_view unit, Run run, F body, Param<T>... params)
      : Command<Ctx>(name, unit, run, {info_of(params)...}), body_(std::move(body)), params_(params...) {}

  std::optional<typename Command<Ctx>::Bound> prepare(const Ctx& ctx, Request& request) const override {
    return prepare_with(ctx, request, std::index_sequence_for<T...>{});
  }

 private:
  template <std::size_t... I>
  std::optional<typename Command<Ctx>::Bound> prepare_with(const Ctx& ctx, Request& request,
                                                           std::index_sequence<I...>) const {
    const ReadScope scope{ctx.shell(), &request.call.window};
    std::tuple<std::optional<T>...> values;
    // Left to right, stopping at the first argument that fails.
    bool read = ((std::get<I>(values) = read_param(request, this->name(), std::get<I>(params_), scope),
                  std::get<I>(values).has_value()) &&
                 ...);
    (void)scope;
    if (!read) return std::nullopt;
    return typename Command<Ctx>::Bound{
        [body = body_, ctx, values = std::move(values)]() mutable -> Reply {
          using R = std::invoke_result_t<F&, const Ctx&, T...>;
          if constexpr (std::is_void_v<R>) {
            body(std::as_const(ctx), std::move(*std::get<I>(values))...);
            return answer_null();
          } else {
            return to_reply(body(std::as_const(ctx), std::move(*std::get<I>(values))...));
          }
        },
        this->bind_fallback(ctx)};
  }

  template <class R>
  static Reply to_reply(R&& result) {
    using V = std::decay_t<R>;
    if constexpr (std::is_same_v<V, Reply>) {
      return std::forward<R>(result);
    } else if constexpr (requires { typename V::error_type; }) {
      return reply_of(result);
    } else {
      return answer(result);
    }
  }

  F body_;
  std::tuple<Param<T>...> params_;
};

template <class Ctx>
using Table = std::vector<std::unique_ptr<Command<Ctx>>>;

// Adds a command to a table and answers it, so a row can be given its
// abnormal-end outcome.
template <class Ctx, class F, class... T>
Command<Ctx>& add(Table<Ctx>& table, std::string_view name, std::string_view unit, Run run, F body,
                 Param<T>... params) {
  table.push_back(std::make_unique<Row<Ctx, F, T...>>(name, unit, run, std::move(body), params...));
  return *table.back();
}

// Answers on the calling thread (main), or moves the request into a runtime
// task (task, pool). The task reads the arguments when it first runs; a pool
// command then hands its bound body to the blocking pool, which answers.
// Nothing here throws into the caller.
void start_on_runtime(const CommandInfo& command, platform::Runtime& runtime, bool blocking,
                      std::shared_ptr<Request> request,
                      platform::UniqueFunction<std::optional<BoundCall>(Request&)> prepare);

template <class Ctx>
void start(const Command<Ctx>& command, const Ctx& ctx, Request&& request, platform::Runtime& runtime) {
  if (command.run() == Run::main) {
    std::optional<typename Command<Ctx>::Bound> bound;
    try {
      bound = command.prepare(ctx, request);
    } catch (...) {
      request.responder.reject(json::Value(not_started_sentence(command.name())));
      return;
    }
    if (bound) command.finish(request.responder, *bound);
    return;
  }
  auto held = std::make_shared<Request>(std::move(request));
  start_on_runtime(command, runtime, command.run() == Run::pool, std::move(held),
                   [&command, ctx](Request& r) { return command.prepare(ctx, r); });
}

}  // namespace recorder::dispatch
