#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "recorder/records/words/language.hpp"
#include "vorsel/update/http_updater.hpp"

namespace vorsel::update {

namespace install_parts {

// A step's errno as the install's answer: a tree the user may not write is
// `notReplaced`, anything else a failure of no known kind.
InstallAnswer refused(int error) {
  InstallAnswer answer;
  if (error == EACCES || error == EPERM) answer.reason = UpdateReason::notReplaced;
  return answer;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// An entry name that stays inside the folder it unpacks into.
bool safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto at = name.find('/', start);
    const auto segment = name.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (segment == "..") return false;
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return true;
}

// The file type an entry says it is, from its Unix attributes when it has
// them: 0 when it names none.
mode_t entry_mode(zip_t* zip, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return 0;
  return system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
}

enum class Unpacked { ok, bad, failed };

struct Unpacking {
  FileSteps& steps;
  int error = 0;
  std::uint64_t written = 0;

  bool step(int result) {
    if (result != 0) error = result;
    return result == 0;
  }

  // Every folder on the way, each made by a step.
  bool folders(const std::filesystem::path& base, const std::filesystem::path& relative) {
    std::filesystem::path at = base;
    for (const auto& part : relative) {
      if (part.empty() || part == ".") continue;
      at /= part;
      struct stat st {};
      if (::lstat(at.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return step(ENOTDIR);
        continue;
      }
      if (!step(steps.make_folder(at))) return false;
    }
    return true;
  }

  Unpacked file(zip_t* zip, zip_uint64_t index, const std::filesystem::path& path, bool executable) {
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(zip, index, 0));
    if (!entry) return Unpacked::bad;
    int fd = -1;
    if (!step(steps.create_file(path, executable, fd))) return Unpacked::failed;
    char buffer[1 << 16];
    while (true) {
      const auto n = zip_fread(entry.get(), buffer, sizeof buffer);
      if (n < 0) {
        (void)steps.finish_file(fd);
        return Unpacked::bad;
      }
      if (n == 0) break;
      written += static_cast<std::uint64_t>(n);
      if (written > kUnpackedCap) {
        (void)steps.finish_file(fd);
        return Unpacked::bad;
      }
      if (!step(steps.write_all(fd, buffer, static_cast<std::size_t>(n)))) {
        (void)steps.finish_file(fd);
        return Unpacked::failed;
      }
    }
    return step(steps.finish_file(fd)) ? Unpacked::ok : Unpacked::failed;
  }
};

Unpacked unpack(int package_fd, const std::filesystem::path& into, FileSteps& steps, int& error) {
  const int fd = ::dup(package_fd);
  if (fd < 0) return Unpacked::bad;
  int zip_error = 0;
  std::unique_ptr<zip_t, ZipCloser> zip(zip_fdopen(fd, ZIP_RDONLY, &zip_error));
  if (!zip) {
    ::close(fd);
    return Unpacked::bad;
  }
  const auto count = zip_get_num_entries(zip.get(), 0);
  if (count < 0) return Unpacked::bad;
  // The sizes the entries announce, before anything is written.
  std::uint64_t announced = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    if (zip_stat_index(zip.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) return Unpacked::bad;
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kUnpackedCap - announced) return Unpacked::bad;
    if (st.valid & ZIP_STAT_SIZE) announced += st.size;
  }
  Unpacking unpacking{steps};
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(zip.get(), i, ZIP_FL_ENC_RAW);
    if (!raw) return Unpacked::bad;
    std::string_view name(raw);
    if (!safe_entry_name(name)) return Unpacked::bad;
    const mode_t mode = entry_mode(zip.get(), i);
    const bool folder = name.ends_with('/');
    if (mode != 0) {
      const mode_t type = mode & S_IFMT;
      if (type == S_IFLNK || (type != S_IFREG && type != S_IFDIR)) return Unpacked::bad;
      if ((type == S_IFDIR) != folder) return Unpacked::bad;
    }
    const std::filesystem::path relative(folder ? name.substr(0, name.size() - 1) : name);
    if (folder) {
      if (!unpacking.folders(into, relative)) return error = unpacking.error, Unpacked::failed;
      continue;
    }
    if (!unpacking.folders(into, relative.parent_path())) return error = unpacking.error, Unpacked::failed;
    const auto done = unpacking.file(zip.get(), i, into / relative, (mode & 0111) != 0);
    if (done != Unpacked::ok) {
      error = unpacking.error;
      return done;
    }
  }
  return Unpacked::ok;
}

}  // namespace install_parts

// ------------------------------------------------------------ the file steps

