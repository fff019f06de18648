// The stored pages in real web views: the page policy as WebKit enforces
// it, the picture schemes, the appearance before the first paint, the
// theme following the system, and the context-menu blocker.

#include <arpa/inet.h>
#include <brotli/encode.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "own_process.hpp"
#include "platform/gtk/shell.hpp"
#include "platform/gtk/testing.hpp"
#include "vorsel/app.hpp"

using json::Value;

namespace pages_e2e_test {

using namespace platform::shell;

// How long a test waits for a page to report.
constexpr std::chrono::seconds kPageWait{20};

// GTK's settings exist once the shell has started GTK.
void set_system_dark(bool dark) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

std::string hash_source(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string b64(48, '\0');
  b64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, 32)));
  return "'sha256-" + b64 + "'";
}

Bytes pack(std::string_view s) {
  Bytes out(BrotliEncoderMaxCompressedSize(s.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const std::uint8_t*>(s.data()), &size, out.data());
  out.resize(size);
  return out;
}

Bytes png() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 3);
  gdk_pixbuf_fill(pixbuf, 0x2080c0ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  Bytes bytes(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// Reports what the page looks like once it has loaded, and again after
// every change of the colour scheme. An init script, so it runs whatever
// the page's policy allows; a page may add findings through `__probe`.
constexpr const char* kReporter = R"JS(
(function () {
  var violations = [];
  document.addEventListener("securitypolicyviolation", function (e) { violations.push(e.effectiveDirective || e.violatedDirective); });
  function report(when) {
    var root = document.documentElement;
    var bar = document.createElement("div");
    bar.className = "qm-titlebar";
    document.body.appendChild(bar);
    var found = {
      when: when,
      page: location.pathname,
      theme: root.getAttribute("data-theme"),
      system: root.getAttribute("data-system"),
      titlebar: getComputedStyle(bar).display,
      background: getComputedStyle(document.body).backgroundColor,
      violations: violations
    };
    bar.remove();
    if (typeof globalThis.__probe === "function") found.probe = globalThis.__probe();
    webkit.messageHandlers.quellmark.postMessage({ op: "invoke", name: "report", json: JSON.stringify(found) });
  }
  addEventListener("load", function () {
    setTimeout(function () { report("load"); }, 400);
    matchMedia("(prefers-color-scheme: dark)").addEventListener("change", function () {
      setTimeout(function () { report("change"); }, 400);
    });
  });
})();
)JS";

// A stored-page table of test pages, served by the program's own rules,
// beside the program's real table.
struct Fixture {
  struct Entry {
    std::string path;
    Bytes packed;
    std::size_t size;
    std::vector<std::string> hashes;
  };
  std::vector<Entry> entries;
  std::vector<vorsel::StoredAsset> assets;
  std::vector<std::vector<vorsel::HashSource>> hash_lists;
  std::vector<vorsel::PageHashes> pages;
  vorsel::StoredPages table;

  // `hashed` scripts are allowed by their hash; `stale` ones carry a hash
  // over a text one character off.
  void page(std::string path, std::string body, std::vector<std::string> hashed, std::vector<std::string> stale = {}) {
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><link rel=\"stylesheet\" href=\"" +
                       styles_path() + "\"></head><body>" + body;
    Entry e{std::move(path), {}, 0, {}};
    for (const auto& s : hashed) {
      html += "<script>" + s + "</script>";
      e.hashes.push_back(hash_source(s));
    }
    for (const auto& s : stale) {
      html += "<script>" + s + "</script>";
      e.hashes.push_back(hash_source(s + " "));
    }
    html += "</body></html>";
    e.packed = pack(html);
    e.size = html.size();
    entries.push_back(std::move(e));
  }

  void seal() {
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.path < b.path; });
    for (const auto& e : entries) {
      assets.push_back({e.path, e.packed, e.size});
      hash_lists.emplace_back();
      for (const auto& h : e.hashes) hash_lists.back().push_back({h, vorsel::HashKind::Script});
    }
    for (std::size_t i = 0; i < entries.size(); ++i) pages.push_back({entries[i].path, hash_lists[i]});
    table = vorsel::StoredPages{assets, {}, pages};
  }

  static std::string styles_path() {
    for (const auto& a : vorsel::stored_pages().assets) {
      if (a.path.starts_with("/assets/styles-")) return std::string(a.path);
    }
    return {};
  }
};

