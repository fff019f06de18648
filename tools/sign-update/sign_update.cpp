// Signs an update package and prints its manifest entry.
//
//   sign-update keygen <secret-key-file>
//       makes a signing key: writes the secret file (0600, never into the
//       repository) and prints the public key as the build takes it
//       (VORSEL_UPDATE_PUBKEY).
//   sign-update sign <secret-key-file> <package.zip> <version> <url>
//       prints the manifest entry of the package: its version, address and
//       signature. The version is written into the signature's trusted
//       comment, which the updater requires.
//
// Files: the public key is base64 of "untrusted comment: …\n" and base64 of
// "Ed", an 8-byte key id and the 32-byte Ed25519 key. The secret file is
// the same with the 32-byte private seed. A signature is base64 of four
// lines: a comment, base64 of "ED", the key id and the signature over the
// package's BLAKE2b-512 hash, "trusted comment: " and its text, and base64
// of the signature over the first signature and that text.

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "contracts/app_icon.hpp"

namespace sign_update {

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
    out += digits[static_cast<unsigned char>(*it) >> 4];
    out += digits[static_cast<unsigned char>(*it) & 15];
  }
  return out;
}

std::optional<std::string> sign(EVP_PKEY* key, std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1) return std::nullopt;
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != 64) {
    return std::nullopt;
  }
  return signature;
}

std::optional<std::string> blake2b_of_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> ctx(EVP_MD_CTX_new());
  if (!in || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount())) != 1) {
      return std::nullopt;
    }
  }
  if (in.bad()) return std::nullopt;
  std::string hash(64, '\0');
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(hash.data()), &length) != 1 || length != 64) {
    return std::nullopt;
  }
  return hash;
}

// The JSON string of a text (the version and address are plain ASCII, but
// quote marks and backslashes must not break the entry).
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

int keygen(const std::string& secret_path) {
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  std::string id(8, '\0');
  std::string seed(32, '\0');
  std::string pub(32, '\0');
  std::size_t seed_length = seed.size();
  std::size_t pub_length = pub.size();
  if (!key || RAND_bytes(reinterpret_cast<unsigned char*>(id.data()), 8) != 1 ||
      EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(seed.data()), &seed_length) != 1 ||
      EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(pub.data()), &pub_length) != 1) {
    std::cerr << "sign-update: could not make a key\n";
    return 1;
  }
  const std::string secret = "untrusted comment: update signing secret key " + hex(id) + "\n" +
                             contracts::base64_encode("Ed" + id + seed) + "\n";
  const int fd = ::open(secret_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, secret.data(), secret.size()) != static_cast<ssize_t>(secret.size()) || ::close(fd) != 0) {
    std::cerr << "sign-update: could not write " << secret_path << " (it must not exist yet)\n";
    return 1;
  }
  const std::string public_file = "untrusted comment: update signing public key " + hex(id) + "\n" +
                                  contracts::base64_encode("Ed" + id + pub) + "\n";
  std::cout << contracts::base64_encode(public_file) << "\n";
  return 0;
}

int sign_package(const std::string& secret_path, const std::string& package, const std::string& version,
                 const std::string& url) {
  const auto secret = read_whole(secret_path);
  std::optional<std::string> raw;
  if (secret) {
    const auto newline = secret->find('\n');
    if (newline != std::string::npos) {
      std::string line = secret->substr(newline + 1);
      while (!line.empty() && line.back() == '\n') line.pop_back();
      raw = contracts::base64_decode(line);
    }
  }
  if (!raw || raw->size() != 42 || !raw->starts_with("Ed")) {
    std::cerr << "sign-update: " << secret_path << " is no secret key file\n";
    return 1;
  }
  const std::string id = raw->substr(2, 8);
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data() + 10), 32));
  const auto hash = blake2b_of_file(package);
  if (!key || !hash) {
    std::cerr << "sign-update: could not read " << package << "\n";
    return 1;
  }
  if (version.empty() || version.find_first_of("\t\n\r") != std::string::npos) {
    std::cerr << "sign-update: the version must be one line\n";
    return 1;
  }
  const auto package_signature = sign(key.get(), *hash);
  const std::string name = package.substr(package.find_last_of('/') + 1);
  const std::string trusted =
      "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + name + "\tversion:" + version;
  const auto global = package_signature ? sign(key.get(), *package_signature + trusted) : std::nullopt;
  if (!global) {
    std::cerr << "sign-update: could not sign\n";
    return 1;
  }
  const std::string file = "untrusted comment: signature from update signing key " + hex(id) + "\n" +
                           contracts::base64_encode("ED" + id + *package_signature) + "\n" +
                           "trusted comment: " + trusted + "\n" + contracts::base64_encode(*global) + "\n";
  std::cout << "{\"version\": " << quoted(version) << ", \"platforms\": {\"linux-x86_64\": {\"url\": " << quoted(url)
            << ", \"signature\": " << quoted(contracts::base64_encode(file)) << "}}}\n";
  return 0;
}

}  // namespace sign_update

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "keygen") return sign_update::keygen(args[1]);
  if (args.size() == 5 && args[0] == "sign") return sign_update::sign_package(args[1], args[2], args[3], args[4]);
  std::cerr << "usage: sign-update keygen <secret-key-file>\n"
               "       sign-update sign <secret-key-file> <package.zip> <version> <url>\n";
  return 2;
}
