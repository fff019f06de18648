#include "vorsel/update/http_updater.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>

#include "json/parse.hpp"
#include "platform/http.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/storage/folders.hpp"
#include "vorsel/context.hpp"
#include "vorsel/update/update_service.hpp"

namespace vorsel::update {

namespace manifest_parts {

constexpr std::chrono::milliseconds kUpdaterTimeout{30'000};

// What a check found beside the version: the package's address and its
// signature.
struct Offer {
  SemVer version;
  std::string url;
  std::string signature;
};

std::string user_agent() { return "quellmark-vorsel-updater/" + std::string(kVersion); }

bool is_https(const std::string& url) {
  return usable_manifest_address(url).has_value() && url.starts_with("https://");
}

CheckAnswer failure() { return CheckAnswer{CheckAnswer::Kind::failure, std::nullopt}; }

// The package file while it downloads and until the package goes away:
// removed then, whatever happened.
struct PackageFile {
  std::filesystem::path path;
  int fd = -1;
  std::vector<std::uint8_t> hash;  // BLAKE2b-512 of the bytes received
  PackageFile() = default;
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;
  ~PackageFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

struct HashDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Content-Length counts only as visible ASCII: an optional "+", then
// digits.
std::optional<std::uint64_t> announced_total(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t total = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (total > (UINT64_MAX - d) / 10) return UINT64_MAX;
    total = total * 10 + d;
  }
  return total;
}

// A fresh 0700 folder for the package, if it is not there yet.
bool private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace manifest_parts

HttpUpdater::HttpUpdater(UpdaterSettings settings) : settings_(std::move(settings)) {}

CheckAnswer HttpUpdater::check(CheckOrigin) {
  using namespace manifest_parts;
  const auto running = SemVer::parse(settings_.current_version);
  if (!running || !is_https(settings_.manifest_url)) return failure();
  // One byte past the cap tells a manifest that is too large from one that
  // just fits.
  auto client = platform::http::Client::make({kUpdaterTimeout, static_cast<std::size_t>(kManifestCap + 1)});
  if (!client) return failure();
  platform::http::Request request;
  request.url = settings_.manifest_url;
  request.headers = {{"User-Agent", user_agent()}, {"Accept", "application/json"}};
  auto answer = client->send(request);
  if (!answer || answer->status < 200 || answer->status > 299 || answer->body.size() > kManifestCap) return failure();
  auto tree = json::parse_tree(answer->body);
  if (!tree || !tree->is_object()) return failure();
  const json::Value& record = *tree;

  const auto version_at = record.find("version");
  if (version_at == record.end() || !version_at->is_string()) return failure();
  auto version = SemVer::parse(version_at->get<std::string>());
  if (!version) return failure();
  std::optional<std::string> notes;
  if (const auto at = record.find("notes"); at != record.end()) {
    if (!at->is_string()) return failure();
    notes = at->get<std::string>();
  }

  const json::Value* entry = nullptr;
  if (const auto platforms = record.find("platforms"); platforms != record.end() && platforms->is_object()) {
    if (const auto at = platforms->find(kPlatformKey); at != platforms->end()) entry = &*at;
  }
  if (!entry) {
    if (!record.contains("url") && !record.contains("signature")) {
      return CheckAnswer{CheckAnswer::Kind::noPlatformEntry, std::nullopt};
    }
    entry = &record;
  }
  if (!entry->is_object()) return failure();
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || !is_https(url->get<std::string>())) return failure();
  if (signature == entry->end() || !signature->is_string()) return failure();

  if (!update_newer(*version, *running)) return CheckAnswer{CheckAnswer::Kind::nothing, std::nullopt};
  auto offer = std::make_shared<Offer>(Offer{*version, url->get<std::string>(), signature->get<std::string>()});
  // The parsed version's own text, never the manifest's raw one.
  FoundUpdate found{version->text(), std::move(notes), std::move(offer)};
  return CheckAnswer{CheckAnswer::Kind::found, std::move(found)};
}

DownloadAnswer HttpUpdater::download(const FoundUpdate& update, const OnChunk& on_chunk) {
  using namespace manifest_parts;
  const auto* offer = static_cast<const Offer*>(update.body.get());
  if (!offer || !is_https(offer->url)) return {};
  auto client = platform::http::Client::make();
  if (!client || !private_folder(settings_.work_folder)) return {};

  auto file = std::make_shared<PackageFile>();
  const auto path = settings_.work_folder / "package.part";
  ::unlink(path.c_str());
  // Out of space, the user hears so: the same download again would not help.
  const auto full = [](int error) { return error == ENOSPC || error == EDQUOT; };
  const DownloadAnswer no_room{std::nullopt, UpdateReason::diskFull};
  file->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file->fd < 0) return full(errno) ? no_room : DownloadAnswer{};
  file->path = path;
  std::unique_ptr<EVP_MD_CTX, HashDeleter> hash(EVP_MD_CTX_new());
  if (!hash || EVP_DigestInit_ex(hash.get(), EVP_blake2b512(), nullptr) != 1) return {};

