// The stored pages as the built table holds them and as the app scheme
// serves them.

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/shell/access.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/app.hpp"

namespace pages_test {

namespace fs = std::filesystem;
using platform::shell::Bytes;

const vorsel::StoredPages& table() { return vorsel::stored_pages(); }

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string hash_source(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string b64(48, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, sizeof digest);
  b64.resize(static_cast<std::size_t>(n));
  return "'sha256-" + b64 + "'";
}

std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::regex script("<script(\\s[^>]*)?>([\\s\\S]*?)</script>");
  for (std::sregex_iterator it(html.begin(), html.end(), script), end; it != end; ++it) {
    if ((*it)[1].str().find("src=") != std::string::npos) continue;
    out.push_back((*it)[2].str());
  }
  return out;
}

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' blob: qmframe: "
    "http://qmframe.localhost razezuv: http://razezuv.localhost qmrun: http://qmrun.localhost qmlib: "
    "http://qmlib.localhost; font-src 'self'; connect-src 'self' blob: ipc: http://ipc.localhost; media-src 'none'; "
    "object-src 'none'; frame-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors "
    "'none'";

const char* kWindowPages[] = {"/index.html", "/settings.html", "/setup.html", "/update.html", "/library.html", "/viewer.html"};
const char* kPanelPages[] = {"/home.html", "/overlay.html", "/flyout.html", "/pane-card.html", "/run-card.html"};

TEST(Policy, IsExactlyTheThirteenDirectives) {
  EXPECT_EQ(vorsel::content_security_policy(), kPolicy);
  EXPECT_EQ(kPolicy.size(), 425u);
  std::vector<vorsel::HashSource> hashes = {{"'sha256-a'", vorsel::HashKind::Script},
                                            {"'sha256-b'", vorsel::HashKind::Style},
                                            {"'sha256-c'", vorsel::HashKind::Script}};
  auto policy = vorsel::policy_with_hashes(hashes);
  EXPECT_NE(policy.find("; script-src 'self' 'sha256-a' 'sha256-c'; style-src 'self' 'unsafe-inline'; "),
            std::string::npos)
      << policy;
  EXPECT_EQ(policy.find("sha256-b"), std::string::npos);
}

TEST(StoredPages, EveryAssetDecodesToItsBuiltFile) {
  fs::path dist = VORSEL_PAGES_DIST;
  std::set<std::string> built;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (e.is_regular_file()) built.insert("/" + fs::relative(e.path(), dist).generic_string());
  }
  std::set<std::string> stored;
  std::string previous;
  std::regex tagged("/assets/[A-Za-z0-9_.-]+-[A-Za-z0-9_-]{8}\\.(js|css|png)");
  // The faces the PDF export embeds keep fixed names.
  std::regex font("/assets/fonts/[a-z0-9-]+\\.ttf");
  for (const auto& a : table().assets) {
    std::string path(a.path);
    EXPECT_LT(previous, path) << "the table is not sorted";
    previous = path;
    stored.insert(path);
    auto decoded = table().get(path);
    ASSERT_TRUE(decoded) << path;
    EXPECT_EQ(text(*decoded), read_file(dist / path.substr(1))) << path;
    EXPECT_FALSE(vorsel::media_type(path).empty()) << path;
    if (path.rfind("/assets/", 0) == 0) {
      EXPECT_TRUE(std::regex_match(path, tagged) || std::regex_match(path, font)) << path;
    } else {
      EXPECT_EQ(path.find('/', 1), std::string::npos) << path;
      EXPECT_TRUE(path.ends_with(".html")) << path;
    }
  }
  EXPECT_EQ(stored, built);
  std::size_t scripts = std::count_if(stored.begin(), stored.end(), [](auto& p) { return p.ends_with(".js"); });
  EXPECT_EQ(table().global_hashes.size(), scripts);
}

TEST(StoredPages, LooksUpExactPathsOnly) {
  EXPECT_TRUE(table().find("/index.html"));
  for (const char* missing : {"index.html", "/index.html?x=1", "/index.html#top", "/INDEX.html", "/", "",
                              "/index.htm", "/assets/", "/nope.html"}) {
    EXPECT_FALSE(table().find(missing)) << missing;
    EXPECT_FALSE(table().get(missing)) << missing;
  }
  EXPECT_EQ(vorsel::media_type("/a.html"), "text/html");
  EXPECT_EQ(vorsel::media_type("/a.js"), "text/javascript");
  EXPECT_EQ(vorsel::media_type("/a.css"), "text/css");
  EXPECT_EQ(vorsel::media_type("/a.png"), "image/png");
  EXPECT_EQ(vorsel::media_type("/a.ttf"), "font/ttf");
  EXPECT_EQ(vorsel::media_type("/a.svg"), "");
}

