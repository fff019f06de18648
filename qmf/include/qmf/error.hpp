#pragma once

// Why a guide file could not be written or read. A failure is one kind with
// at most a position and a small payload, and never any text: the messages of
// the zip, JSON and I/O layers stay inside the container.

#include <cstdint>
#include <optional>
#include <ostream>
#include <utility>
#include <variant>

namespace qmf {

// An I/O failure as the operating system classifies it; its message is dropped.
enum class IoKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  UnexpectedEof,
  StorageFull,
  IsADirectory,
  NotADirectory,
  Interrupted,
  Other,
};

IoKind io_kind_of_errno(int error);

// Why an entry name was refused, in the order the tests run.
enum class EntryNameRefusal {
  NotPrintableAscii,
  Backslash,
  AbsolutePath,
  DriveLetter,
  ParentSegment,
  UnknownShape,
};

// Why a picture's bytes were refused, in the order the tests run.
enum class WebpRefusal {
  NotWebp,
  BadChunkLength,
  UnknownChunk,
  BadBitstream,
  BadLayout,
  Animated,
  OutOfBounds,
};

enum class StepFault {
  PositionNotIndex,
  UnknownStepType,
  BadStepTitle,
  NotARichTextDoc,
  StepDescriptionTooLong,
  BadLink,
  ZeroStepMinutes,
  StepMetadataTooLarge,
  BadDecisionOption,
  TargetOutOfRange,
  UnknownMediaType,
  NotAFrameName,
  BadFrameSize,
  TooManyAnnotations,
  BadAnnotation,
  MediaMissing,
  MediaSizeDiffers,
};

enum class GuideFaultKind {
  UnreadableGuideDoc,
  WrongSchemaVersion,
  BadExportedAt,
  BadGuideId,
  BadGuideTitle,
  GuideDescriptionTooLong,
  GuideOutcomeTooLong,
  UnknownGuideKind,
  UnknownVisibility,
  ZeroGuideMinutes,
  GuideMetadataTooLarge,
  TooManySteps,
  StepRefused,
};

// Why a guide document was refused; `step` and `stepIndex` are meaningful
// for StepRefused only.
struct GuideFault {
  GuideFaultKind kind = GuideFaultKind::UnreadableGuideDoc;
  StepFault step = StepFault::PositionNotIndex;
  std::uint64_t stepIndex = 0;

  static GuideFault of(GuideFaultKind kind) { return {kind, StepFault::PositionNotIndex, 0}; }
  static GuideFault step_refused(StepFault fault, std::uint64_t index) {
    return {GuideFaultKind::StepRefused, fault, index};
  }
  friend bool operator==(const GuideFault& a, const GuideFault& b) {
    if (a.kind != b.kind) return false;
    return a.kind != GuideFaultKind::StepRefused || (a.step == b.step && a.stepIndex == b.stepIndex);
  }
};

enum class QmfErrorKind {
  // Both ways.
  Io,
  Zip,
  TooManyEntries,
  TooLarge,
  BadGuide,
  // The writer's own.
  TooManyGuides,
  BadCreatedBy,
  FrameMismatch,
  BadFrame,
  DuplicateGuide,
  BadCover,
  // The reader's own.
  DuplicateEntryName,
  BadEntryName,
  EntryTooLarge,
  TooCompressed,
  Encrypted,
  BadMethod,
  OverlappingData,
  MimetypeNotFirst,
  MimetypeCompressed,
  BadMimetype,
  EntryUnreadable,
  SizeMismatch,
  NoEnvelope,
  BadEnvelope,
  WrongFormat,
  NewerVersion,
  BadGuideList,
  UnlistedEntry,
  MissingEntry,
  OrphanEntry,
  DigestMismatch,
  BadImage,
};

struct QmfError {
  QmfErrorKind kind = QmfErrorKind::Zip;
  // The entry's position, or the guide's position, where the kind has one.
  std::optional<std::uint64_t> position;
  // The step's position of BadFrame.
  std::optional<std::uint64_t> step;
  std::variant<std::monostate, IoKind, EntryNameRefusal, WebpRefusal, GuideFault> detail;

  static QmfError of(QmfErrorKind kind) { return {kind, std::nullopt, std::nullopt, {}}; }
  static QmfError at(QmfErrorKind kind, std::uint64_t position) { return {kind, position, std::nullopt, {}}; }
  static QmfError io(IoKind kind) { return {QmfErrorKind::Io, std::nullopt, std::nullopt, kind}; }
  static QmfError bad_guide(std::uint64_t guide, GuideFault fault) {
    return {QmfErrorKind::BadGuide, guide, std::nullopt, fault};
  }

  friend bool operator==(const QmfError&, const QmfError&) = default;
};

std::ostream& operator<<(std::ostream& out, const QmfError& error);

// A value, or the one failure that prevented it.
template <class T>
class [[nodiscard]] QmfResult {
 public:
  QmfResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  QmfResult(QmfError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const QmfError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, QmfError> state_;
};

// Nothing, or the failure.
using QmfStatus = std::optional<QmfError>;

}  // namespace qmf
