#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "contracts/app_icon.hpp"
#include "json/parse.hpp"
#include "platform/http.hpp"
#include "testkit/case_name.hpp"
#include "testkit/tls.hpp"
#include "update/stand_in_update_host.hpp"
#include "vorsel/update/http_updater.hpp"

namespace http_updater_test {

namespace fs = std::filesystem;
using namespace vorsel::update;
using namespace vorsel::update::stand_in;

std::vector<std::uint8_t> blake2b(std::string_view bytes) {
  std::vector<std::uint8_t> hash(64);
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), hash.data(), &length, EVP_blake2b512(), nullptr);
  return hash;
}

std::vector<std::string> lines_of(const std::string& signature) {
  std::vector<std::string> lines;
  std::istringstream in(*contracts::base64_decode(signature));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string signature_of(const std::vector<std::string>& lines) {
  std::string file;
  for (const auto& l : lines) file += l + "\n";
  return contracts::base64_encode(file);
}

// File steps that fail one chosen step with a chosen errno.
class FailingSteps final : public FileSteps {
 public:
  std::string failing;
  int error = 0;
  int rename(const fs::path& from, const fs::path& to) override {
    return failing == "rename" ? error : FileSteps::rename(from, to);
  }
  int symlink(const fs::path& target, const fs::path& link) override {
    return failing == "symlink" ? error : FileSteps::symlink(target, link);
  }
  int create_file(const fs::path& file, bool executable, int& fd) override {
    return failing == "create_file" ? error : FileSteps::create_file(file, executable, fd);
  }
};

class Updates : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("vorsel-update-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    ca.write_pem(folder / "ca.pem");
    platform::http::use_trust_file_for_tests((folder / "ca.pem").string());
    key = std::make_unique<SigningKey>(folder);
    // The layout the install script makes.
    root = folder / "root";
    fs::create_directories(root / "versions" / "1.5.1" / "bin");
    fs::create_symlink("versions/1.5.1", root / "current");
    settings.manifest_url = host.url("/manifest.json");
    settings.public_key = key->public_key();
    settings.current_version = "1.5.1";
    settings.work_folder = folder / "data" / "update";
    settings.program = root / "versions" / "1.5.1" / "bin" / "quellmark-vorsel";
    settings.own_arguments = {"/old/quellmark-vorsel", "--at-login", "--verbose"};
    settings.steps = steps;
  }
  void TearDown() override {
    platform::http::use_trust_file_for_tests("");
    fs::remove_all(folder);
  }

  HttpUpdater updater() const { return HttpUpdater(settings); }

  // A manifest offering `version` with this package, signed by the tool.
  std::optional<FoundUpdate> offer(const fs::path& package, const std::string& version) {
    auto entry = key->entry(package, version, host.url("/package.zip"));
    host.answer("/manifest.json", 200, entry.dump());
    host.answer("/package.zip", 200, read_file(package));
    auto found = updater().check(CheckOrigin::command);
    EXPECT_EQ(found.kind, CheckAnswer::Kind::found);
    return found.update;
  }

  // Offers the package as 1.6.0, downloads it, checks it and installs it.
  vorsel::update::InstallAnswer install_offered(const fs::path& package) {
    auto found = offer(package, "1.6.0");
    if (!found) return {};
    auto u = updater();
    auto downloaded = u.download(*found, {});
    EXPECT_TRUE(downloaded.package);
    if (!downloaded.package) return {};
    EXPECT_TRUE(u.verify(*downloaded.package, *found));
    return u.install(std::move(*downloaded.package), *found);
  }

  bool part_file_left() const { return fs::exists(settings.work_folder / "package.part"); }
  std::string current() const { return fs::read_symlink(root / "current").string(); }

  testkit::tls::TestCa ca;
  UpdateHost host{ca};
  fs::path folder;
  fs::path root;
  std::unique_ptr<SigningKey> key;
  std::shared_ptr<FailingSteps> steps = std::make_shared<FailingSteps>();
  UpdaterSettings settings;
};

// ------------------------------------------------------------ version rule

struct RuleCase {
  const char* what;
  const char* offered;
  bool newer;
};

class VersionRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(VersionRule, ComparesWithTheRunningVersion) {
  const auto& c = GetParam();
  EXPECT_EQ(vorsel::update_newer(*vorsel::SemVer::parse(c.offered), *vorsel::SemVer::parse("1.5.1")), c.newer);
}

