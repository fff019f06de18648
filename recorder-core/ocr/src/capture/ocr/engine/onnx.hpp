#pragma once

// ONNX Runtime, loaded at run time from the program's own folder and called
// through the small C-API declaration in onnx_api.hpp.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "capture/ocr/engine/engine.hpp"

namespace recorder::capture::ocr {

// The folder of the running program; none when its path cannot be had.
std::optional<std::string> program_folder();

}  // namespace recorder::capture::ocr

namespace recorder::capture::ocr::engine {

class OnnxRuntime;

// The runtime from `libonnxruntime.so.1` beside the program, loaded once per
// process by its full path; none when the library is missing or too old.
std::shared_ptr<OnnxRuntime> onnx_runtime();

// How a session holds the working memory of its runs. The runtime's
// defaults keep every block a run used, in an arena that only grows, and
// plan one block per input shape seen.
struct ModelMemory {
  bool arena = true;
  bool patterns = true;
  // The arena's blocks no run holds go back after each run.
  bool shrink_after_run = false;
};

// A session built from model bytes (kept by the caller for the session's
// life) with `threads` intra-op threads. One session serves concurrent runs.
platform::Result<std::unique_ptr<ModelRun>> onnx_model(const std::shared_ptr<OnnxRuntime>& runtime,
                                                       std::span<const std::uint8_t> model, int threads,
                                                       ModelMemory memory = {});

}  // namespace recorder::capture::ocr::engine