int FileSteps::make_folder(const std::filesystem::path& folder) {
  return ::mkdir(folder.c_str(), 0755) == 0 ? 0 : errno;
}

int FileSteps::create_file(const std::filesystem::path& file, bool executable, int& fd) {
  fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, executable ? 0755 : 0644);
  if (fd < 0) return errno;
  // The umask may have taken bits off; the executable bit is the one the
  // package decides.
  return ::fchmod(fd, executable ? 0755 : 0644) == 0 ? 0 : errno;
}

int FileSteps::write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const auto n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int FileSteps::finish_file(int fd) {
  int error = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

int FileSteps::sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

int FileSteps::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int FileSteps::symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : errno;
}

int FileSteps::remove_all(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return ec ? ec.value() : 0;
}

// ------------------------------------------------------------ the layout

std::optional<std::filesystem::path> installed_root(const std::filesystem::path& program) {
  const auto bin = program.parent_path();
  const auto version = bin.parent_path();
  const auto versions = version.parent_path();
  if (bin.filename() != "bin" || version.filename().empty() || versions.filename() != "versions") return std::nullopt;
  const auto root = versions.parent_path();
  std::error_code ec;
  if (!std::filesystem::is_symlink(root / "current", ec)) return std::nullopt;
  const auto target = std::filesystem::read_symlink(root / "current", ec);
  if (ec || target.is_absolute() || *target.begin() != "versions") return std::nullopt;
  return root;
}

InstallAnswer HttpUpdater::install(Package package, const FoundUpdate& update) {
  using namespace install_parts;
  namespace fs = std::filesystem;
  const int package_fd = package_descriptor(package);
  const auto version = SemVer::parse(update.version);
  std::optional<fs::path> root = settings_.root;
  if (!root && settings_.program) root = installed_root(*settings_.program);
  if (package_fd < 0 || !version || !root) return {};
  FileSteps& steps = *settings_.steps;
  const std::string name = version->text();
  const fs::path versions = *root / "versions";
  const fs::path part = versions / ("." + name + ".part");
  const fs::path final_folder = versions / name;
  const fs::path current = *root / "current";

  std::error_code ec;
  const fs::path left = fs::read_symlink(current, ec);
  if (ec) return {};
  if (fs::exists(part, ec)) {
    if (const int e = steps.remove_all(part)) return refused(e);
  }
  if (const int e = steps.make_folder(part)) return refused(e);
  const auto give_up = [&](int error) {
    (void)steps.remove_all(part);
    return refused(error);
  };
  int error = 0;
  switch (unpack(package_fd, part, steps, error)) {
    case Unpacked::ok:
      break;
    case Unpacked::bad:
      return give_up(0);
    case Unpacked::failed:
      return give_up(error);
  }
  struct stat st {};
  const fs::path program = part / fs::path(kProgramInTree);
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0100) == 0) return give_up(0);
  if (const int e = steps.sync_folder(part)) return give_up(e);
  // An earlier copy of this version, left by an install that failed later.
  if (fs::exists(fs::symlink_status(final_folder, ec))) {
    if (const int e = steps.remove_all(final_folder)) return give_up(e);
  }
  if (const int e = steps.rename(part, final_folder)) return give_up(e);
  if (const int e = steps.sync_folder(versions)) return refused(e);

  // The switch: a new link renamed over `current` in one step.
  const fs::path fresh_link = *root / ".current.new";
  if (fs::exists(fs::symlink_status(fresh_link, ec))) (void)steps.remove_all(fresh_link);
  if (const int e = steps.symlink(fs::path("versions") / name, fresh_link)) return refused(e);
  if (const int e = steps.rename(fresh_link, current)) {
    (void)steps.remove_all(fresh_link);
    return refused(e);
  }
  (void)steps.sync_folder(*root);

  // The running process keeps its old files open: only versions other
  // than the new one and the one just left go.
  const std::string left_name = left.filename().string();
  for (const auto& entry : fs::directory_iterator(versions, ec)) {
    const auto entry_name = entry.path().filename().string();
    if (entry_name == name || entry_name == left_name) continue;
    (void)steps.remove_all(entry.path());
  }

  InstallAnswer answer;
  answer.ok = true;
  std::vector<std::string> arguments = settings_.own_arguments;
  const std::string started = (current / fs::path(kProgramInTree)).string();
  if (arguments.empty()) {
    arguments.push_back(started);
  } else {
    arguments.front() = started;
  }
  answer.command_line = recorder::words::restart_arguments(arguments);
  return answer;
}

}  // namespace vorsel::update