INSTANTIATE_TEST_SUITE_P(Updates, VersionRule,
                         ::testing::Values(RuleCase{"a later pre-release patch", "1.5.2-beta", true},
                                           RuleCase{"the same with build metadata", "1.5.1+x", false},
                                           RuleCase{"a later patch with build metadata", "1.5.2+build7", true},
                                           RuleCase{"the same", "1.5.1", false},
                                           RuleCase{"its release candidate", "1.5.1-rc.1", false},
                                           RuleCase{"an older minor", "1.4.9", false}),
                         testkit::named_by_what);

TEST(UpdateBuildMetadata, NeverMakesAVersionNewer) {
  const auto v = [](const char* t) { return *vorsel::SemVer::parse(t); };
  for (const auto& [offered, running] : std::vector<std::pair<const char*, const char*>>{
           {"1.0.0+10", "1.0.0+9"}, {"1.0.0+a", "1.0.0+9"}, {"1.0.0+x.1", "1.0.0+x"},
           {"1.0.0", "1.0.0+x"}, {"1.0.0+x", "1.0.0+x"}, {"1.5.2+build7", "1.5.2"}}) {
    EXPECT_FALSE(vorsel::update_newer(v(offered), v(running))) << offered << " against " << running;
  }
  EXPECT_TRUE(vorsel::update_newer(v("1.0.1+1"), v("1.0.0+9")));
}

// ------------------------------------------------------------ check

struct ManifestCase {
  const char* what;
  const char* body;  // {url} stands for the package's https address
  CheckAnswer::Kind kind;
};

class ManifestForms : public Updates, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(ManifestForms, AnswerTheCheck) {
  const auto& c = GetParam();
  std::string body = c.body;
  for (auto at = body.find("{url}"); at != std::string::npos; at = body.find("{url}")) {
    body.replace(at, 5, host.url("/package.zip"));
  }
  host.answer("/manifest.json", 200, body);
  const auto answer = updater().check(CheckOrigin::command);
  EXPECT_EQ(answer.kind, c.kind);
  if (c.kind == CheckAnswer::Kind::found) {
    ASSERT_TRUE(answer.update);
    EXPECT_EQ(answer.update->version, "1.6.0");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Updates, ManifestForms,
    ::testing::Values(
        ManifestCase{"the Linux entry",
                     R"({"version":"1.6.0","notes":"n","pub_date":5,"platforms":{"linux-x86_64":{"url":"{url}","signature":"s"}}})",
                     CheckAnswer::Kind::found},
        ManifestCase{"the top-level entry", R"({"version":"1.6.0","url":"{url}","signature":"s"})",
                     CheckAnswer::Kind::found},
        ManifestCase{"no Linux entry",
                     R"({"version":"1.6.0","platforms":{"darwin-aarch64":{"url":"{url}","signature":"s"}}})",
                     CheckAnswer::Kind::noPlatformEntry},
        ManifestCase{"an older version", R"({"version":"1.4.9","url":"{url}","signature":"s"})",
                     CheckAnswer::Kind::nothing},
        ManifestCase{"a version that does not parse", R"({"version":"v1.6","url":"{url}","signature":"s"})",
                     CheckAnswer::Kind::failure},
        ManifestCase{"notes that are no text", R"({"version":"1.6.0","notes":3,"url":"{url}","signature":"s"})",
                     CheckAnswer::Kind::failure},
        ManifestCase{"a plain HTTP package address",
                     R"({"version":"1.6.0","url":"http://127.0.0.1:9/p.zip","signature":"s"})",
                     CheckAnswer::Kind::failure},
        ManifestCase{"a signature that is no text", R"({"version":"1.6.0","url":"{url}","signature":7})",
                     CheckAnswer::Kind::failure},
        ManifestCase{"no JSON", "<html>", CheckAnswer::Kind::failure}),
    testkit::named_by_what);

TEST_F(Updates, ChecksFailOnAnOversizedManifestARedirectAnUnreachableHostAndAnUntrustedCertificate) {
  const std::string padded = R"({"version":"1.6.0","url":")" + host.url("/p.zip") + R"(","signature":"s","notes":")" +
                             std::string(2 << 20, 'n') + "\"}";
  host.answer("/manifest.json", 200, padded);
  EXPECT_EQ(updater().check(CheckOrigin::command).kind, CheckAnswer::Kind::failure);

