// Addresses and records of service discovery, and the scripted discovery
// of the memory system.

#include "platform/system/discovery.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "platform/clock.hpp"
#include "platform/system/system.hpp"

namespace platform::system {

IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress out;
  out.bytes[0] = a;
  out.bytes[1] = b;
  out.bytes[2] = c;
  out.bytes[3] = d;
  return out;
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  const std::string copy(text);
  IpAddress out;
  if (inet_pton(AF_INET, copy.c_str(), out.bytes.data()) == 1) return out;
  out.family = IpFamily::v6;
  if (inet_pton(AF_INET6, copy.c_str(), out.bytes.data()) == 1) return out;
  return std::nullopt;
}

std::string ip_address_text(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const int family = address.family == IpFamily::v4 ? AF_INET : AF_INET6;
  if (!inet_ntop(family, address.bytes.data(), text, sizeof text)) return {};
  return text;
}

DnsRecord ptr_record(std::string service_type, std::string instance, std::uint32_t ttl) {
  DnsRecord r;
  r.owner = std::move(service_type);
  r.type = kDnsPtr;
  r.ttl = ttl;
  r.target = std::move(instance);
  return r;
}

DnsRecord srv_record(std::string instance, std::optional<std::string> host, std::uint16_t port) {
  DnsRecord r;
  r.owner = std::move(instance);
  r.type = kDnsSrv;
  r.ttl = 120;
  r.target = std::move(host);
  r.port = port;
  return r;
}

DnsRecord txt_record(std::string instance, std::vector<std::string> strings) {
  DnsRecord r;
  r.owner = std::move(instance);
  r.type = kDnsTxt;
  r.ttl = 4500;
  r.strings = std::move(strings);
  return r;
}

DnsRecord address_record(std::string host, const IpAddress& address) {
  DnsRecord r;
  r.owner = std::move(host);
  r.type = address.family == IpFamily::v4 ? kDnsA : kDnsAaaa;
  r.ttl = 120;
  r.address = address;
  return r;
}

// ---------------------------------------------------------------------------
// The scripted discovery. Each browse that starts gets a thread that walks
// its timeline on the process clock: the batches at their times and the
// cancelled report at the time the script gives it. Batches due by then
// come before the report, as a real browse delivers what it heard before
// it hears the cancel.

struct ScriptedDiscovery::Run {
  std::mutex mutex;
  std::condition_variable wake;
  Browse script;
  std::chrono::steady_clock::time_point start;
  std::optional<std::chrono::steady_clock::time_point> cancelled_at;
  bool ended = false;
  // Held while the callback runs, so that ending the browse waits for it.
  std::mutex delivering;
  BrowseCallback callback;
};

namespace {

class ScriptedBrowse final : public ServiceBrowse {
 public:
  explicit ScriptedBrowse(std::shared_ptr<ScriptedDiscovery::Run> run) : run_(std::move(run)) {}
  ~ScriptedBrowse() override {
    {
      std::lock_guard lock(run_->mutex);
      run_->ended = true;
    }
    run_->wake.notify_all();
    std::lock_guard wait_for_callback(run_->delivering);
  }
  void cancel() override {
    {
      std::lock_guard lock(run_->mutex);
      if (!run_->cancelled_at) run_->cancelled_at = platform::clock().steady_now();
    }
    run_->wake.notify_all();
  }

 private:
  std::shared_ptr<ScriptedDiscovery::Run> run_;
};

void walk_scripted_timeline(const std::shared_ptr<ScriptedDiscovery::Run>& run) {
  using Kind = ScriptedDiscovery::CancelReport;
  std::size_t next = 0;
  bool reported = false;
  for (;;) {
    std::vector<DnsRecord> records;
    BrowseStatus status = BrowseStatus::records;
    {
      std::unique_lock lock(run->mutex);
      if (run->ended) return;
      const auto& script = run->script;
      std::optional<std::chrono::steady_clock::time_point> batch_due;
      if (next < script.batches.size()) batch_due = run->start + script.batches[next].after;
      std::optional<std::chrono::steady_clock::time_point> report_due;
      if (!reported && run->cancelled_at && script.cancel_report != Kind::never) {
        report_due = *run->cancelled_at + (script.cancel_report == Kind::late ? script.late_by
                                                                             : std::chrono::milliseconds(0));
      }
      if (!batch_due && !report_due) {
        // Nothing is left to come once the browse was cancelled.
        if (run->cancelled_at) return;
        run->wake.wait_for(lock, std::chrono::milliseconds(5));
        continue;
      }
      const bool batch_first = batch_due && (!report_due || *batch_due <= *report_due);
      const auto due = batch_first ? *batch_due : *report_due;
      if (platform::clock().steady_now() < due) {
        // The process clock may be a test's, which moves without waking
        // anyone: look again shortly.
        run->wake.wait_for(lock, std::chrono::milliseconds(2));
        continue;
      }
      if (batch_first) {
        records = script.batches[next++].records;
      } else {
        status = BrowseStatus::cancelled;
        reported = true;
      }
    }
    std::lock_guard delivering(run->delivering);
    {
      std::lock_guard lock(run->mutex);
      if (run->ended) return;
    }
    run->callback(status, std::move(records));
  }
}

}  // namespace

