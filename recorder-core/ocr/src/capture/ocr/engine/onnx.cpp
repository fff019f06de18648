#include "capture/ocr/engine/onnx.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <system_error>
#include <vector>

#include "capture/ocr/engine/onnx_api.hpp"
#include "capture/ocr/gpu/gpu.hpp"
#include "platform/system/system.hpp"
#include "recorder/ocr/capture/ocr/runtime_telemetry.hpp"

namespace recorder::capture::ocr {

namespace {

constexpr const char* kTelemetryVariable = "ORT_DISABLE_TELEMETRY";

// Before `main`, while the process has one thread, in every program that can
// load the runtime (it links this file); the program's start calls it again
// first thing, for its own order to hold on its own.
[[maybe_unused]] const bool silenced_at_load = (silence_runtime_telemetry(), true);

}  // namespace

void silence_runtime_telemetry() { ::setenv(kTelemetryVariable, "1", 1); }

bool runtime_telemetry_silenced() {
  const char* value = std::getenv(kTelemetryVariable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

std::optional<std::string> program_folder() {
  std::optional<std::string> path = platform::system::installed() ? platform::system::get().program_path()
                                                                  : platform::system::LinuxSystem{}.program_path();
  if (!path) return std::nullopt;
  auto parent = std::filesystem::path(*path).parent_path();
  if (parent.empty()) return std::nullopt;
  return parent.string();
}

}  // namespace recorder::capture::ocr

namespace recorder::capture::ocr::engine {

class OnnxRuntime {
 public:
  const ort::Api* api = nullptr;
  ort::Env* env = nullptr;
  ort::MemoryInfo* cpu = nullptr;

  // The failure as a sentence, the status released.
  std::optional<std::string> failed(ort::Status* status) const {
    if (status == nullptr) return std::nullopt;
    std::string message = api->GetErrorMessage(status);
    api->ReleaseStatus(status);
    return message.empty() ? std::string("ONNX Runtime failed") : message;
  }
};

namespace {

std::shared_ptr<OnnxRuntime> load_runtime() {
  // The environment may not be written here: other threads run by now. A
  // process that dropped the setting gets no runtime rather than a talking one.
  if (!runtime_telemetry_silenced()) return nullptr;
  auto folder = program_folder();
  if (!folder) return nullptr;
  const std::string path = (std::filesystem::path(*folder) / gpu::kRuntimeLibrary).string();
  // By its full path only: a library of that name elsewhere on the system
  // is never picked up.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  auto base = reinterpret_cast<ort::GetApiBase>(dlsym(library, ort::kGetApiBaseSymbol));
  if (base == nullptr || base() == nullptr) return nullptr;
  auto runtime = std::make_shared<OnnxRuntime>();
  runtime->api = base()->GetApi(ort::kOrtApiVersion);
  if (runtime->api == nullptr) return nullptr;
  if (runtime->failed(runtime->api->CreateEnv(ort::kLogError, "vorsel", &runtime->env))) return nullptr;
  // Off already through the environment; asked again in case a later
  // version reads only this.
  (void)runtime->failed(runtime->api->DisableTelemetryEvents(runtime->env));
  if (runtime->failed(runtime->api->CreateCpuMemoryInfo(ort::kArenaAllocator, ort::kMemTypeDefault, &runtime->cpu))) {
    return nullptr;
  }
  // The library, its environment and the memory description live for the
  // rest of the process.
  return runtime;
}

class OnnxModel final : public ModelRun {
 public:
  OnnxModel(std::shared_ptr<OnnxRuntime> runtime, ort::Session* session, ort::RunOptions* run_options,
            ort::RunOptions* releasing, std::string input, std::string output)
      : runtime_(std::move(runtime)),
        session_(session),
        run_options_(run_options),
        releasing_(releasing),
        input_(std::move(input)),
        output_(std::move(output)) {}
  ~OnnxModel() override {
    if (run_options_ != nullptr) runtime_->api->ReleaseRunOptions(run_options_);
    if (releasing_ != nullptr) runtime_->api->ReleaseRunOptions(releasing_);
    runtime_->api->ReleaseSession(session_);
  }

  platform::Result<Tensor> run(std::span<const std::int64_t> shape, std::span<const float> input) const override {
    return run_with(run_options_, shape, input);
  }

  void release_working_memory(std::span<const std::int64_t> smallest) const override {
    if (releasing_ == nullptr) return;  // no arena, or one shrunk after every run
    std::size_t count = 1;
    for (const std::int64_t side : smallest) count *= static_cast<std::size_t>(std::max<std::int64_t>(side, 0));
    (void)run_with(releasing_, smallest, std::vector<float>(count, 0.0f));
  }

 private:
  platform::Result<Tensor> run_with(const ort::RunOptions* options, std::span<const std::int64_t> shape,
                                    std::span<const float> input) const {
    const ort::Api& api = *runtime_->api;
    ort::Value* in = nullptr;
    if (auto error = runtime_->failed(api.CreateTensorWithDataAsOrtValue(
            runtime_->cpu, const_cast<float*>(input.data()), input.size_bytes(), shape.data(), shape.size(),
            ort::kElementFloat, &in))) {
      return platform::Error{*error};
    }
    const char* in_name = input_.c_str();
    const char* out_name = output_.c_str();
    ort::Value* out = nullptr;
    auto ran = runtime_->failed(api.Run(session_, options, &in_name, &in, 1, &out_name, 1, &out));
    api.ReleaseValue(in);
    if (ran) return platform::Error{*ran};
    auto result = read_output(out);
    api.ReleaseValue(out);
    return result;
  }

  platform::Result<Tensor> read_output(ort::Value* out) const {
    const ort::Api& api = *runtime_->api;
    int tensor = 0;
    if (out == nullptr || runtime_->failed(api.IsTensor(out, &tensor)) || tensor == 0) {
      return platform::Error{"the model's output is no tensor"};
    }
    ort::TensorTypeAndShapeInfo* info = nullptr;
    if (runtime_->failed(api.GetTensorTypeAndShape(out, &info))) return platform::Error{"the output has no shape"};
    ort::ElementType type{};
    std::size_t rank = 0;
    std::size_t count = 0;
    Tensor tensor_out;
    bool ok = !runtime_->failed(api.GetTensorElementType(info, &type)) && type == ort::kElementFloat &&
              !runtime_->failed(api.GetDimensionsCount(info, &rank));
    if (ok) {
      tensor_out.shape.resize(rank);
      ok = !runtime_->failed(api.GetDimensions(info, tensor_out.shape.data(), rank)) &&
           !runtime_->failed(api.GetTensorShapeElementCount(info, &count));
    }
    api.ReleaseTensorTypeAndShapeInfo(info);
    if (!ok) return platform::Error{"the model's output is not a float tensor"};
    void* data = nullptr;
    if (runtime_->failed(api.GetTensorMutableData(out, &data))) return platform::Error{"the output cannot be read"};
    const float* floats = static_cast<const float*>(data);
    tensor_out.data.assign(floats, floats + count);
    return tensor_out;
  }

  std::shared_ptr<OnnxRuntime> runtime_;
  ort::Session* session_;
  ort::RunOptions* run_options_;  // read only by the runs, so shared by them
  ort::RunOptions* releasing_;    // the same, for a run that shrinks the arena after it
  std::string input_;
  std::string output_;
};

// The name of the first input or output, copied.
std::optional<std::string> io_name(const OnnxRuntime& runtime, ort::Session* session, bool input) {
  const ort::Api& api = *runtime.api;
  ort::Allocator* allocator = nullptr;
  if (runtime.failed(api.GetAllocatorWithDefaultOptions(&allocator))) return std::nullopt;
  char* name = nullptr;
  auto status = input ? api.SessionGetInputName(session, 0, allocator, &name)
                      : api.SessionGetOutputName(session, 0, allocator, &name);
  if (runtime.failed(status) || name == nullptr) return std::nullopt;
  std::string copy = name;
  (void)runtime.failed(api.AllocatorFree(allocator, name));
  return copy;
}

// Run options that give the CPU arena's idle blocks back at each run's end;
// none when they cannot be made.
ort::RunOptions* shrinking_run_options(const OnnxRuntime& runtime) {
  const ort::Api& api = *runtime.api;
  ort::RunOptions* options = nullptr;
  if (runtime.failed(api.CreateRunOptions(&options))) return nullptr;
  if (runtime.failed(api.AddRunConfigEntry(options, "memory.enable_memory_arena_shrinkage", "cpu:0"))) {
    api.ReleaseRunOptions(options);
    return nullptr;
  }
  return options;
}

}  // namespace

std::shared_ptr<OnnxRuntime> onnx_runtime() {
  static std::shared_ptr<OnnxRuntime> runtime = load_runtime();
  return runtime;
}

platform::Result<std::unique_ptr<ModelRun>> onnx_model(const std::shared_ptr<OnnxRuntime>& runtime,
                                                       std::span<const std::uint8_t> model, int threads,
                                                       ModelMemory memory) {
  if (!runtime) return platform::Error{"ONNX Runtime is not loaded"};
  const ort::Api& api = *runtime->api;
  ort::SessionOptions* options = nullptr;
  if (auto error = runtime->failed(api.CreateSessionOptions(&options))) return platform::Error{*error};
  std::optional<std::string> error = runtime->failed(api.SetIntraOpNumThreads(options, threads));
  if (!error) error = runtime->failed(api.SetInterOpNumThreads(options, 1));
  if (!error) error = runtime->failed(api.SetSessionExecutionMode(options, ort::kSequential));
  if (!error && !memory.arena) error = runtime->failed(api.DisableCpuMemArena(options));
  if (!error && !memory.patterns) error = runtime->failed(api.DisableMemPattern(options));
  ort::Session* session = nullptr;
  if (!error) {
    error = runtime->failed(api.CreateSessionFromArray(runtime->env, model.data(), model.size(), options, &session));
  }
  api.ReleaseSessionOptions(options);
  if (error) return platform::Error{*error};
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  auto input = io_name(*runtime, session, true);
  auto output = io_name(*runtime, session, false);
  if (runtime->failed(api.SessionGetInputCount(session, &inputs)) ||
      runtime->failed(api.SessionGetOutputCount(session, &outputs)) || inputs != 1 || outputs != 1 || !input ||
      !output) {
    api.ReleaseSession(session);
    return platform::Error{"the model does not have one input and one output"};
  }
  ort::RunOptions* run_options = nullptr;
  ort::RunOptions* releasing = nullptr;
  if (memory.arena) {
    releasing = shrinking_run_options(*runtime);
    if (releasing == nullptr) {
      api.ReleaseSession(session);
      return platform::Error{"the runs' options could not be made"};
    }
    if (memory.shrink_after_run) std::swap(run_options, releasing);  // every run already shrinks
  }
  return std::unique_ptr<ModelRun>(
      std::make_unique<OnnxModel>(runtime, session, run_options, releasing, *input, *output));
}

}  // namespace recorder::capture::ocr::engine