  std::optional<std::uint16_t> refused;
  bool too_large = false;
  bool broken = false;
  bool disk_full = false;
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  platform::http::Stream stream;
  stream.connect_timeout = kUpdaterTimeout;
  stream.idle_timeout = std::chrono::duration_cast<std::chrono::seconds>(kUpdaterTimeout);
  stream.on_head = [&](std::uint16_t status, const std::optional<std::string>& length) {
    if (status < 200 || status > 299) {
      refused = status;
      return false;
    }
    total = announced_total(length);
    if (total && *total > kPackageCap) too_large = true;
    return !too_large;
  };
  stream.on_body = [&](std::string_view piece) {
    if (piece.size() > kPackageCap - received) {
      too_large = true;
      return false;
    }
    received += piece.size();
    if (on_chunk) on_chunk(piece.size(), total);
    for (std::size_t done = 0; done < piece.size();) {
      const auto n = ::write(file->fd, piece.data() + done, piece.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        broken = true;
        disk_full = n < 0 && full(errno);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    if (EVP_DigestUpdate(hash.get(), piece.data(), piece.size()) != 1) {
      broken = true;
      return false;
    }
    return true;
  };
  platform::http::Request request;
  request.url = offer->url;
  request.headers = {{"User-Agent", user_agent()}, {"Accept", "application/octet-stream"}};
  const auto ended = client->stream(request, stream);
  // Whatever kept the package from arriving whole is the network's: the
  // page then says the download did not finish.
  const DownloadAnswer cut_short{std::nullopt, UpdateReason::network};
  if (refused) {
    std::fprintf(stderr, "Download request failed with status: %u\n", static_cast<unsigned>(*refused));
    return cut_short;
  }
  if (too_large) return cut_short;
  // The package file could not be written here: no network matter.
  if (broken) return disk_full ? no_room : DownloadAnswer{};
  if (!ended || *ended != platform::http::StreamEnd::complete) {
    std::fprintf(stderr, "The update download did not finish after %llu bytes\n",
                 static_cast<unsigned long long>(received));
    return cut_short;
  }
  // A body that ends short of its announced length is cut off.
  if (total && received != *total) {
    std::fprintf(stderr, "The update download ended after %llu of %llu bytes\n",
                 static_cast<unsigned long long>(received), static_cast<unsigned long long>(*total));
    return cut_short;
  }
  unsigned int length = 0;
  file->hash.resize(EVP_MAX_MD_SIZE);
  if (EVP_DigestFinal_ex(hash.get(), file->hash.data(), &length) != 1) return {};
  file->hash.resize(length);
  Package package;
  package.body = std::move(file);
  return DownloadAnswer{std::move(package), std::nullopt};
}

bool HttpUpdater::verify(const Package& package, const FoundUpdate& update) {
  using namespace manifest_parts;
  const auto* offer = static_cast<const Offer*>(update.body.get());
  const auto* file = static_cast<const PackageFile*>(package.body.get());
  if (!offer || !file || file->fd < 0 || update.version != offer->version.text()) return false;
  return signature_accepts(settings_.public_key, offer->signature, file->hash, offer->version);
}

int package_descriptor(const Package& package) {
  const auto* file = static_cast<const manifest_parts::PackageFile*>(package.body.get());
  return file ? file->fd : -1;
}

// ------------------------------------------------------------ the program's updater

namespace {

std::mutex program_updater_mutex;
std::optional<std::string> key_for_tests;
std::optional<std::filesystem::path> root_for_tests;

}  // namespace

void set_update_key_for_tests(std::string public_key) {
  std::lock_guard lock(program_updater_mutex);
  key_for_tests = std::move(public_key);
}

void set_install_root_for_tests(std::filesystem::path root) {
  std::lock_guard lock(program_updater_mutex);
  root_for_tests = std::move(root);
}

std::shared_ptr<Updater> program_updater() {
  const auto& address = update_manifest_url();
  if (!address) return nullptr;
  auto& system = platform::system::get();
  UpdaterSettings settings;
  settings.manifest_url = *address;
  settings.current_version = std::string(kVersion);
  settings.work_folder =
      std::filesystem::path(system.app_data_folder(std::string(recorder::storage::kIdentifier))) / "update";
  if (auto program = system.program_path()) settings.program = *program;
  settings.own_arguments = system.command_line();
  std::lock_guard lock(program_updater_mutex);
  settings.public_key = key_for_tests ? *key_for_tests : std::string(update_public_key());
  settings.root = root_for_tests;
  return std::make_shared<HttpUpdater>(std::move(settings));
}

}  // namespace vorsel::update
