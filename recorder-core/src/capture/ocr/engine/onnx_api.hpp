#pragma once

// The part of ONNX Runtime's C function table this program calls, written
// from the runtime's documented ABI. The table only ever grows at its end,
// so it is declared in order up to the last entry used; entries before that
// which are never called stand as untyped slots. `kOrtApiVersion` is the
// table version these declarations match: every entry here exists since
// the first one.

#include <cstddef>
#include <cstdint>

namespace recorder::capture::ocr::engine::ort {

inline constexpr std::uint32_t kOrtApiVersion = 1;

struct Status;
struct Env;
struct Session;
struct SessionOptions;
struct Value;
struct MemoryInfo;
struct RunOptions;
struct TensorTypeAndShapeInfo;
struct Allocator;

using Slot = void (*)();

enum LoggingLevel : int { kLogVerbose = 0, kLogInfo = 1, kLogWarning = 2, kLogError = 3, kLogFatal = 4 };
enum AllocatorType : int { kDeviceAllocator = 0, kArenaAllocator = 1 };
enum MemType : int { kMemTypeDefault = 0 };
enum ElementType : int { kElementFloat = 1 };
enum ExecutionMode : int { kSequential = 0 };

struct Api {
  Slot CreateStatus;                                                         // 0
  Slot GetErrorCode;                                                         // 1
  const char* (*GetErrorMessage)(const Status*);                             // 2
  Status* (*CreateEnv)(LoggingLevel, const char* log_id, Env** out);         // 3
  Slot CreateEnvWithCustomLogger;                                            // 4
  Slot EnableTelemetryEvents;                                                // 5
  Status* (*DisableTelemetryEvents)(const Env*);                             // 6
  Slot CreateSession;                                                        // 7
  Status* (*CreateSessionFromArray)(const Env*, const void* data, std::size_t length, const SessionOptions*,
                                    Session** out);                          // 8
  Status* (*Run)(Session*, const RunOptions*, const char* const* input_names, const Value* const* inputs,
                 std::size_t input_count, const char* const* output_names, std::size_t output_count,
                 Value** outputs);                                           // 9
  Status* (*CreateSessionOptions)(SessionOptions** out);                     // 10
  Slot SetOptimizedModelFilePath;                                            // 11
  Slot CloneSessionOptions;                                                  // 12
  Status* (*SetSessionExecutionMode)(SessionOptions*, ExecutionMode);        // 13
  Slot EnableProfiling;                                                      // 14
  Slot DisableProfiling;                                                     // 15
  Slot EnableMemPattern;                                                     // 16
  Status* (*DisableMemPattern)(SessionOptions*);                             // 17
  Slot EnableCpuMemArena;                                                    // 18
  Slot DisableCpuMemArena;                                                   // 19
  Slot SetSessionLogId;                                                      // 20
  Slot SetSessionLogVerbosityLevel;                                          // 21
  Slot SetSessionLogSeverityLevel;                                           // 22
  Slot SetSessionGraphOptimizationLevel;                                     // 23
  Status* (*SetIntraOpNumThreads)(SessionOptions*, int);                     // 24
  Status* (*SetInterOpNumThreads)(SessionOptions*, int);                     // 25
  Slot CreateCustomOpDomain;                                                 // 26
  Slot CustomOpDomain_Add;                                                   // 27
  Slot AddCustomOpDomain;                                                    // 28
  Slot RegisterCustomOpsLibrary;                                             // 29
  Status* (*SessionGetInputCount)(const Session*, std::size_t* out);         // 30
  Status* (*SessionGetOutputCount)(const Session*, std::size_t* out);        // 31
  Slot SessionGetOverridableInitializerCount;                                // 32
  Slot SessionGetInputTypeInfo;                                              // 33
  Slot SessionGetOutputTypeInfo;                                             // 34
  Slot SessionGetOverridableInitializerTypeInfo;                             // 35
  Status* (*SessionGetInputName)(const Session*, std::size_t index, Allocator*, char** out);   // 36
  Status* (*SessionGetOutputName)(const Session*, std::size_t index, Allocator*, char** out);  // 37
  Slot SessionGetOverridableInitializerName;                                 // 38
  Slot CreateRunOptions;                                                     // 39
  Slot RunOptionsSetRunLogVerbosityLevel;                                    // 40
  Slot RunOptionsSetRunLogSeverityLevel;                                     // 41
  Slot RunOptionsSetRunTag;                                                  // 42
  Slot RunOptionsGetRunLogVerbosityLevel;                                    // 43
  Slot RunOptionsGetRunLogSeverityLevel;                                     // 44
  Slot RunOptionsGetRunTag;                                                  // 45
  Slot RunOptionsSetTerminate;                                               // 46
  Slot RunOptionsUnsetTerminate;                                             // 47
  Slot CreateTensorAsOrtValue;                                               // 48
  Status* (*CreateTensorWithDataAsOrtValue)(const MemoryInfo*, void* data, std::size_t bytes,
                                            const std::int64_t* shape, std::size_t rank, ElementType,
                                            Value** out);                    // 49
  Status* (*IsTensor)(const Value*, int* out);                               // 50
  Status* (*GetTensorMutableData)(Value*, void** out);                       // 51
  Slot FillStringTensor;                                                     // 52
  Slot GetStringTensorDataLength;                                            // 53
  Slot GetStringTensorContent;                                               // 54
  Slot CastTypeInfoToTensorInfo;                                             // 55
  Slot GetOnnxTypeFromTypeInfo;                                              // 56
  Slot CreateTensorTypeAndShapeInfo;                                         // 57
  Slot SetTensorElementType;                                                 // 58
  Slot SetDimensions;                                                        // 59
  Status* (*GetTensorElementType)(const TensorTypeAndShapeInfo*, ElementType* out);           // 60
  Status* (*GetDimensionsCount)(const TensorTypeAndShapeInfo*, std::size_t* out);             // 61
  Status* (*GetDimensions)(const TensorTypeAndShapeInfo*, std::int64_t* out, std::size_t n);  // 62
  Slot GetSymbolicDimensions;                                                // 63
  Status* (*GetTensorShapeElementCount)(const TensorTypeAndShapeInfo*, std::size_t* out);     // 64
  Status* (*GetTensorTypeAndShape)(const Value*, TensorTypeAndShapeInfo** out);               // 65
  Slot GetTypeInfo;                                                          // 66
  Slot GetValueType;                                                         // 67
  Slot CreateMemoryInfo;                                                     // 68
  Status* (*CreateCpuMemoryInfo)(AllocatorType, MemType, MemoryInfo** out);  // 69
  Slot CompareMemoryInfo;                                                    // 70
  Slot MemoryInfoGetName;                                                    // 71
  Slot MemoryInfoGetId;                                                      // 72
  Slot MemoryInfoGetMemType;                                                 // 73
  Slot MemoryInfoGetType;                                                    // 74
  Slot AllocatorAlloc;                                                       // 75
  Status* (*AllocatorFree)(Allocator*, void*);                               // 76
  Slot AllocatorGetInfo;                                                     // 77
  Status* (*GetAllocatorWithDefaultOptions)(Allocator** out);                // 78
  Slot AddFreeDimensionOverride;                                             // 79
  Slot GetValue;                                                             // 80
  Slot GetValueCount;                                                        // 81
  Slot CreateValue;                                                          // 82
  Slot CreateOpaqueValue;                                                    // 83
  Slot GetOpaqueValue;                                                       // 84
  Slot KernelInfoGetAttribute_float;                                         // 85
  Slot KernelInfoGetAttribute_int64;                                         // 86
  Slot KernelInfoGetAttribute_string;                                        // 87
  Slot KernelContext_GetInputCount;                                          // 88
  Slot KernelContext_GetOutputCount;                                         // 89
  Slot KernelContext_GetInput;                                               // 90
  Slot KernelContext_GetOutput;                                              // 91
  void (*ReleaseEnv)(Env*);                                                  // 92
  void (*ReleaseStatus)(Status*);                                            // 93
  void (*ReleaseMemoryInfo)(MemoryInfo*);                                    // 94
  void (*ReleaseSession)(Session*);                                          // 95
  void (*ReleaseValue)(Value*);                                              // 96
  Slot ReleaseRunOptions;                                                    // 97
  Slot ReleaseTypeInfo;                                                      // 98
  void (*ReleaseTensorTypeAndShapeInfo)(TensorTypeAndShapeInfo*);            // 99
  void (*ReleaseSessionOptions)(SessionOptions*);                            // 100
};

struct ApiBase {
  const Api* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};

// The library's one exported entry point.
using GetApiBase = const ApiBase* (*)();
inline constexpr const char* kGetApiBaseSymbol = "OrtGetApiBase";

}  // namespace recorder::capture::ocr::engine::ort
