#include "recorder/program/command.hpp"

#include "platform/threads.hpp"

namespace recorder::dispatch {

std::string_view name_of(Run run) {
  switch (run) {
    case Run::main:
      return "main";
    case Run::task:
      return "task";
    case Run::pool:
      break;
  }
  return "pool";
}

namespace {

// The writer's message without the library's bracketed code in front.
std::string writer_failure(const std::exception& failure) {
  std::string_view what = failure.what();
  if (!what.empty() && what.front() == '[') {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// Writing strictly finds what the page could not read: text that is not UTF-8.
template <class Tree>
std::optional<std::string> unwritable(const Tree& value) {
  try {
    (void)value.dump(-1, ' ', false, json::Value::error_handler_t::strict);
    return std::nullopt;
  } catch (const std::exception& failure) {
    return writer_failure(failure);
  }
}

}  // namespace

void send(platform::shell::Responder& responder, Reply reply) {
  if (auto* ordered = std::get_if<json::Ordered>(&reply.body)) {
    if (auto failure = unwritable(*ordered)) {
      responder.reject(json::Value(std::move(*failure)));
      return;
    }
    if (!reply.ok) {
      responder.reject_record(std::move(*ordered));
      return;
    }
  }
  if (auto* value = std::get_if<json::Value>(&reply.body)) {
    if (auto failure = unwritable(*value)) {
      responder.reject(json::Value(std::move(*failure)));
      return;
    }
    if (!reply.ok) {
      responder.reject(std::move(*value));
      return;
    }
  } else if (!reply.ok) {
    // Refusals are JSON; raw bytes are only ever an answer.
    responder.reject(json::Value("a refusal was not written as JSON"));
    return;
  }
  responder.resolve(std::move(reply.body));
}

std::string bad_argument(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string json_payload_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a bytes payload for key " + std::string(key) +
         " but the IPC call used a JSON value";
}

Located locate(const platform::shell::Invoke& call, std::string_view command, std::string_view key) {
  const auto* payload = std::get_if<json::Value>(&call.payload);
  if (!payload) return Located{nullptr, bytes_payload_reason(command, key)};
  if (!payload->is_object()) return Located{};
  auto it = payload->find(key);
  if (it == payload->end()) return Located{};
  return Located{&*it, std::nullopt};
}

std::string unwired_sentence(std::string_view command) {
  return "the command " + std::string(command) + " has no body in this build yet";
}

std::string not_started_sentence(std::string_view command) {
  return "the command " + std::string(command) + " could not be started";
}

std::string failed_sentence(std::string_view command, std::string_view failure) {
  return "the command " + std::string(command) + " did not finish: " + std::string(failure);
}

Reply CommandInfo::failed(BoundCall& call, const std::string& failure) const {
  if (call.fallback) {
    try {
      return call.fallback(failure);
    } catch (const Unwired&) {
      return Reply{false, json::Value(unwired_sentence(name()))};
    } catch (...) {
      // A fallback that fails as well leaves the first failure to tell.
      return Reply{false, json::Value(failure)};
    }
  }
  switch (on_throw_.how) {
    case OnThrow::How::text:
      break;
    case OnThrow::How::refuse:
      return Reply{false, on_throw_.body()};
    case OnThrow::How::answer:
      return Reply{true, on_throw_.body()};
  }
  return Reply{false, json::Value(failure)};
}

void CommandInfo::finish(platform::shell::Responder& responder, BoundCall& call) const {
  Reply reply;
  try {
    reply = call.body();
  } catch (const Unwired&) {
    reply = Reply{false, json::Value(unwired_sentence(name()))};
  } catch (...) {
    const std::string failure = platform::threads::describe_current_exception();
    // A body that throws was abandoned half-way: the program's own fault.
    platform::threads::report_crash(name(), failure);
    reply = failed(call, failure);
  }
  // What the call carried is let go before the page hears back.
  call = BoundCall{};
  send(responder, std::move(reply));
}

namespace {

// Hands a closure to the runtime. When the runtime will not take it the
// request is answered here with a sentence, never left waiting.
void spawn_or_refuse(platform::Runtime& runtime, bool blocking, const CommandInfo& command,
                     const std::shared_ptr<Request>& request, platform::Runtime::Body body) {
  try {
    auto on_failure = [&command, request](const std::string&) {
      request->responder.reject(json::Value(not_started_sentence(command.name())));
    };
    if (blocking) {
      runtime.spawn_blocking(std::move(body), std::move(on_failure));
    } else {
      runtime.spawn(std::move(body), std::move(on_failure));
    }
  } catch (...) {
    request->responder.reject(json::Value(not_started_sentence(command.name())));
  }
}

}  // namespace

void start_on_runtime(const CommandInfo& command, platform::Runtime& runtime, bool blocking,
                      std::shared_ptr<Request> request,
                      platform::UniqueFunction<std::optional<BoundCall>(Request&)> prepare) {
  auto task = [&command, &runtime, blocking, request, prepare = std::move(prepare)]() mutable {
    std::optional<BoundCall> bound;
    try {
      bound = prepare(*request);
    } catch (...) {
      request->responder.reject(json::Value(not_started_sentence(command.name())));
      return;
    }
    if (!bound) return;  // refused for its arguments
    if (!blocking) {
      command.finish(request->responder, *bound);
      return;
    }
    // The task does not sit waiting on a worker of its own pool: the
    // blocking pool answers the call itself once the body is done. When the
    // pool will not take the body, its fallback answers here instead.
    auto holder = std::make_shared<BoundCall>(std::move(*bound));
    auto refused = [&command, request, holder] {
      Reply reply = command.failed(*holder, not_started_sentence(command.name()));
      *holder = BoundCall{};
      send(request->responder, std::move(reply));
    };
    try {
      runtime.spawn_blocking([&command, request, holder] { command.finish(request->responder, *holder); },
                             [refused](const std::string&) mutable { refused(); });
    } catch (...) {
      refused();
    }
  };
  spawn_or_refuse(runtime, false, command, request, std::move(task));
}

}  // namespace recorder::dispatch
