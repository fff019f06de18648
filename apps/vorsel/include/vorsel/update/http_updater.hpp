#pragma once

// The production updater: the manifest over HTTPS, the package streamed to
// a private file, its signature checked against the build's key, and the
// install beside the running version in the installed tree:
//
//   <root>/versions/<version>/bin/quellmark-vorsel
//   <root>/current -> versions/<version>
//
// The program runs as <root>/current/bin/quellmark-vorsel; an install
// unpacks the new tree beside the running one and moves `current`.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorsel/update/updater.hpp"
#include "vorsel/context_semver.hpp"

namespace vorsel::update {

inline constexpr std::string_view kPlatformKey = "linux-x86_64";
inline constexpr std::uint64_t kManifestCap = 1ull << 20;
inline constexpr std::uint64_t kPackageCap = 1ull << 30;
inline constexpr std::uint64_t kUnpackedCap = 4ull << 30;
inline constexpr std::string_view kProgramInTree = "bin/quellmark-vorsel";

// The install's file steps, each answering 0 or the errno of its failure,
// so that a test can fail one with a chosen error (no file mode stops a
// test that runs as root).
class FileSteps {
 public:
  virtual ~FileSteps() = default;
  virtual int make_folder(const std::filesystem::path& folder);
  // A new file for writing, 0755 or 0644; `fd` is its descriptor.
  virtual int create_file(const std::filesystem::path& file, bool executable, int& fd);
  virtual int write_all(int fd, const void* data, std::size_t size);
  // Flushes and closes the file.
  virtual int finish_file(int fd);
  virtual int sync_folder(const std::filesystem::path& folder);
  virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual int symlink(const std::filesystem::path& target, const std::filesystem::path& link);
  virtual int remove_all(const std::filesystem::path& path);
};

struct UpdaterSettings {
  std::string manifest_url;
  // Base64 of the two-line public-key file.
  std::string public_key;
  std::string current_version;
  // Holds package.part while it downloads: <app data>/update.
  std::filesystem::path work_folder;
  // The running program's path, from which the installed root is found.
  std::optional<std::filesystem::path> program;
  // The installed root; none: found from `program`.
  std::optional<std::filesystem::path> root;
  // The program's own command line, for the restart.
  std::vector<std::string> own_arguments;
  std::shared_ptr<FileSteps> steps = std::make_shared<FileSteps>();
};

// The installed root the program runs from: `program`'s parents are
// `bin`, `<version>` and `versions`, and a `current` link into `versions/`
// sits beside the last. None otherwise.
std::optional<std::filesystem::path> installed_root(const std::filesystem::path& program);

// What the signature check found in a manifest signature.
struct SignatureCheck {
  bool valid = false;
  std::optional<std::string> signed_version;
};
// Checks `signature` (base64 of the four-line signature file) over a
// package whose BLAKE2b-512 hash is `hash` with `public_key` (base64 of the
// two-line key file): the key ids, both signatures. Any decoding fault is
// not valid.
SignatureCheck check_signature(std::string_view public_key, std::string_view signature,
                               const std::vector<std::uint8_t>& hash);
// Valid, and the signed version is `version`.
bool signature_accepts(std::string_view public_key, std::string_view signature,
                       const std::vector<std::uint8_t>& hash, const SemVer& version);

class HttpUpdater final : public Updater {
 public:
  explicit HttpUpdater(UpdaterSettings settings);

  CheckAnswer check(CheckOrigin origin) override;
  DownloadAnswer download(const FoundUpdate& update, const OnChunk& on_chunk) override;
  bool verify(const Package& package, const FoundUpdate& update) override;
  InstallAnswer install(Package package, const FoundUpdate& update) override;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
};

// The open descriptor of a package this updater downloaded; -1 for any
// other package.
int package_descriptor(const Package& package);

// The program's updater: none without a manifest address.
std::shared_ptr<Updater> program_updater();
// Tests: the key and the installed root the program's updater uses from
// now on.
void set_update_key_for_tests(std::string public_key);
void set_install_root_for_tests(std::filesystem::path root);

}  // namespace vorsel::update
