#pragma once

// The GPU back end of recognition, built only through this interface: the
// probe that looks for the GPU libraries and a hardware adapter, the three
// model sessions and one model run. On Linux no GPU provider library exists,
// so the probe finds none and recognition stays on the CPU.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace recorder::capture::ocr::gpu {

struct Tensor {
  std::vector<std::int64_t> shape;
  std::vector<float> data;
};

// One model session on the adapter.
class Session {
 public:
  virtual ~Session() = default;
  virtual platform::Result<Tensor> run(std::span<const std::int64_t> shape, std::span<const float> input) = 0;
};

struct LockedSession {
  std::unique_ptr<Session> session;
  std::unique_ptr<std::mutex> lock = std::make_unique<std::mutex>();
};

struct GpuSessions {
  LockedSession detector;
  LockedSession latin;
  LockedSession cyrillic;
};

// Checks the input against its shape, runs the session under its lock and
// checks that the output's dimensions are not negative.
platform::Result<Tensor> run_ocr_model_on_gpu(LockedSession& session, std::span<const std::int64_t> shape,
                                              std::span<const float> input);

struct Adapter {
  bool software = false;
};

// What the probe asks of the system.
class ProbeHost {
 public:
  virtual ~ProbeHost() = default;
  virtual std::optional<std::string> program_folder() const = 0;
  virtual bool is_file(const std::string& path) const = 0;
  // The adapter at an index, none past the last one.
  virtual std::optional<Adapter> adapter(std::uint32_t index) const = 0;
  virtual bool load_library(const std::string& path) = 0;
  virtual bool start_runtime(const std::string& path) = 0;
  virtual platform::Result<std::unique_ptr<Session>> new_gpu_session(std::uint32_t device,
                                                                     std::span<const std::uint8_t> model) = 0;
};

// The two libraries that must lie in the program's folder.
inline constexpr const char* kRuntimeLibrary = "libonnxruntime.so.1";
inline constexpr const char* kProviderLibrary = "libonnxruntime_providers_gpu.so";
inline constexpr std::uint32_t kAdapterLimit = 16;

std::optional<GpuSessions> probe_gpu_ocr(ProbeHost& host, std::span<const std::uint8_t> detector,
                                         std::span<const std::uint8_t> latin, std::span<const std::uint8_t> cyrillic);

// This system's host: the program's folder is real, there is no adapter
// list and no provider library.
std::unique_ptr<ProbeHost> system_probe_host();

}  // namespace recorder::capture::ocr::gpu