struct Site {
  Fixture fixture;
  std::set<std::string> withheld_scripts;  // serve no module script to these pages' windows
  bool withhold_all_scripts = false;
  std::map<std::string, std::vector<Value>> reports;  // by window
  std::unique_ptr<Shell> shell;

  void start() {
    fixture.seal();
    gtk::Options options;
    options.identifier = "io.quellmark.vorsel-e2e";
    options.product_name = "Quellmark Vorsel";
    options.version = "1.5.1";
    options.pages = [this](const std::string& path) -> std::optional<gtk::Page> {
      if (withhold_all_scripts && path.ends_with(".js")) return std::nullopt;
      const auto& table = fixture.table.find(path) ? fixture.table : vorsel::stored_pages();
      auto r = vorsel::serve_stored(table, path);
      if (r.status != 200) return std::nullopt;
      return gtk::Page{r.mime_type, std::move(r.body), std::move(r.headers)};
    };
    std::string error;
    shell = gtk::make_shell(std::move(options), &error);
    ASSERT_TRUE(shell) << error;
    shell->add_init_script(vorsel::register_context_menu_blocker().script);
    shell->add_init_script(kReporter);
    for (const char* scheme : {"qmframe", "razezuv", "qmrun", "qmlib"}) {
      shell->register_scheme(scheme, [](SchemeRequest, SchemeResponder responder) {
        responder.respond(SchemeResponse{200, "image/png", {}, png()});
      });
    }
    shell->set_command_handler([this](Invoke call, Responder responder) {
      if (call.command == "report") reports[call.window].push_back(std::get<Value>(call.payload));
      responder.resolve(Value());
    });
  }

  void open(const std::string& label, const std::string& page) {
    WindowSpec window_spec;
    window_spec.label = label;
    window_spec.url = page;
    window_spec.width = 480;
    window_spec.height = 360;
    ASSERT_TRUE(shell->create_window(window_spec));
    ASSERT_TRUE(shell->show(label));
  }

  const Value& wait_report(const std::string& label, std::size_t count = 1) {
    EXPECT_TRUE(vorsel::e2e::pump_until([&] { return reports[label].size() >= count; }, kPageWait))
        << label << " never reported";
    static const Value none = Value::object();
    return reports[label].size() >= count ? reports[label][count - 1] : none;
  }
};

TEST(StoredPagesInWebViews, WindowPagesAreDarkBeforeTheirScriptsOnADarkSystem) {
  Site site;
  site.withhold_all_scripts = true;
  site.start();
  set_system_dark(true);
  for (const char* page : {"index", "settings", "setup", "update", "library", "viewer"}) {
    site.open(page, std::string(page) + ".html");
  }
  for (const char* page : {"index", "settings", "setup", "update", "library", "viewer"}) {
    const auto& r = site.wait_report(page);
    EXPECT_EQ(r["theme"], "dark") << page << ": " << r.dump();
    EXPECT_EQ(r["background"], "rgb(13, 17, 23)") << page;
  }
}

TEST(StoredPagesInWebViews, OverlayAndFlyoutStayDarkUnderALightSystem) {
  Site site;
  site.start();
  set_system_dark(false);
  site.open("overlay", "overlay.html");
  site.open("flyout", "flyout.html");
  site.open("index", "index.html");
  for (const char* page : {"overlay", "flyout"}) {
    const auto& r = site.wait_report(page);
    EXPECT_EQ(r["theme"], "dark") << page << ": " << r.dump();
    EXPECT_EQ(r["system"], "windows") << page;
    // This build's frames are the system's, so transparent pages are painted.
    EXPECT_EQ(r["background"], "rgb(13, 17, 23)") << page;
  }
  EXPECT_EQ(site.wait_report("index")["theme"], "light");
}