TEST(StoredPages, PagesFollowTheirStartUpRules) {
  struct Page {
    const char* path;
    const char* title;
    bool inline_script;
    bool dark;
    std::vector<std::string> sheets;
    const char* body;
  };
  const Page pages[] = {
      {"/index.html", "Quellmark Vorsel", true, false, {"styles"}, "<body>"},
      {"/home.html", "Quellmark", false, false, {"styles", "vorsel"}, "<body class=\"qm-transparent qm-fixed\">"},
      {"/overlay.html", "Quellmark recording", false, true, {"styles"}, "<body class=\"qm-transparent\">"},
      {"/flyout.html", "Quellmark steps", false, true, {"styles"}, "<body class=\"qm-transparent\">"},
      {"/pane-card.html", "Quellmark", false, false, {"styles"}, "<body class=\"qm-transparent\">"},
      {"/run-card.html", "Quellmark", false, false, {}, "<body style=\"margin: 0; background: transparent; overflow: hidden\">"},
      {"/settings.html", "Settings", true, false, {"styles", "vorsel"}, "<body class=\"qm-fixed\">"},
      {"/setup.html", "Set up Quellmark Vorsel", true, false, {"styles"}, "<body class=\"qm-fixed\">"},
      {"/update.html", "Software Update", true, false, {"styles"}, "<body class=\"qm-fixed\">"},
      {"/library.html", "Library", true, false, {"styles", "vorsel"}, "<body>"},
      {"/viewer.html", "Viewer", true, false, {"styles", "vorsel"}, "<body>"},
  };
  std::size_t html = 0;
  for (const auto& a : table().assets) html += a.path.ends_with(".html");
  EXPECT_EQ(html, std::size(pages));
  std::regex sheet("<link rel=\"stylesheet\" href=\"/assets/(styles|vorsel)-[A-Z0-9]{8}\\.css\"");
  std::regex module("<script type=\"module\" src=\"/assets/[a-z-]+-[A-Z0-9]{8}\\.js\"></script>");
  for (const auto& p : pages) {
    auto bytes = table().get(p.path);
    ASSERT_TRUE(bytes) << p.path;
    std::string h = text(*bytes);
    EXPECT_NE(h.find(std::string("<title>") + p.title + "</title>"), std::string::npos) << p.path;
    EXPECT_EQ(inline_scripts(h).size(), p.inline_script ? 1u : 0u) << p.path;
    if (p.inline_script) {
      auto script = h.find("<script>");
      EXPECT_LT(script, h.find("</head>")) << p.path;
      EXPECT_LT(script, h.find("<link")) << p.path << ": the appearance script must come before any sheet";
    }
    EXPECT_EQ(h.find("data-theme=\"dark\"") != std::string::npos, p.dark) << p.path;
    std::vector<std::string> linked;
    for (std::sregex_iterator it(h.begin(), h.end(), sheet), end; it != end; ++it) linked.push_back((*it)[1]);
    EXPECT_EQ(linked, p.sheets) << p.path;
    auto modules = std::distance(std::sregex_iterator(h.begin(), h.end(), module), std::sregex_iterator());
    EXPECT_EQ(modules, 1) << p.path;
    EXPECT_NE(h.find("<div id=\"app\"></div>"), std::string::npos) << p.path;
    EXPECT_NE(h.find(p.body), std::string::npos) << p.path;
  }
}

class Serving : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::shell::uninstall_access_check_for_tests();
    ASSERT_TRUE(vorsel::prepare_shell(loop.shell(), context));
  }
  void TearDown() override { platform::shell::uninstall_access_check_for_tests(); }
  platform::shell::SchemeResponse fetch(const std::string& address) {
    auto f = loop.shell().fetch("main", address);
    EXPECT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return f.get();
  }
  static std::string header(const platform::shell::SchemeResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers) {
      if (n == name) return v;
    }
    return {};
  }

  vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());
  testkit::LoopThread loop;
};