ScriptedDiscovery::ScriptedDiscovery() = default;

ScriptedDiscovery::~ScriptedDiscovery() {
  std::vector<std::shared_ptr<Run>> runs;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    runs.swap(runs_);
    threads.swap(threads_);
  }
  for (auto& run : runs) {
    {
      std::lock_guard lock(run->mutex);
      run->ended = true;
    }
    run->wake.notify_all();
  }
  for (auto& t : threads) t.join();
}

Result<std::unique_ptr<ServiceBrowse>> ScriptedDiscovery::browse_services(const std::string& type,
                                                                          BrowseCallback on_records) {
  std::lock_guard lock(mutex_);
  browsed_.push_back(type);
  if (!browse) return Error{"no service discovery is available on this computer"};
  auto run = std::make_shared<Run>();
  run->script = *browse;
  std::stable_sort(run->script.batches.begin(), run->script.batches.end(),
                   [](const Batch& a, const Batch& b) { return a.after < b.after; });
  run->start = platform::clock().steady_now();
  run->callback = std::move(on_records);
  runs_.push_back(run);
  threads_.emplace_back([run] { walk_scripted_timeline(run); });
  return std::unique_ptr<ServiceBrowse>(std::make_unique<ScriptedBrowse>(run));
}

Result<std::vector<IpAddress>> ScriptedDiscovery::query_host(const std::string& name, IpFamily family) {
  {
    std::lock_guard lock(mutex_);
    queried_.emplace_back(name, family);
  }
  if (host_query_time.count() > 0) platform::sleep_for(host_query_time);
  const auto it = hosts.find({name, family});
  if (it == hosts.end()) return Error{"the host " + name + " was not found"};
  return it->second;
}

std::vector<bool> ScriptedDiscovery::probe_tcp(const std::vector<IpAddress>& addresses, std::uint16_t port,
                                               std::chrono::milliseconds limit) {
  {
    std::lock_guard lock(mutex_);
    probes_.push_back(Probe{addresses, port, limit});
  }
  std::vector<bool> out;
  for (const auto& a : addresses) {
    out.push_back(std::find(listening.begin(), listening.end(), std::pair{a, port}) != listening.end());
  }
  return out;
}

std::vector<std::string> ScriptedDiscovery::browsed_types() const {
  std::lock_guard lock(mutex_);
  return browsed_;
}

std::vector<std::pair<std::string, IpFamily>> ScriptedDiscovery::host_queries() const {
  std::lock_guard lock(mutex_);
  return queried_;
}

std::vector<ScriptedDiscovery::Probe> ScriptedDiscovery::probes() const {
  std::lock_guard lock(mutex_);
  return probes_;
}

Result<std::unique_ptr<ServiceBrowse>> MemorySystem::browse_services(const std::string& type,
                                                                     BrowseCallback on_records) {
  return discovery.browse_services(type, std::move(on_records));
}

Result<std::vector<IpAddress>> MemorySystem::query_host(const std::string& name, IpFamily family) {
  return discovery.query_host(name, family);
}

Result<std::vector<Ipv4Network>> MemorySystem::ipv4_networks() const { return discovery.networks; }

std::optional<IpAddress> MemorySystem::default_route_ipv4() const { return discovery.default_route; }

std::vector<bool> MemorySystem::probe_tcp(const std::vector<IpAddress>& addresses, std::uint16_t port,
                                          std::chrono::milliseconds limit) {
  return discovery.probe_tcp(addresses, port, limit);
}

}  // namespace platform::system
