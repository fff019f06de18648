#pragma once

// The network side of updates as the update owner drives it: ask the
// manifest, fetch the package, check its signature, hand it to the
// installer. The owner keeps the state; an updater keeps none of it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recorder/session/answers/page_answers.hpp"

namespace vorsel::update {

using recorder::answers::UpdatePhase;
using recorder::answers::UpdateReason;

// Who asked for a check.
enum class CheckOrigin : std::uint8_t { schedule, command, tray };

// One update the manifest announced. `body` is the updater's own record of
// it (package address, signature); the owner only carries it.
struct FoundUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::shared_ptr<const void> body;
};

struct CheckAnswer {
  enum class Kind { found, nothing, noPlatformEntry, failure };
  Kind kind = Kind::failure;
  std::optional<FoundUpdate> update;  // with `found`
};

// The downloaded package: its bytes in memory, or the updater's own record
// of where it put them (`body`, e.g. an open private file that goes away
// with the package).
struct Package {
  std::vector<std::uint8_t> bytes;
  std::shared_ptr<const void> body;
};

struct DownloadAnswer {
  std::optional<Package> package;
  // When there is no package: why, none for a failure of no known kind.
  std::optional<UpdateReason> reason;
};

struct InstallAnswer {
  bool ok = false;
  // With `ok`: the command line that starts the installed program.
  std::vector<std::string> command_line;
  // Without `ok`: `notReplaced`, or none.
  std::optional<UpdateReason> reason;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // Called once per chunk: its length and the announced total, if any.
  using OnChunk = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

  virtual CheckAnswer check(CheckOrigin origin) = 0;
  virtual DownloadAnswer download(const FoundUpdate& update, const OnChunk& on_chunk) = 0;
  virtual bool verify(const Package& package, const FoundUpdate& update) = 0;
  virtual InstallAnswer install(Package package, const FoundUpdate& update) = 0;
};

}  // namespace vorsel::update