  host.answer("/manifest.json", 302, "", {{"Location", host.url("/other.json")}});
  host.answer("/other.json", 200, R"({"version":"1.6.0","url":")" + host.url("/p.zip") + R"(","signature":"s"})");
  EXPECT_EQ(updater().check(CheckOrigin::command).kind, CheckAnswer::Kind::failure);
  EXPECT_EQ(host.requests().back().target, "/manifest.json");
  const auto agent = host.requests().back().header("User-Agent");
  ASSERT_TRUE(agent);
  EXPECT_TRUE(agent->starts_with("quellmark-vorsel-updater/"));

  settings.manifest_url = "https://127.0.0.1:" + std::to_string(testkit::tls::closed_port()) + "/manifest.json";
  EXPECT_EQ(updater().check(CheckOrigin::command).kind, CheckAnswer::Kind::failure);

  UpdateHost stranger(ca, false);
  stranger.answer("/manifest.json", 200, R"({"version":"1.6.0","url":")" + host.url("/p.zip") + R"(","signature":"s"})");
  settings.manifest_url = stranger.url("/manifest.json");
  EXPECT_EQ(updater().check(CheckOrigin::command).kind, CheckAnswer::Kind::failure);
}

// ------------------------------------------------------------ download

TEST_F(Updates, DownloadsInChunksToAPrivateFileAndHashesThem) {
  write_zip(folder / "p.zip", program_tree());
  auto found = offer(folder / "p.zip", "1.6.0");
  ASSERT_TRUE(found);
  const std::string body(3 << 20, 'b');
  host.answer("/package.zip", 200, body);
  std::uint64_t sum = 0;
  std::vector<std::optional<std::uint64_t>> totals;
  auto u = updater();
  auto answer = u.download(*found, [&](std::uint64_t length, std::optional<std::uint64_t> total) {
    sum += length;
    totals.push_back(total);
  });
  ASSERT_TRUE(answer.package);
  EXPECT_EQ(sum, body.size());
  EXPECT_GT(totals.size(), 1u);
  for (const auto& t : totals) EXPECT_EQ(t, body.size());
  struct stat st {};
  ASSERT_EQ(::stat((settings.work_folder / "package.part").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(settings.work_folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const auto request = host.requests().back();
  EXPECT_EQ(request.header("Accept"), "application/octet-stream");
  EXPECT_FALSE(u.verify(*answer.package, *found));  // other bytes than were signed
  answer.package.reset();
  EXPECT_FALSE(part_file_left());
}

struct LengthCase {
  const char* what;
  std::optional<std::string> content_length;
  std::size_t body;
  bool delivered;
  std::optional<std::uint64_t> total;
};

class ContentLengths : public Updates, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ContentLengths, GiveTheTotalOnlyWhenWellFormed) {
  const auto& c = GetParam();
  write_zip(folder / "p.zip", program_tree());
  auto found = offer(folder / "p.zip", "1.6.0");
  ASSERT_TRUE(found);
  host.answer("/package.zip", [&](testkit::tls::Connection& conn) {
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    if (c.content_length) head += "Content-Length: " + *c.content_length + "\r\n";
    conn.write(head + "\r\n" + std::string(c.body, 'z'));
    conn.close();
  });
  std::optional<std::uint64_t> seen;
  auto answer = updater().download(*found, [&](std::uint64_t, std::optional<std::uint64_t> total) { seen = total; });
  EXPECT_EQ(answer.package.has_value(), c.delivered);
  if (c.delivered) {
    EXPECT_EQ(seen, c.total);
  }
  answer.package.reset();
  EXPECT_FALSE(part_file_left());
}

INSTANTIATE_TEST_SUITE_P(
    Updates, ContentLengths,
    ::testing::Values(LengthCase{"a plus sign", "+1024", 1024, true, 1024},
                      LengthCase{"none", std::nullopt, 1024, true, std::nullopt},
                      LengthCase{"a negative one", "-1", 1024, false, std::nullopt},
                      LengthCase{"two numbers", "1 0", 1024, true, std::nullopt},
                      LengthCase{"a body closed mid-way", "4096", 1024, false, std::nullopt}),
    testkit::named_by_what);

// Every way the package can fail to arrive whole is the network's, so the
// page can say the download did not finish; the log says how it ended.
TEST_F(Updates, DownloadsThatDoNotArriveWholeFailAsTheNetworksWithTheFileRemoved) {
  write_zip(folder / "p.zip", program_tree());
  auto found = offer(folder / "p.zip", "1.6.0");
  ASSERT_TRUE(found);
  struct Case {
    const char* what;
    std::function<void()> serve;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"a 404", [&] { host.answer("/package.zip", 404, "missing"); }, "Download request failed with status: 404"},
      {"a body cut off half-way",
       [&] {
         host.answer("/package.zip", [](testkit::tls::Connection& conn) {
           conn.write("HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n" + std::string(2048, 'z'));
           conn.close();
         });
       },
       "The update download"},
      {"a length above the cap",
       [&] {
         host.answer("/package.zip", [](testkit::tls::Connection& conn) {
           conn.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPackageCap + 1) + "\r\n\r\nzzzz");
           conn.close();
         });
       },
       ""},
  };
  for (const auto& c : cases) {
    c.serve();
    ::testing::internal::CaptureStderr();
    auto answer = updater().download(*found, {});
    const auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answer.package) << c.what;
    EXPECT_EQ(answer.reason, UpdateReason::network) << c.what;
    EXPECT_NE(said.find(c.logged), std::string::npos) << c.what << ": " << said;
    EXPECT_FALSE(part_file_left()) << c.what;
  }

  // A package host that refuses the connection.
  const std::string closed = "https://127.0.0.1:" + std::to_string(testkit::tls::closed_port()) + "/package.zip";
  host.answer("/manifest.json", 200, key->entry(folder / "p.zip", "1.6.0", closed).dump());
  auto unreachable = updater().check(CheckOrigin::command);
  ASSERT_TRUE(unreachable.update);
  auto answer = updater().download(*unreachable.update, {});
  EXPECT_FALSE(answer.package);
  EXPECT_EQ(answer.reason, UpdateReason::network);
  EXPECT_FALSE(part_file_left());
}

