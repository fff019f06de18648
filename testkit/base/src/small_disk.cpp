#include "testkit/small_disk.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testkit {

namespace {

constexpr int kUnmountable = 77;

}  // namespace

SmallDisk on_small_disk(const std::filesystem::path& folder, const std::string& size,
                        const std::function<bool()>& check) {
  const pid_t child = ::fork();
  if (child < 0) return SmallDisk::failed;
  if (child == 0) {
    // Private from the root down first, so the mount never reaches the
    // parent's view of the folder.
    const std::string options = "size=" + size + ",mode=0700";
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
      ::_exit(kUnmountable);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return SmallDisk::failed;
  if (WEXITSTATUS(status) == kUnmountable) return SmallDisk::unmountable;
  return WEXITSTATUS(status) == 0 ? SmallDisk::held : SmallDisk::failed;
}

}  // namespace testkit
