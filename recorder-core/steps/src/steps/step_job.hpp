#pragma once

// What the capture worker's threads hand each other: a step job with its
// clicks and key records, and the helpers both threads use on them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/threads.hpp"
#include "recorder/capture/element/lookup.hpp"
#include "recorder/steps/capture_worker.hpp"
#include "recorder/wording/capture/naming/labels.hpp"

namespace recorder::steps {

struct ClickItem {
  std::optional<platform::threads::Receiver<capture::element::ElementLookup>> lookup;
  std::optional<std::uint64_t> pressed_window;
  std::optional<bool> pressed_on_tray_host;
  std::string frame_id;
  std::optional<std::uint32_t> process;
  records::Point point;
  records::Kind kind;
  std::optional<std::string> chord;
  std::int64_t captured_at = 0;
  bool check_label_area = true;
};

struct KeyItem {
  bool continues = false;
  std::optional<std::uint64_t> started_at;
  Box box;
  std::optional<platform::threads::Receiver<capture::element::ElementLookup>> lookup;
  std::string frame_id;
  records::Point centre;
  std::int64_t captured_at = 0;
  bool not_responding = false;
};

struct CaptureWorker::StepJob {
  AppHandle app;
  PendingStepFrame frame;
  std::vector<std::variant<KeyItem, ClickItem>> items;
  std::uint64_t generation = 0;
  // The clicks and typing records this job still owes a step or a count.
  std::vector<WorkToken> work;
};

namespace worker_parts {

inline constexpr std::string_view kFrameAddress = "http://qmframe.localhost/";
// How long a thread waits for the element or box it asked for.
inline constexpr std::chrono::seconds kReplyWait{3};

// 16 bytes of the system's secure random source as 32 lowercase hex digits.
std::string new_frame_id();

capture::naming::LabelAreaElement label_area_element_of(const capture::element::ElementFacts& facts);

// What a wait for the element under a click came to.
struct ElementWait {
  std::optional<capture::element::ElementLookup> lookup;
  bool ran_out = false;
};

ElementWait wait_for_element(platform::threads::Receiver<capture::element::ElementLookup>& reply);

}  // namespace worker_parts
}  // namespace recorder::steps
