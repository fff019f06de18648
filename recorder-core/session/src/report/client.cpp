#include "recorder/session/report/client.hpp"

#include <sys/random.h>

#include <cstdio>
#include <ctime>
#include <random>

#include "platform/runtime.hpp"
#include "recorder/records/words/words.hpp"

namespace recorder::report {

namespace {

constexpr std::string_view kClientName = "quellmark-vorsel.report";

std::mutex timings_mutex;
ReportTimings timings;

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool decimal(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
bool host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

std::string seconds_text(double seconds) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

// RFC 3339 in UTC with milliseconds.
std::string utc_time_text(double seconds) {
  const auto whole = static_cast<std::time_t>(seconds);
  const int millis = static_cast<int>((seconds - static_cast<double>(whole)) * 1000.0);
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
  return text;
}

}  // namespace

std::optional<Dsn> parse_dsn(std::string_view text) {
  Dsn dsn;
  constexpr std::string_view kScheme = "https://";
  if (!text.starts_with(kScheme)) return std::nullopt;
  dsn.scheme = "https";
  text.remove_prefix(kScheme.size());
  const auto at = text.find('@');
  const auto slash = text.find('/');
  if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) return std::nullopt;
  const std::string_view key = text.substr(0, at);
  if (key.size() != 32) return std::nullopt;
  for (char c : key) {
    if (!hex_digit(c)) return std::nullopt;
  }
  dsn.public_key = std::string(key);
  std::string_view authority = text.substr(at + 1, slash - at - 1);
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (!decimal(port) || port.size() > 5) return std::nullopt;
    const unsigned long number = std::stoul(std::string(port));
    if (number == 0 || number > 65535) return std::nullopt;
    dsn.port = static_cast<std::uint16_t>(number);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return std::nullopt;
  for (char c : authority) {
    if (!host_character(c)) return std::nullopt;
  }
  dsn.host = std::string(authority);
  const std::string_view path = text.substr(slash);
  const auto last = path.rfind('/');
  const std::string_view project = path.substr(last + 1);
  if (!decimal(project)) return std::nullopt;
  dsn.path = std::string(path.substr(0, last + 1));
  if (dsn.path.find("//") != std::string::npos) return std::nullopt;
  dsn.project_id = std::string(project);
  return dsn;
}

Sdk report_sdk() { return Sdk{std::string(kClientName), words::product_name().version}; }

std::optional<std::string> envelope_form(const Envelope& envelope, double sent_at) {
  try {
    const std::string event = envelope.event.dump();
    json::Ordered head = {{"event_id", envelope.event_id}, {"sent_at", utc_time_text(sent_at)}};
    json::Ordered item = {{"type", "event"}, {"length", event.size()}};
    return head.dump() + "\n" + item.dump() + "\n" + event;
  } catch (const json::Ordered::exception&) {
    return std::nullopt;
  }
}

ReportTimings report_timings() {
  std::lock_guard lock(timings_mutex);
  return timings;
}
void set_report_timings_for_tests(ReportTimings given) {
  std::lock_guard lock(timings_mutex);
  timings = given;
}

std::string envelope_url(const Dsn& dsn) {
  std::string url = dsn.scheme + "://" + dsn.host;
  const std::uint16_t standard = dsn.scheme == "https" ? 443 : 80;
  if (dsn.port && *dsn.port != standard) url += ":" + std::to_string(*dsn.port);
  return url + dsn.path + "api/" + dsn.project_id + "/envelope/";
}

std::string auth_header(const Dsn& dsn, double made_at) {
  const Sdk sdk = report_sdk();
  return "Sentry sentry_key=" + dsn.public_key + ", sentry_version=7, sentry_timestamp=" + seconds_text(made_at) +
         ", sentry_client=" + sdk.name + "/" + sdk.version;
}

ReportTransport::ReportTransport(const ReportClientOptions& options, const std::atomic<bool>& reports_on)
    : reports_on_(reports_on) {
  if (!options.dsn) return;
  envelope_url_ = report::envelope_url(*options.dsn);
  auth_header_ = report::auth_header(*options.dsn, seconds_now());
  platform::http::Options http;
  http.total_timeout = report_timings().post;
  if (auto client = platform::http::Client::make(http)) http_ = *client;
}

std::uint64_t ReportTransport::pending_posts() const {
  std::lock_guard lock(pending_->mutex);
  return pending_->count;
}

void ReportTransport::send(Envelope envelope) {
  // Read at every send: a report captured before the switch went off never
  // leaves.
  if (!reports_on_.load()) return;
  if (!http_) return;
  auto body = envelope_form(envelope, seconds_now());
  if (!body) return;
  platform::http::Request request;
  request.url = envelope_url_;
  request.post = true;
  request.headers = {{"X-Sentry-Auth", auth_header_}, {"Content-Type", "application/x-sentry-envelope"}};
  request.body = std::move(*body);
  {
    std::lock_guard lock(pending_->mutex);
    ++pending_->count;
  }
  auto done = [pending = pending_] {
    {
      std::lock_guard lock(pending->mutex);
      if (pending->count > 0) --pending->count;
    }
    pending->changed.notify_all();
  };
  try {
    platform::process_runtime().spawn_blocking(
        [client = *http_, request = std::move(request), done]() {
          // Whatever comes back, or does not, is let go: no retry, no log.
          try {
            (void)client.send(request);
          } catch (...) {
          }
          done();
        },
        [done](const std::string&) { done(); });
  } catch (...) {
    done();
  }
}

bool ReportTransport::flush(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(pending_->mutex);
  return pending_->changed.wait_for(lock, timeout, [&] { return pending_->count == 0; });
}

ReportClient::ReportClient(ReportClientOptions options) : options_(std::move(options)) {
  if (options_.transport) transport_ = options_.transport(options_);
}

void ReportClient::capture_event(ReportEvent event) {
  if (!transport_) return;
  if (options_.sample_rate < 1.0) {
    thread_local std::mt19937_64 draw{std::random_device{}()};
    if (std::uniform_real_distribution<double>(0.0, 1.0)(draw) >= options_.sample_rate) return;
  }
  event.event_id = new_event_id();
  event.timestamp = seconds_now();
  event.platform = "native";
  event.release = options_.release;
  event.environment = options_.environment;
  event.sdk = report_sdk();
  if (options_.server_name) event.other["server_name"] = *options_.server_name;
  std::optional<ReportEvent> kept = options_.before_send ? options_.before_send(event) : std::optional(event);
  if (!kept) return;
  transport_->send(Envelope{kept->event_id, event_json(*kept)});
}

void ReportClient::capture_panic(std::vector<capture::CrashStackFrame> frames) {
  if (!options_.default_integrations) return;
  ReportEvent event;
  event.level = "fatal";
  capture::CrashException panic;
  panic.type = "panic";
  panic.mechanism = capture::CrashMechanism{"panic", false};
  panic.stacktrace = capture::CrashStackTrace{std::move(frames), std::nullopt, {}};
  event.exceptions.push_back(std::move(panic));
  capture_event(std::move(event));
  if (transport_) (void)transport_->flush(report_timings().panic_flush);
}

std::string new_event_id() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

double seconds_now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace recorder::report