// A package that does not fit on the disk of the work folder: the user is
// told the computer is out of space, not to check the connection. The
// small file system is the child's alone, in a mount namespace of its own.
TEST_F(Updates, ADownloadOnAFullDiskFailsAsAFullDiskWithTheFileRemoved) {
  write_zip(folder / "p.zip", program_tree());
  auto found = offer(folder / "p.zip", "1.6.0");
  ASSERT_TRUE(found);
  host.answer("/package.zip", 200, std::string(1 << 20, 'p'));
  fs::create_directories(settings.work_folder);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", settings.work_folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
      ::_exit(77);
    auto answer = updater().download(*found, {});
    ::_exit(!answer.package && answer.reason == UpdateReason::diskFull && !part_file_left() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "a file system of its own cannot be mounted here (not root?)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the download was not refused as a full disk";
}

// A host that sends the package in small pieces with pauses between them
// (well inside the idle limit) delivers it whole: every piece written,
// counted and hashed, so the signature still holds.
TEST_F(Updates, ASlowHostStillDeliversThePackageWhole) {
  write_zip(folder / "p.zip", program_tree());
  auto found = offer(folder / "p.zip", "1.6.0");
  ASSERT_TRUE(found);
  const std::string body = read_file(folder / "p.zip");
  host.answer("/package.zip", [&body](testkit::tls::Connection& conn) {
    conn.write(testkit::tls::http_response(200, "OK", {{"Content-Length", std::to_string(body.size())}}));
    for (std::size_t at = 0; at < body.size(); at += 100) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      if (!conn.write(std::string_view(body).substr(at, 100))) return;
    }
    conn.close();
  });
  std::uint64_t sum = 0;
  std::size_t chunks = 0;
  auto u = updater();
  auto answer = u.download(*found, [&](std::uint64_t length, std::optional<std::uint64_t>) {
    sum += length;
    ++chunks;
  });
  ASSERT_TRUE(answer.package);
  EXPECT_EQ(sum, body.size());
  EXPECT_GT(chunks, 2u);
  EXPECT_TRUE(u.verify(*answer.package, *found));
}

// ------------------------------------------------------------ signature

struct SignatureCase {
  const char* what;
  // Makes the signature to check from the tool's good one.
  std::function<std::string(const SigningKey& key, const SigningKey& other, const fs::path& package,
                            const std::string& good)>
      make;
  bool accepted;
  std::string key = "own";  // "own", "other", "not base64"
};

