#pragma once

// A full disk on demand: a small file system over one folder, seen only by
// a child process in a mount namespace of its own, so that the writes of
// the code under test run out of space while the rest of the machine and
// the test's own process are untouched.

#include <filesystem>
#include <functional>
#include <string>

namespace testkit {

enum class SmallDisk {
  held,         // `check` answered true
  failed,       // `check` answered false, or the child did not end by itself
  unmountable,  // no such file system can be mounted here (not root)
};

// Mounts a tmpfs of `size` (as mount(8) writes it: "64k") over `folder`,
// which must exist, and runs `check` there in a forked child. The child
// shares the parent's memory as it was at the fork, so `check` may use the
// test's objects, but nothing it changes in memory comes back.
SmallDisk on_small_disk(const std::filesystem::path& folder, const std::string& size,
                        const std::function<bool()>& check);

}  // namespace testkit