TEST_F(Serving, HtmlCarriesThePolicyWithTheHashesOfWhatItRuns) {
  std::vector<std::string> global;
  for (const auto& a : table().assets) {
    if (a.path.ends_with(".js")) global.push_back(hash_source(text(*table().get(a.path))));
  }
  std::vector<std::pair<const char*, bool>> served;
  for (const char* p : kWindowPages) served.emplace_back(p, true);
  for (const char* p : kPanelPages) served.emplace_back(p, false);
  {
    for (const auto& [page, window_page] : served) {
      auto r = fetch(std::string("http://qmapp.localhost") + page);
      ASSERT_EQ(r.status, 200) << page;
      EXPECT_EQ(r.mime_type, "text/html");
      std::string expected = "script-src 'self'";
      for (const auto& h : global) expected += " " + h;
      auto inline_hashes = inline_scripts(text(r.body));
      EXPECT_EQ(inline_hashes.size(), window_page ? 1u : 0u) << page;
      for (const auto& s : inline_hashes) expected += " " + hash_source(s);
      std::string policy(kPolicy);
      policy.replace(policy.find("script-src 'self'"), 17, expected);
      EXPECT_EQ(header(r, "Content-Security-Policy"), policy) << page;
      EXPECT_EQ(hash_source("x").size(), 53u);
    }
  }
}

TEST_F(Serving, OtherAssetsComeWithoutPolicyAndMissingOnesAreNotFound) {
  for (const auto& a : table().assets) {
    if (a.path.ends_with(".html")) continue;
    auto r = fetch("qmapp://localhost" + std::string(a.path) + "?v=1");
    EXPECT_EQ(r.status, 200) << a.path;
    EXPECT_EQ(r.mime_type, vorsel::media_type(a.path));
    EXPECT_TRUE(r.headers.empty()) << a.path;
  }
  EXPECT_EQ(fetch("http://qmapp.localhost/index.html#x").status, 200);
  for (const char* missing : {"http://qmapp.localhost/nope.html", "http://qmapp.localhost/",
                              "http://qmapp.localhost/assets/"}) {
    EXPECT_EQ(fetch(missing).status, 404) << missing;
  }
}

// A table of our own, to show a picture and a broken stream.
TEST(StoredPages, ServesAFixtureTableByItsOwnRules) {
  auto pack = [](const std::string& s) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                                      reinterpret_cast<const std::uint8_t*>(s.data()), &size, out.data()));
    out.resize(size);
    return out;
  };
  std::string png = "\x89PNG\r\n\x1a\nfixture";
  auto png_packed = pack(png);
  auto page_packed = pack("<script>1</script>");
  std::vector<std::uint8_t> broken = {1, 2, 3, 4};
  const vorsel::StoredAsset assets[] = {
      {"/a.html", page_packed, 18},
      {"/assets/broken-AAAAAAAA.js", broken, 10},
      {"/assets/icon-AAAAAAAA.png", png_packed, png.size()},
      {"/assets/short-AAAAAAAA.png", png_packed, png.size() - 1},
  };
  const vorsel::HashSource page_hash[] = {{"'sha256-p'", vorsel::HashKind::Script}};
  const vorsel::PageHashes pages[] = {{"/a.html", page_hash}};
  vorsel::StoredPages fixture{assets, {}, pages};

  auto picture = vorsel::serve_stored(fixture, "/assets/icon-AAAAAAAA.png");
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.mime_type, "image/png");
  EXPECT_EQ(text(picture.body), png);
  EXPECT_EQ(vorsel::serve_stored(fixture, "/assets/broken-AAAAAAAA.js").status, 404);
  EXPECT_EQ(vorsel::serve_stored(fixture, "/assets/short-AAAAAAAA.png").status, 404);
  auto page = vorsel::serve_stored(fixture, "/a.html");
  ASSERT_EQ(page.headers.size(), 1u);
  EXPECT_NE(page.headers[0].second.find("script-src 'self' 'sha256-p';"), std::string::npos);
}

TEST(ContextMenuBlocker, IsOnePluginWithTheStoredScript) {
  auto plugin = vorsel::register_context_menu_blocker();
  EXPECT_EQ(plugin.name, "context-menu");
  fs::path source = fs::path(VORSEL_COMMAND_LIST).parent_path() / "../../../web/init/context-menu.js";
  EXPECT_EQ(plugin.script, read_file(source));
  EXPECT_NE(plugin.script.find("\"contextmenu\""), std::string::npos);
}

}  // namespace pages_test
