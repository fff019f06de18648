#include "capture/ocr/gpu/gpu.hpp"

#include <filesystem>
#include <numeric>

#include "capture/ocr/engine/onnx.hpp"

namespace recorder::capture::ocr::gpu {

platform::Result<Tensor> run_ocr_model_on_gpu(LockedSession& session, std::span<const std::int64_t> shape,
                                              std::span<const float> input) {
  std::int64_t count = 1;
  for (std::int64_t d : shape) {
    if (d < 0) return platform::Error{"a tensor dimension is negative"};
    count *= d;
  }
  if (static_cast<std::size_t>(count) != input.size()) {
    return platform::Error{"the input does not fill its shape"};
  }
  std::lock_guard lock(*session.lock);
  auto out = session.session->run(shape, input);
  if (!out) return out;
  for (std::int64_t d : out->shape) {
    if (d < 0) return platform::Error{"the output has a negative dimension"};
  }
  return out;
}

std::optional<GpuSessions> probe_gpu_ocr(ProbeHost& host, std::span<const std::uint8_t> detector,
                                         std::span<const std::uint8_t> latin, std::span<const std::uint8_t> cyrillic) {
  auto folder = host.program_folder();
  if (!folder || folder->empty()) return std::nullopt;
  const std::string runtime = (std::filesystem::path(*folder) / kRuntimeLibrary).string();
  const std::string provider = (std::filesystem::path(*folder) / kProviderLibrary).string();
  if (!host.is_file(runtime) || !host.is_file(provider)) return std::nullopt;

  std::optional<std::uint32_t> device;
  for (std::uint32_t i = 0; i < kAdapterLimit; ++i) {
    auto adapter = host.adapter(i);
    if (!adapter) return std::nullopt;
    if (adapter->software) continue;
    device = i;
    break;
  }
  if (!device) return std::nullopt;
  if (!host.load_library(provider)) return std::nullopt;
  if (!host.start_runtime(runtime)) return std::nullopt;

  GpuSessions sessions;
  for (auto [slot, model] : {std::pair{&sessions.detector, detector}, std::pair{&sessions.latin, latin},
                             std::pair{&sessions.cyrillic, cyrillic}}) {
    auto made = host.new_gpu_session(*device, model);
    if (!made) return std::nullopt;  // the ones made so far go with `sessions`
    slot->session = std::move(made).value();
  }
  return sessions;
}

namespace {

class SystemProbeHost final : public ProbeHost {
 public:
  std::optional<std::string> program_folder() const override {
    return ocr::program_folder();
  }
  bool is_file(const std::string& path) const override {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
  }
  // No adapter list on this system: the GPU back end has no provider here.
  std::optional<Adapter> adapter(std::uint32_t) const override { return std::nullopt; }
  bool load_library(const std::string&) override { return false; }
  bool start_runtime(const std::string&) override { return false; }
  platform::Result<std::unique_ptr<Session>> new_gpu_session(std::uint32_t, std::span<const std::uint8_t>) override {
    return platform::Error{"this system has no GPU provider"};
  }
};

}  // namespace

std::unique_ptr<ProbeHost> system_probe_host() { return std::make_unique<SystemProbeHost>(); }

}  // namespace recorder::capture::ocr::gpu