// A page's messages are carried by threads of the engine's in this process.
// None of them, nor any other thread of the program, runs under a
// real-time policy, even where the process could grant one (as root): such
// a thread, spinning, once held the program's main loop still for about a
// second at a time.
TEST(StoredPagesInWebViews, NoThreadOfTheProgramRunsUnderARealTimePolicy) {
  Site site;
  site.start();
  site.open("main", "index.html");
  site.wait_report("main");
  std::size_t threads = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const auto tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    const int asked = ::sched_getscheduler(tid);
    if (asked < 0) continue;  // the thread has ended since
    const int policy = asked & ~SCHED_RESET_ON_FORK;
    ++threads;
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    EXPECT_TRUE(policy == SCHED_OTHER || policy == SCHED_BATCH || policy == SCHED_IDLE)
        << "thread " << tid << " (" << name << ") runs under policy " << policy;
  }
  EXPECT_GT(threads, 1u);
}

TEST(StoredPagesInWebViews, MainShowsItsPageWithoutTheKitTitleBar) {
  Site site;
  site.start();
  set_system_dark(false);
  site.open("main", "index.html");
  const auto first = site.wait_report("main");
  EXPECT_EQ(first["theme"], "light") << first.dump();
  EXPECT_EQ(first["system"], "windows");
  EXPECT_EQ(first["titlebar"], "none");
  EXPECT_EQ(first["background"], "rgb(244, 246, 246)");
  EXPECT_EQ(first["violations"], Value::array()) << "the stored page breaks its own policy";

  if (const char* shot = std::getenv("VORSEL_E2E_SCREENSHOT")) {
    auto picture = gtk::testing::window_picture(*site.shell, "main");
    if (picture) {
      GdkPixbuf* pb = gdk_pixbuf_new_from_data(picture->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, picture->width,
                                               picture->height, picture->width * 4, nullptr, nullptr);
      gdk_pixbuf_save(pb, shot, "png", nullptr, nullptr);
      g_object_unref(pb);
    }
  }

}

TEST(StoredPagesInWebViews, AThemeSwitchRethemesAnOpenPage) {
  Site site;
  site.start();
  set_system_dark(false);
  site.open("main", "index.html");
  EXPECT_EQ(site.wait_report("main")["theme"], "light");
  set_system_dark(true);
  const auto second = site.wait_report("main", 2);
  EXPECT_EQ(second["when"], "change");
  EXPECT_EQ(second["theme"], "dark") << second.dump();
  EXPECT_EQ(second["background"], "rgb(13, 17, 23)");
  set_system_dark(false);
}

// A server on the loopback address that only counts who reaches it.
struct LoopbackServer {
  int fd = -1;
  int port = 0;
  int reached = 0;
  LoopbackServer() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 8);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  void poll() {
    for (int c; (c = ::accept(fd, nullptr, nullptr)) >= 0;) {
      ++reached;
      ::close(c);
    }
  }
  ~LoopbackServer() { ::close(fd); }
};

