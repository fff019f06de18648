#pragma once

// The program's own crash-report client: the service's address (its DSN),
// the options the client starts with, the transport that posts envelopes,
// and the client that prepares events and captures panics.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.hpp"
#include "recorder/session/report/event.hpp"

namespace recorder::report {

// A project address of the service: https://KEY@host[:port]/[prefix/]PROJECT.
struct Dsn {
  std::string scheme;
  std::string public_key;  // 32 hexadecimal digits
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;  // up to the project id, ending in "/"
  std::string project_id;
  friend bool operator==(const Dsn&, const Dsn&) = default;
};

// The address when it has exactly that form; none for anything else (a
// password, another scheme, a key of another length, no numeric project).
std::optional<Dsn> parse_dsn(std::string_view text);

// What the client calls itself, in the auth header and in every event.
Sdk report_sdk();

// One event on its way: the service's envelope of a single event item.
struct Envelope {
  std::string event_id;
  json::Ordered event;
};
// Header line, item header, event: the body of a post. Fails (none) when
// the event cannot be written, e.g. a text that is not UTF-8.
std::optional<std::string> envelope_form(const Envelope& envelope, double sent_at);

class Transport {
 public:
  virtual ~Transport() = default;
  virtual void send(Envelope envelope) = 0;
  // Waits for the posts under way; true when none is left in time.
  virtual bool flush(std::chrono::nanoseconds timeout) = 0;
  virtual bool shutdown(std::chrono::nanoseconds timeout) = 0;
};

struct ReportClientOptions;
using TransportFactory = std::function<std::shared_ptr<Transport>(const ReportClientOptions&)>;

struct ReportClientOptions {
  std::optional<Dsn> dsn;
  std::string release;
  std::string environment;
  double sample_rate = 1.0;
  // The client keeps no trail of what led up to an event: it gathers no
  // breadcrumbs, and holds room for none.
  std::size_t max_breadcrumbs = 0;
  std::function<std::optional<ReportEvent>(const ReportEvent&)> before_send;
  // Plain message events carry no stack of the capturing thread: the
  // client has no way to attach one.
  // The machine's name is never read unless this is set.
  std::optional<std::string> server_name;
  TransportFactory transport;
  // Panics are captured as crash reports.
  bool default_integrations = true;
};

// How long a post may take, and how long a panicking thread waits for its
// report to leave.
struct ReportTimings {
  std::chrono::milliseconds post{10'000};
  std::chrono::milliseconds panic_flush{3'000};
};
ReportTimings report_timings();
void set_report_timings_for_tests(ReportTimings timings);

// The transport that posts each envelope on the runtime's blocking pool,
// while `reports_on` reads true at the moment of sending.
class ReportTransport final : public Transport {
 public:
  // Without a DSN, or without an HTTP client, every envelope is discarded.
  ReportTransport(const ReportClientOptions& options, const std::atomic<bool>& reports_on);

  const std::string& envelope_url() const { return envelope_url_; }
  const std::string& auth_header() const { return auth_header_; }
  bool has_http_client() const { return http_.has_value(); }
  std::uint64_t pending_posts() const;

  void send(Envelope envelope) override;
  bool flush(std::chrono::nanoseconds timeout) override;
  bool shutdown(std::chrono::nanoseconds timeout) override { return flush(timeout); }

 private:
  struct Pending {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t count = 0;
  };
  const std::atomic<bool>& reports_on_;
  std::string envelope_url_;
  std::string auth_header_;
  std::optional<platform::http::Client> http_;
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

// Where envelopes of the project go.
std::string envelope_url(const Dsn& dsn);
// The "X-Sentry-Auth" value for a transport made at `made_at` (seconds
// since 1970).
std::string auth_header(const Dsn& dsn, double made_at);

class ReportClient {
 public:
  // Makes the transport through the options' factory.
  explicit ReportClient(ReportClientOptions options);

  const ReportClientOptions& options() const { return options_; }
  Transport& transport() { return *transport_; }
  // Holds a DSN and a transport.
  bool can_send() const { return options_.dsn.has_value() && transport_ != nullptr; }

  // Prepares the event (id, time, platform, release, environment, client),
  // passes it through the before-send hook and hands what is left to the
  // transport.
  void capture_event(ReportEvent event);
  // One exception of type "panic" with these frames (outermost first), then
  // a wait of at most the panic flush for it to leave.
  void capture_panic(std::vector<capture::CrashStackFrame> frames);

 private:
  ReportClientOptions options_;
  std::shared_ptr<Transport> transport_;
};

// 32 lower-case hexadecimal digits from the system's random source.
std::string new_event_id();
double seconds_now();

}  // namespace recorder::report