class Signatures : public Updates, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(Signatures, AcceptOnlyTheBuildKeysSignatureOfThisVersion) {
  const auto& c = GetParam();
  write_zip(folder / "p.zip", program_tree());
  fs::create_directories(folder / "other");
  SigningKey other(folder / "other");
  const auto good = key->signature(folder / "p.zip", "1.6.0");
  const auto signature = c.make(*key, other, folder / "p.zip", good);
  const std::string public_key = c.key == "own" ? key->public_key() : "not base64!";
  const auto package = read_file(folder / "p.zip");
  EXPECT_EQ(signature_accepts(public_key, signature, blake2b(package), *vorsel::SemVer::parse("1.6.0")), c.accepted);
}

std::string resigned(const SigningKey& key, std::vector<std::string> lines, const std::string& trusted) {
  const auto first = contracts::base64_decode(lines[1])->substr(10);
  lines[2] = "trusted comment: " + trusted;
  lines[3] = contracts::base64_encode(key.sign(first + trusted));
  return signature_of(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Updates, Signatures,
    ::testing::Values(
        SignatureCase{"a good one", [](auto&, auto&, auto&, const std::string& good) { return good; }, true},
        SignatureCase{"a flipped byte in the package",
                      [](auto& key, auto&, const fs::path& p, auto&) {
                        auto bytes = read_file(p);
                        bytes[bytes.size() / 2] ^= 1;
                        std::ofstream(p.parent_path() / "flipped.zip", std::ios::binary) << bytes;
                        return key.signature(p.parent_path() / "flipped.zip", "1.6.0");
                      },
                      false},
        SignatureCase{"another key's signature",
                      [](auto&, const SigningKey& other, const fs::path& p, auto&) { return other.signature(p, "1.6.0"); },
                      false},
        SignatureCase{"an edited trusted comment",
                      [](auto&, auto&, auto&, const std::string& good) {
                        auto lines = lines_of(good);
                        lines[2] += "\tnote:edited";
                        return signature_of(lines);
                      },
                      false},
        SignatureCase{"no signed version",
                      [](const SigningKey& key, auto&, auto&, const std::string& good) {
                        return resigned(key, lines_of(good), "timestamp:1\tfile:p.zip");
                      },
                      false},
        SignatureCase{"another signed version",
                      [](const SigningKey& key, auto&, auto&, const std::string& good) {
                        return resigned(key, lines_of(good), "timestamp:1\tfile:p.zip\tversion:1.4.0");
                      },
                      false},
        SignatureCase{"the same version re-signed",
                      [](const SigningKey& key, auto&, auto&, const std::string& good) {
                        return resigned(key, lines_of(good), "version:1.6.0\tfile:p.zip");
                      },
                      true},
        SignatureCase{"the unhashed form",
                      [](const SigningKey& key, auto&, const fs::path& p, const std::string& good) {
                        auto lines = lines_of(good);
                        const auto id = contracts::base64_decode(lines[1])->substr(2, 8);
                        const auto raw = key.sign(read_file(p));
                        lines[1] = contracts::base64_encode("Ed" + id + raw);
                        const std::string trusted = lines[2].substr(17);
                        lines[3] = contracts::base64_encode(key.sign(raw + trusted));
                        return signature_of(lines);
                      },
                      false},
        SignatureCase{"a signature that is not base64", [](auto&, auto&, auto&, auto&) { return std::string("*"); },
                      false},
        SignatureCase{"a key that is not base64", [](auto&, auto&, auto&, const std::string& good) { return good; },
                      false, "not base64"}),
    testkit::named_by_what);

// ------------------------------------------------------------ install

TEST_F(Updates, InstallsBesideTheRunningVersionAndSwitchesCurrent) {
  fs::create_directories(root / "versions" / "1.4.0" / "bin");
  write_zip(folder / "p.zip", program_tree("1.6.0"));
  auto installed = install_offered(folder / "p.zip");
  ASSERT_TRUE(installed.ok);
  EXPECT_EQ(current(), "versions/1.6.0");
  const auto program = root / "current" / "bin" / "quellmark-vorsel";
  EXPECT_EQ(read_file(program), "#!/bin/sh\necho 1.6.0\n");
  EXPECT_EQ(::access(program.c_str(), X_OK), 0);
  struct stat st {};
  ASSERT_EQ(::stat((root / "current" / "lib" / "libonnxruntime.so.1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
  EXPECT_TRUE(fs::exists(root / "versions" / "1.5.1"));
  EXPECT_FALSE(fs::exists(root / "versions" / "1.4.0"));
  EXPECT_FALSE(fs::exists(root / "versions" / ".1.6.0.part"));
  EXPECT_EQ(installed.command_line, (std::vector<std::string>{program.string(), "--verbose"}));
}

struct BadTreeCase {
  const char* what;
  std::vector<Entry> entries;
};

class BadTrees : public Updates, public ::testing::WithParamInterface<BadTreeCase> {};

TEST_P(BadTrees, ChangeNothing) {
  write_zip(folder / "p.zip", GetParam().entries);
  auto installed = install_offered(folder / "p.zip");
  EXPECT_FALSE(installed.ok);
  EXPECT_FALSE(installed.reason);
  EXPECT_EQ(current(), "versions/1.5.1");
  EXPECT_FALSE(fs::exists(root / "versions" / "1.6.0"));
  EXPECT_FALSE(fs::exists(root / "versions" / ".1.6.0.part"));
  EXPECT_FALSE(fs::exists(root / "escaped"));
  EXPECT_FALSE(fs::exists("/tmp/vorsel-update-escaped"));
}

std::vector<Entry> with(Entry extra) {
  auto tree = program_tree();
  tree.push_back(std::move(extra));
  return tree;
}

INSTANTIATE_TEST_SUITE_P(
    Updates, BadTrees,
    ::testing::Values(BadTreeCase{"an absolute entry", with({"/tmp/vorsel-update-escaped", "x"})},
                      BadTreeCase{"a parent entry", with({"bin/../../../escaped", "x"})},
                      BadTreeCase{"a backslash entry", with({"bin\\x", "x"})},
                      BadTreeCase{"a link entry", with({"lib/link", "/etc/passwd", 0120777})},
                      BadTreeCase{"a device entry", with({"lib/fifo", "", 0010644})},
                      BadTreeCase{"a tree without the program", {{"lib/libonnxruntime.so.1", "library"}}},
                      BadTreeCase{"a program that is not executable",
                                  {{"bin/quellmark-vorsel", "#!/bin/sh\n", 0100644}}}),
    testkit::named_by_what);

struct StepFailureCase {
  const char* what;
  const char* step;
  int error;
  std::optional<UpdateReason> reason;
};

class StepFailures : public Updates, public ::testing::WithParamInterface<StepFailureCase> {};

TEST_P(StepFailures, LeaveCurrentWhereItWas) {
  const auto& c = GetParam();
  write_zip(folder / "p.zip", program_tree());
  steps->failing = c.step;
  steps->error = c.error;
  auto installed = install_offered(folder / "p.zip");
  EXPECT_FALSE(installed.ok);
  EXPECT_EQ(installed.reason, c.reason);
  EXPECT_EQ(current(), "versions/1.5.1");
  EXPECT_FALSE(part_file_left());
}

INSTANTIATE_TEST_SUITE_P(
    Updates, StepFailures,
    ::testing::Values(StepFailureCase{"no access at the rename", "rename", EACCES, UpdateReason::notReplaced},
                      StepFailureCase{"not permitted at the link", "symlink", EPERM, UpdateReason::notReplaced},
                      StepFailureCase{"a full disk at the rename", "rename", ENOSPC, std::nullopt},
                      StepFailureCase{"a full disk writing a file", "create_file", ENOSPC, std::nullopt}),
    testkit::named_by_what);

TEST_F(Updates, FindsTheInstalledRootOnlyInTheInstalledLayout) {
  EXPECT_EQ(installed_root(root / "versions" / "1.5.1" / "bin" / "quellmark-vorsel"), root);
  EXPECT_FALSE(installed_root(folder / "build" / "bin" / "quellmark-vorsel"));
  fs::remove(root / "current");
  EXPECT_FALSE(installed_root(root / "versions" / "1.5.1" / "bin" / "quellmark-vorsel"));
  settings.program = root / "versions" / "1.5.1" / "bin" / "quellmark-vorsel";
  write_zip(folder / "p.zip", program_tree());
  fs::create_symlink("versions/1.5.1", root / "current");
  auto found = offer(folder / "p.zip", "1.6.0");
  ASSERT_TRUE(found);
  fs::remove(root / "current");
  settings.program = folder / "build" / "bin" / "quellmark-vorsel";
  auto u = updater();
  auto downloaded = u.download(*found, {});
  ASSERT_TRUE(downloaded.package);
  auto installed = u.install(std::move(*downloaded.package), *found);
  EXPECT_FALSE(installed.ok);
  EXPECT_FALSE(installed.reason);
}

}  // namespace http_updater_test
