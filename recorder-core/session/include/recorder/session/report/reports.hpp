#pragma once

// The program's crash reports and usage counts: one switch the user's
// setting moves, one client started at most once per process, and the
// capture of panics (an exception that escapes to the top of a thread, a
// task or a command, and std::terminate). Fatal signals are not reported.

#include <string>
#include <string_view>

#include "json/value.hpp"
#include "recorder/program/outcome.hpp"
#include "recorder/session/report/client.hpp"

namespace recorder::report {

// The build's service address, trimmed; empty: this build sends nothing.
std::string crash_report_dsn();
// Tests: the address from now on, whatever the build says.
void set_dsn_for_tests(std::string dsn);

// The options the client starts with for this address.
ReportClientOptions report_client_options(Dsn dsn);
// The transport the client makes as it starts: it posts while the
// process's switch is on.
std::shared_ptr<Transport> new_report_transport(const ReportClientOptions& options);

// Sets the switch; when on, and the build names a usable address, starts
// the client unless it runs. Whether the client can send.
bool start_crash_reports(bool on);
// After the setting was stored: the switch follows it, and turning
// reports on starts a client that never ran.
void apply_crash_reports(bool on);
// The user's setting: writes it to the preferences of `identifier`, then
// the switch follows it. Failed when preferences.json cannot be written
// ("notWritten"); nothing changes then.
dispatch::Outcome<dispatch::Nothing, dispatch::Failed> set_crash_reports(std::string_view identifier, bool on);
bool reports_on();
// The started client; none before.
ReportClient* report_client();

// A usage event by its name with its counts; nothing is built while
// reports are off.
void capture_report_event(std::string_view name, const json::Ordered& fields);

// The panic being handled on this thread (inside a catch), with the frames
// of its throw; the thread waits at most the panic flush for it to leave.
void report_panic();

}  // namespace recorder::report
