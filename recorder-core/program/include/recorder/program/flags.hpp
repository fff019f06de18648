#pragma once

// Process-wide flags that the commands answered by the dispatch layer read
// and write. Each has one writer side and one reader side; plain atomic
// loads and stores are all they need.

#include <atomic>

namespace recorder::dispatch::flags {

// True while a shortcut field in Settings captures keys: the global-shortcut
// handler then ignores the record and pause shortcuts. Cleared when Settings
// hides.
inline std::atomic<bool> capturing{false};

// Whether the steps flyout is open; written by the flyout's window code.
inline std::atomic<bool> steps_open{false};

// Whether the outline of the recorded area is shown; loaded from
// outline.json at start-up, where a missing file reads as shown.
inline std::atomic<bool> outline_shown{true};

// True while a downloaded update is verified and installed: the program
// must not restart under the installer. Written by the updates owner.
inline std::atomic<bool> update_installing{false};

}  // namespace recorder::dispatch::flags