TEST(StoredPagesInWebViews, ThePolicyRefusesWhatAPageMustNotDo) {
  LoopbackServer server;
  std::string remote = "http://127.0.0.1:" + std::to_string(server.port);
  Site site;
  site.fixture.page("/policy.html",
                    "<div id=\"styled\" style=\"color: rgb(1, 2, 3)\">a</div><style>#sheet{color: rgb(4, 5, 6)}</style>"
                    "<div id=\"sheet\">b</div>",
                    {"globalThis.__ran = (globalThis.__ran || []).concat('hashed');"
                     "var f = document.createElement('iframe'); f.src = '/frame.html'; document.body.appendChild(f);"
                     "var o = document.createElement('object'); o.data = '/thing.png'; document.body.appendChild(o);"
                     "try { new Worker('/worker.js'); } catch (e) { globalThis.__worker = 'threw'; }"
                     "var b = document.createElement('base'); b.href = 'http://example.com/'; document.head.appendChild(b);"
                     "var a = document.createElement('audio'); a.src = '/sound.wav'; document.body.appendChild(a); a.load();"
                     "var i = new Image(); i.src = '" + remote + "/picture.png'; document.body.appendChild(i);"
                     "fetch('" + remote + "/data').catch(function () {});"
                     "var form = document.createElement('form'); form.action = '/submit'; form.method = 'post';"
                     "document.body.appendChild(form); form.submit();"
                     "globalThis.__probe = function () { return { ran: globalThis.__ran, worker: globalThis.__worker || '',"
                     " styled: getComputedStyle(document.getElementById('styled')).color,"
                     " sheet: getComputedStyle(document.getElementById('sheet')).color }; };"},
                    {"globalThis.__ran = (globalThis.__ran || []).concat('stale');"});
  site.start();
  site.open("main", "policy.html");
  ASSERT_TRUE(vorsel::e2e::pump_until(
      [&] {
        server.poll();
        return !site.reports["main"].empty();
      },
      kPageWait));
  for (int i = 0; i < 50; ++i) {
    server.poll();
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(10000);
  }
  const auto& r = site.reports["main"][0];
  EXPECT_EQ(r["probe"]["ran"], Value::parse(R"(["hashed"])")) << r.dump();
  EXPECT_EQ(r["probe"]["styled"], "rgb(1, 2, 3)");
  EXPECT_EQ(r["probe"]["sheet"], "rgb(4, 5, 6)");
  EXPECT_EQ(server.reached, 0) << "a picture or a fetch reached a server outside the program";
  std::set<std::string> refused;
  for (const auto& v : r["violations"]) refused.insert(v.get<std::string>());
  // WebKit names the refusal of an inline script after script-src-elem.
  EXPECT_TRUE(refused.count("script-src") || refused.count("script-src-elem")) << r["violations"].dump();
  for (const char* directive : {"frame-src", "object-src", "base-uri", "media-src", "img-src",
                                "connect-src", "form-action"}) {
    EXPECT_TRUE(refused.count(directive)) << directive << " refused nothing: " << r["violations"].dump();
  }
  EXPECT_TRUE(refused.count("worker-src") || r["probe"]["worker"] == "threw") << r.dump();
}

TEST(StoredPagesInWebViews, ThePictureSchemesLoadInBothForms) {
  Site site;
  std::string script = "globalThis.__pics = {};";
  for (const char* scheme : {"qmframe", "razezuv", "qmrun", "qmlib"}) {
    for (std::string address : {std::string("http://") + scheme + ".localhost/p1", std::string(scheme) + "://localhost/p1"}) {
      script += "(function () { var i = new Image(); i.onload = function () { __pics['" + address +
                "'] = 'loaded'; }; i.onerror = function () { __pics['" + address + "'] = 'refused'; }; i.src = '" +
                address + "'; })();";
    }
  }
  script += "globalThis.__probe = function () { return __pics; };";
  site.fixture.page("/pictures.html", "", {script});
  site.start();
  site.open("main", "pictures.html");
  const auto& r = site.wait_report("main");
  for (const char* scheme : {"qmframe", "razezuv", "qmrun", "qmlib"}) {
    for (std::string address : {std::string("http://") + scheme + ".localhost/p1", std::string(scheme) + "://localhost/p1"}) {
      EXPECT_EQ(r["probe"].value(address, std::string("unsettled")), "loaded") << address << ": " << r.dump();
    }
  }
}

TEST(StoredPagesInWebViews, NoContextMenuOutsideTextFields) {
  Site site;
  site.fixture.page("/menu.html", "<button id=\"b\">Go</button><input id=\"t\" type=\"text\"><textarea id=\"a\"></textarea>",
                    {"globalThis.__probe = function () { var out = {}; ['b', 't', 'a'].forEach(function (id) {"
                     " var e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });"
                     " document.getElementById(id).dispatchEvent(e); out[id] = e.defaultPrevented ? 'blocked' : 'menu'; });"
                     " return out; };"});
  site.start();
  site.open("main", "menu.html");
  const auto& r = site.wait_report("main");
  EXPECT_EQ(r["probe"], Value::parse(R"({"b":"blocked","t":"menu","a":"menu"})")) << r.dump();
}

}  // namespace pages_e2e_test
