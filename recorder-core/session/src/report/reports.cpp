#include "recorder/session/report/reports.hpp"

#include <atomic>
#include <exception>
#include <mutex>

#include "platform/threads.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/session/report/panic.hpp"
#include "recorder/settings/store.hpp"

#ifndef VORSEL_CRASH_REPORT_DSN
#define VORSEL_CRASH_REPORT_DSN ""
#endif

namespace recorder::report {

namespace {

std::atomic<bool> report_switch{false};

std::once_flag client_once;
std::atomic<ReportClient*> client_slot{nullptr};

std::mutex dsn_mutex;
std::optional<std::string> test_dsn;

std::string trimmed(std::string_view text) {
  constexpr std::string_view kWhite = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhite);
  return std::string(text.substr(first, last - first + 1));
}

[[noreturn]] void report_and_abort() {
  static std::atomic<bool> once{false};
  if (!once.exchange(true)) {
    // An exception that ends the program has its throw's frames noted (a
    // function that promised not to throw has been unwound to by now);
    // without one the stack of the call is still whole here.
    try {
      if (auto* client = report_client()) {
        client->capture_panic(symbolised_frames(std::current_exception() ? throw_site_addresses() : addresses_here()));
      }
    } catch (...) {
    }
  }
  std::abort();
}

void install_panic_capture() {
  platform::threads::set_crash_reporter([](std::string_view, std::string_view) { report_panic(); });
  std::set_terminate(report_and_abort);
}

// Steps 3 to 5 of a start: the address, then the client once.
bool start_client() {
  const std::string text = crash_report_dsn();
  if (text.empty()) return false;
  auto dsn = parse_dsn(text);
  if (!dsn) return false;
  // A start that throws leaves the slot empty, and a later call tries again.
  std::call_once(client_once, [&] {
    auto client = std::make_unique<ReportClient>(report_client_options(std::move(*dsn)));
    install_panic_capture();
    client_slot.store(client.release());
  });
  auto* client = client_slot.load();
  return client && client->can_send();
}

}  // namespace

std::string crash_report_dsn() {
  std::lock_guard lock(dsn_mutex);
  return trimmed(test_dsn ? *test_dsn : std::string_view(VORSEL_CRASH_REPORT_DSN));
}

void set_dsn_for_tests(std::string dsn) {
  std::lock_guard lock(dsn_mutex);
  test_dsn = std::move(dsn);
}

std::shared_ptr<Transport> new_report_transport(const ReportClientOptions& options) {
  return std::make_shared<ReportTransport>(options, report_switch);
}

ReportClientOptions report_client_options(Dsn dsn) {
  ReportClientOptions options;
  options.dsn = std::move(dsn);
  options.release = words::product_name().release;
  options.environment = "production";
  options.sample_rate = 1.0;
  options.max_breadcrumbs = 0;
  options.before_send = filter_report_event;
  options.server_name = std::nullopt;
  options.transport = new_report_transport;
  options.default_integrations = true;
  return options;
}

bool start_crash_reports(bool on) {
  (void)report_switch.exchange(on);
  if (!on) return false;
  return start_client();
}

void apply_crash_reports(bool on) {
  (void)report_switch.exchange(on);
  if (on) (void)start_client();
}

dispatch::Outcome<dispatch::Nothing, dispatch::Failed> set_crash_reports(std::string_view identifier, bool on) {
  auto stored = settings::set_reports_off_preference(identifier, on);
  if (!stored.ok()) return settings::failed_write(stored.error());
  apply_crash_reports(!stored->reportsOff);
  return dispatch::Nothing{};
}

bool reports_on() { return report_switch.load(); }

ReportClient* report_client() { return client_slot.load(); }

void capture_report_event(std::string_view name, const json::Ordered& fields) {
  if (!report_switch.load()) return;
  auto* client = report_client();
  if (!client) return;
  ReportEvent event;
  event.level = "info";
  event.message = std::string(name);
  event.extra = fields.is_object() ? fields : json::Ordered::object();
  client->capture_event(std::move(event));
}

void report_panic() {
  try {
    auto* client = report_client();
    if (!client) return;
    client->capture_panic(symbolised_frames(throw_site_addresses()));
  } catch (...) {
    // A report that fails is no reason to fail again.
  }
}

}  // namespace recorder::report
