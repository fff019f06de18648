#pragma once

// Password boxes on screen, found through the accessibility tree for every
// click and key chord of a recording so that they are blurred in the
// step's picture, with every text-entry field met on the way for naming.
// The scan runs on the secure-field worker; its answer says whether it saw
// everything it looked for.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "platform/threads.hpp"
#include "recorder/records/capture/box.hpp"

namespace recorder::masking {

using capture::Box;

struct SecureCheckAtPoint {
  std::optional<std::uint32_t> typing_process;
  std::optional<std::uint32_t> clicked_process;
  double x = 0;
  double y = 0;
};
struct SecureCheckWithoutPoint {
  std::optional<std::uint32_t> process;
};
using SecureCheckRequest = std::variant<SecureCheckAtPoint, SecureCheckWithoutPoint>;

struct SecureFinding {
  std::vector<Box> boxes_to_blur;
  std::vector<Box> further_boxes;  // every text-entry field, password fields included
  // At least one window was scanned, no walk ran into its limits, every
  // role could be read and every password search answered.
  bool complete = false;
  friend bool operator==(const SecureFinding&, const SecureFinding&) = default;
};

SecureFinding scan_secure_fields(platform::desktop::Desktop& desktop, const SecureCheckRequest& request);
// Over the installed desktop; empty and incomplete without one.
SecureFinding scan_secure_fields(const SecureCheckRequest& request);

// A check for the secure-field worker, made in one capture generation.
struct SecureFieldRequest {
  platform::threads::Sender<SecureFinding> reply;
  SecureCheckRequest check;
  std::uint64_t generation = 0;
};
// False when the worker did not take the request.
bool request_secure_field_check(SecureFieldRequest request);

}  // namespace recorder::masking
