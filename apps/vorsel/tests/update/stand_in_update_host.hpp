#pragma once

// The stand-in update host and the signing key of the update tests: the
// host answers over TLS with a certificate of the test's own authority and
// records what it was asked; the key is made and used by the signing tool,
// so that the signer and the verifier cannot drift apart.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "contracts/app_icon.hpp"
#include "json/parse.hpp"
#include "testkit/tls.hpp"

namespace vorsel::update::stand_in {

namespace fs = std::filesystem;

inline std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A zip of the given entries: name, content, Unix mode (with its type).
struct Entry {
  std::string name;
  std::string content;
  unsigned mode = 0100644;
};

inline void write_zip(const fs::path& file, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const auto& e : entries) {
    zip_int64_t index = -1;
    if (e.name.ends_with('/')) {
      index = zip_dir_add(zip, e.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      auto* source = zip_source_buffer(zip, e.content.data(), e.content.size(), 0);
      index = zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    }
    ASSERT_GE(index, 0) << e.name;
    ASSERT_EQ(zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                               static_cast<zip_uint32_t>(e.mode) << 16),
              0);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

inline std::vector<Entry> program_tree(const std::string& marker = "new") {
  return {{"bin/", "", 040755}, {"bin/quellmark-vorsel", "#!/bin/sh\necho " + marker + "\n", 0100755},
          {"lib/libonnxruntime.so.1", "library", 0100644}};
}

// A signing key made by the signing tool, and signatures made with it.
class SigningKey {
 public:
  explicit SigningKey(const fs::path& folder) : secret_(folder / "secret.key") {
    // Appended piece by piece: GCC 12 at -O2 takes a chain of + on a
    // temporary for an overflow.
    std::string command = VORSEL_SIGN_UPDATE;
    command.append(" keygen ").append(secret_.string());
    public_ = run(command);
    while (!public_.empty() && public_.back() == '\n') public_.pop_back();
  }
  const std::string& public_key() const { return public_; }

  // The manifest entry the tool prints.
  json::Value entry(const fs::path& package, const std::string& version, const std::string& url) const {
    std::string command = VORSEL_SIGN_UPDATE;
    command.append(" sign ").append(secret_.string()).append(" ").append(package.string());
    command.append(" ").append(version).append(" ").append(url);
    const auto out = run(command);
    auto tree = json::parse_tree(out);
    EXPECT_TRUE(tree.ok()) << out;
    return tree.ok() ? *tree : json::Value();
  }
  std::string signature(const fs::path& package, const std::string& version) const {
    return entry(package, version, "https://x/p.zip")["platforms"]["linux-x86_64"]["signature"].get<std::string>();
  }

  // Signs `message` with the secret key, as the tool does.
  std::string sign(std::string_view message) const {
    const auto text = read_file(secret_);
    const auto raw = *contracts::base64_decode(text.substr(text.find('\n') + 1, text.rfind('\n') - text.find('\n') - 1));
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(raw.data() + 10), 32);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string out(64, '\0');
    std::size_t length = 64;
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return out;
  }

 private:
  fs::path secret_;
  std::string public_;
};

// The stand-in update host: answers each path as told, over TLS with a
// certificate of the test's own authority, and records what it was asked.
class UpdateHost {
 public:
  using Answer = std::function<void(testkit::tls::Connection&)>;
  explicit UpdateHost(const testkit::tls::TestCa& ca, bool trusted = true)
      : listener_(trusted ? ca.issue(testkit::tls::make_key()) : testkit::tls::self_signed(testkit::tls::make_key()),
                  [this](testkit::tls::Connection& c) { serve(c); }) {}

  void answer(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  void answer(const std::string& path, int status, std::string body,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    answer(path, [=](testkit::tls::Connection& c) {
      c.write(testkit::tls::http_response(status, "Status", headers, body));
      c.close();
    });
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(listener_.port()) + path; }
  std::vector<testkit::tls::Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve(testkit::tls::Connection& c) {
    auto request = c.read_request();
    if (!request) return;
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(*request);
      if (auto at = answers_.find(request->target); at != answers_.end()) answer = at->second;
    }
    if (answer) {
      answer(c);
    } else {
      c.write(testkit::tls::http_response(404, "Not Found"));
      c.close();
    }
  }

  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<testkit::tls::Request> requests_;
  testkit::tls::Listener listener_;
};

}  // namespace vorsel::update::stand_in
