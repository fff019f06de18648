// The compiled-in context: identity, versions, the window table, the
// plug-in settings and the default icon.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/shell/access.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/app.hpp"

namespace vorsel {
void PrintTo(const SemVer& v, std::ostream* os) { *os << v.text(); }
}  // namespace vorsel

namespace context_test {

using vorsel::SemVer;

const vorsel::AppContext& context() {
  static const vorsel::AppContext c = vorsel::build_app_context(vorsel::stored_pages());
  return c;
}

TEST(Identity, IsExactlyAsBuiltAndCarriedIntoThePackage) {
  const auto& c = context();
  EXPECT_EQ(c.product_name, "Quellmark Vorsel");
  EXPECT_EQ(c.version, "1.5.1");
  EXPECT_EQ(c.identifier, "io.quellmark.vorsel");
  EXPECT_EQ(c.package.name, "Quellmark Vorsel");
  EXPECT_EQ(c.package.package_name, "quellmark-vorsel");
  EXPECT_EQ(c.package.version, *SemVer::parse("1.5.1"));
  EXPECT_TRUE(c.package.version.pre_release.empty() && c.package.version.build.empty());
  EXPECT_EQ(c.package.authors, "");
  EXPECT_EQ(c.package.description, "");
  EXPECT_EQ(c.security.policy.size(), 425u);
  EXPECT_EQ(c.pages, &vorsel::stored_pages());
}

TEST(SemVer, ParsesOnlyWellFormedVersions) {
  for (const char* bad : {"", "1", "1.5", "1.5.1.0", "01.5.1", "1.05.1", "1.5.1-", "1.5.1-01", "1.5.1+",
                          "1.5.1-a..b", "1.5.1-a_b", "v1.5.1", "1.5.1 ", "-1.5.1", "1.5.x"}) {
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
  }
  auto v = SemVer::parse("2.10.0-rc.1+build.7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->minor, 10u);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "7"}));
  EXPECT_EQ(v->text(), "2.10.0-rc.1+build.7");
}

TEST(SemVer, OrdersByPrecedence) {
  auto v = [](const char* t) { return *SemVer::parse(t); };
  EXPECT_EQ(v("1.5.1"), v("1.5.1"));
  EXPECT_LT(v("1.5.1"), v("1.5.2"));
  EXPECT_LT(v("1.5.1"), v("1.6.0"));
  EXPECT_LT(v("1.9.9"), v("1.10.0"));
  // Each ranks below the next.
  const char* ladder[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                          "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ladder); ++i) {
    EXPECT_LT(v(ladder[i]), v(ladder[i + 1])) << ladder[i] << " < " << ladder[i + 1];
  }
  EXPECT_LT(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000"));
  EXPECT_EQ(v("1.5.1+a"), v("1.5.1+b.2"));
  EXPECT_LT(v("1.5.1-rc.1+zzz"), v("1.5.1"));
}

TEST(WindowTable, HasTheSixRowsAllHidden) {
  const auto& rows = context().windows;
  std::vector<std::string> labels;
  for (const auto& r : rows) {
    labels.push_back(r.label);
    EXPECT_FALSE(r.visible) << r.label;
    EXPECT_TRUE(r.minimisable && r.closable && r.decorated && r.shadow && r.file_drop) << r.label;
    EXPECT_FALSE(r.transparent || r.always_on_top || r.skip_taskbar || r.capture_protected) << r.label;
    EXPECT_FALSE(r.theme || r.background || r.x || r.max_width) << r.label;
    // A frame that may not be maximised may not be resized either.
    if (!r.maximisable) {
      EXPECT_FALSE(r.resizable) << r.label;
    }
    EXPECT_EQ(r.made_at_start, r.label == "main" || r.label == "settings") << r.label;
    EXPECT_EQ(r.centred, r.label == "update" || r.label == "library" || r.label == "viewer") << r.label;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "settings", "setup", "update", "library", "viewer"}));

  const auto* main = vorsel::find_window_row("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->title, context().product_name);
  EXPECT_EQ(main->page, "index.html");
  struct Minimum {
    const char* label;
    std::optional<double> w, h;
    bool resizable;
  };
  for (const auto& m : {Minimum{"main", 640, 480, true}, Minimum{"library", 640, 420, true},
                        Minimum{"viewer", 640, 480, true}, Minimum{"settings", {}, {}, false},
                        Minimum{"setup", {}, {}, false}, Minimum{"update", {}, {}, false}}) {
    const auto* r = vorsel::find_window_row(m.label);
    ASSERT_TRUE(r) << m.label;
    EXPECT_EQ(r->min_width, m.w) << m.label;
    EXPECT_EQ(r->min_height, m.h) << m.label;
    EXPECT_EQ(r->resizable, m.resizable) << m.label;
    EXPECT_EQ(r->maximisable, m.resizable) << m.label;
  }
}

TEST(WindowTable, PanelAndUnknownLabelsFindNoRow) {
  for (const char* label : {"home", "overlay", "flyout", "pane-card", "run-card", "Main", "main ", "mai", ""}) {
    EXPECT_EQ(vorsel::find_window_row(label), nullptr) << label;
  }
}

TEST(StartWindows, MainAndSettingsExistHiddenOnceTheLoopIsReady) {
  testkit::LoopThread loop;
  auto& shell = loop.shell();
  ASSERT_TRUE(vorsel::prepare_shell(shell, context()));
  loop.on_loop([&] { vorsel::create_start_windows(shell, context()); });
  EXPECT_EQ(shell.window_labels(), (std::vector<std::string>{"main", "settings"}));
  for (const char* label : {"main", "settings"}) {
    EXPECT_EQ(shell.is_visible(label).value(), false) << label;
  }
  for (const char* label : {"setup", "update", "library", "viewer"}) EXPECT_FALSE(shell.has_window(label));
  auto window_spec = shell.window_spec("settings");
  EXPECT_EQ(window_spec.url, "settings.html");
  EXPECT_FALSE(window_spec.resizable || window_spec.maximizable);
  EXPECT_EQ(shell.window_spec("main").min_width, 640);
  // The check cannot be put in twice.
  EXPECT_FALSE(vorsel::prepare_shell(shell, context()));
  platform::shell::uninstall_access_check_for_tests();
}

TEST(DefaultIcon, Is32By32RgbaInPlace) {
  auto rgba = vorsel::default_icon_rgba();
  EXPECT_EQ(rgba.size(), 4096u);
  EXPECT_EQ(context().default_icon.data(), rgba.data());  // referred to, not copied
  auto icon = vorsel::default_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(icon.rgba, platform::shell::Bytes(rgba.begin(), rgba.end()));
  // A rounded square: the corner is clear, the middle is opaque.
  EXPECT_EQ(rgba[3], 0);
  EXPECT_EQ(rgba[(16 * 32 + 16) * 4 + 3], 255);
}

std::string decode_base64(const std::string& text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts the padding as decoded zero bytes.
  std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

TEST(PluginSettings, AreTheTwoEntriesAsBuilt) {
  const auto& plugins = context().plugins;
  auto pubkey = std::string(vorsel::update_public_key());
  json::Ordered expected = json::Ordered::parse(R"({
    "deep-link": {"desktop": {"schemes": ["quellmark-vorsel"]}},
    "updater": {"endpoints": [], "pubkey": ")" + pubkey + R"(", "windows": {"installMode": "passive"}}
  })");
  EXPECT_EQ(plugins, expected);
  EXPECT_EQ(plugins.dump().find("\"endpoints\":[]") != std::string::npos, true);

  // The key is the two-line public-key file: a comment naming the key id, then the key.
  EXPECT_EQ(pubkey.size(), 152u);
  std::string file = decode_base64(pubkey);
  auto newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  std::string comment = file.substr(0, newline);
  EXPECT_EQ(comment.rfind("untrusted comment: minisign public key ", 0), 0u) << comment;
  EXPECT_EQ(comment.size(), 39u + 16u);
  std::string key = file.substr(newline + 1);
  ASSERT_EQ(key.back(), '\n');
  key.pop_back();
  std::string raw = decode_base64(key);
  EXPECT_EQ(raw.size(), 42u);
  EXPECT_EQ(raw.substr(0, 2), "Ed");
}

TEST(PluginSettings, RewriteSetsTheEndpointOnlyWhenItCan) {
  auto built = vorsel::built_plugin_settings();

  auto rewritten = built;
  vorsel::set_updater_endpoint(rewritten, "https://updates.example/manifest.json", false);
  EXPECT_EQ(rewritten["updater"]["endpoints"], json::Ordered::array({"https://updates.example/manifest.json"}));
  EXPECT_EQ(rewritten["updater"]["dangerousInsecureTransportProtocol"], false);
  EXPECT_EQ(rewritten["updater"]["pubkey"], built["updater"]["pubkey"]);
  EXPECT_EQ(rewritten["updater"]["windows"], built["updater"]["windows"]);
  EXPECT_EQ(rewritten["updater"].size(), 4u);
  EXPECT_EQ(rewritten["deep-link"], built["deep-link"]);

  auto untouched = built;
  vorsel::set_updater_endpoint(untouched, std::nullopt, false);
  EXPECT_EQ(untouched, built);
  EXPECT_EQ(untouched["updater"].size(), 3u);

  for (json::Ordered odd : {json::Ordered("text"), json::Ordered::array({1}), json::Ordered(nullptr)}) {
    auto settings = built;
    settings["updater"] = odd;
    auto before = settings;
    vorsel::set_updater_endpoint(settings, "https://updates.example/m.json", false);
    EXPECT_EQ(settings, before) << odd.dump();
  }
  auto missing = built;
  missing.erase("updater");
  auto before = missing;
  vorsel::set_updater_endpoint(missing, "https://updates.example/m.json", false);
  EXPECT_EQ(missing, before);
}

}  // namespace context_test
