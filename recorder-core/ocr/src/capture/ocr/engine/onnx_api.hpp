#pragma once

// The part of ONNX Runtime's C function table this program calls, written
// from the runtime's documented ABI. The table only ever grows at its end,
// so it is declared in order up to the last entry used; entries before that
// which are never called stand as untyped slots. `kOrtApiVersion` is the
// table version these declarations match: the run options' configuration
// entry, the last one used, came with version 8.

#include <cstddef>
#include <cstdint>

namespace recorder::capture::ocr::engine::ort {

inline constexpr std::uint32_t kOrtApiVersion = 8;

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
  Status* (*DisableCpuMemArena)(SessionOptions*);                            // 19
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
  Status* (*CreateRunOptions)(RunOptions** out);                             // 39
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
  void (*ReleaseRunOptions)(RunOptions*);                                    // 97
  Slot ReleaseTypeInfo;                                                      // 98
  void (*ReleaseTensorTypeAndShapeInfo)(TensorTypeAndShapeInfo*);            // 99
  void (*ReleaseSessionOptions)(SessionOptions*);                            // 100
  // Version 2 and after.
  Slot ReleaseCustomOpDomain;                                                // 101
  Slot GetDenotationFromTypeInfo;                                            // 102
  Slot CastTypeInfoToMapTypeInfo;                                            // 103
  Slot CastTypeInfoToSequenceTypeInfo;                                       // 104
  Slot GetMapKeyType;                                                        // 105
  Slot GetMapValueType;                                                      // 106
  Slot GetSequenceElementType;                                               // 107
  Slot ReleaseMapTypeInfo;                                                   // 108
  Slot ReleaseSequenceTypeInfo;                                              // 109
  Slot SessionEndProfiling;                                                  // 110
  Slot SessionGetModelMetadata;                                              // 111
  Slot ModelMetadataGetProducerName;                                         // 112
  Slot ModelMetadataGetGraphName;                                            // 113
  Slot ModelMetadataGetDomain;                                               // 114
  Slot ModelMetadataGetDescription;                                          // 115
  Slot ModelMetadataLookupCustomMetadataMap;                                 // 116
  Slot ModelMetadataGetVersion;                                              // 117
  Slot ReleaseModelMetadata;                                                 // 118
  Slot CreateEnvWithGlobalThreadPools;                                       // 119
  Slot DisablePerSessionThreads;                                             // 120
  Slot CreateThreadingOptions;                                               // 121
  Slot ReleaseThreadingOptions;                                              // 122
  Slot ModelMetadataGetCustomMetadataMapKeys;                                // 123
  Slot AddFreeDimensionOverrideByName;                                       // 124
  Slot GetAvailableProviders;                                                // 125
  Slot ReleaseAvailableProviders;                                            // 126
  Slot GetStringTensorElementLength;                                         // 127
  Slot GetStringTensorElement;                                               // 128
  Slot FillStringTensorElement;                                              // 129
  Status* (*AddSessionConfigEntry)(SessionOptions*, const char* key, const char* value);  // 130
  Slot CreateAllocator;                                                      // 131
  Slot ReleaseAllocator;                                                     // 132
  Slot RunWithBinding;                                                       // 133
  Slot CreateIoBinding;                                                      // 134
  Slot ReleaseIoBinding;                                                     // 135
  Slot BindInput;                                                            // 136
  Slot BindOutput;                                                           // 137
  Slot BindOutputToDevice;                                                   // 138
  Slot GetBoundOutputNames;                                                  // 139
  Slot GetBoundOutputValues;                                                 // 140
  Slot ClearBoundInputs;                                                     // 141
  Slot ClearBoundOutputs;                                                    // 142
  Slot TensorAt;                                                             // 143
  Slot CreateAndRegisterAllocator;                                           // 144
  Slot SetLanguageProjection;                                                // 145
  Slot SessionGetProfilingStartTimeNs;                                       // 146
  Slot SetGlobalIntraOpNumThreads;                                           // 147
  Slot SetGlobalInterOpNumThreads;                                           // 148
  Slot SetGlobalSpinControl;                                                 // 149
  Slot AddInitializer;                                                       // 150
  Slot CreateEnvWithCustomLoggerAndGlobalThreadPools;                        // 151
  Slot SessionOptionsAppendExecutionProvider_CUDA;                           // 152
  Slot SessionOptionsAppendExecutionProvider_ROCM;                           // 153
  Slot SessionOptionsAppendExecutionProvider_OpenVINO;                       // 154
  Slot SetGlobalDenormalAsZero;                                              // 155
  Slot CreateArenaCfg;                                                       // 156
  Slot ReleaseArenaCfg;                                                      // 157
  Slot ModelMetadataGetGraphDescription;                                     // 158
  Slot SessionOptionsAppendExecutionProvider_TensorRT;                       // 159
  Slot SetCurrentGpuDeviceId;                                                // 160
  Slot GetCurrentGpuDeviceId;                                                // 161
  Slot KernelInfoGetAttributeArray_float;                                    // 162
  Slot KernelInfoGetAttributeArray_int64;                                    // 163
  Slot CreateArenaCfgV2;                                                     // 164
  Status* (*AddRunConfigEntry)(RunOptions*, const char* key, const char* value);  // 165
};

struct ApiBase {
  const Api* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};

// The library's one exported entry point.
using GetApiBase = const ApiBase* (*)();
inline constexpr const char* kGetApiBaseSymbol = "OrtGetApiBase";

}  // namespace recorder::capture::ocr::engine::ort
