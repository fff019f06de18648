#pragma once

// ONNX Runtime, as shipped for Linux, keeps a device id and an event store
// under the user's cache folder and sends its start-up event as its
// environment is made, unless the process environment holds
// ORT_DISABLE_TELEMETRY=1 when the library initialises. Switching its events
// off through its API comes after all of that, so the variable is the only
// switch that keeps the library silent.

namespace recorder::capture::ocr {

// Sets ORT_DISABLE_TELEMETRY=1 for the process, whatever it held before.
// It writes the environment, which no other thread may read at the same
// time: call it while the process has a single thread, before anything
// starts one. Every program linking the recogniser also gets it once before
// `main`, so tests and benchmarks load the runtime as silently as the
// program does.
void silence_runtime_telemetry();

// Whether the environment holds the setting; the runtime is never loaded
// without it.
bool runtime_telemetry_silenced();

}  // namespace recorder::capture::ocr
