// The program installed as a user's desktop app: scripts/install into a
// fresh data folder under umask 022, the entry checked as the desktop's own
// tool checks it, the icon found in the theme, the installed program
// started through the entry's command with a guide file (and again, as a
// second launch), its windows carrying the class the entry names, its
// folders the user's alone, and everything taken away by --uninstall.

#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "guide_file.hpp"

namespace desktop_install_e2e_test {

namespace fs = std::filesystem;
using vorsel::e2e::write_guide_file;
using namespace std::chrono_literals;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child with these variables added to the environment; its output goes
// to `out`. Answers its pid.
pid_t start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const fs::path& out) {
  const pid_t child = ::fork();
  if (child == 0) {
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return child;
}

int finish(pid_t child, std::chrono::seconds within = 300s) {
  const auto until = std::chrono::steady_clock::now() + within;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(50ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool wait_for(const std::function<bool()>& done, std::chrono::seconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::string output_of(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    ::pclose(pipe);
  }
  return text;
}

// The desktop entry's keys of its one group.
std::map<std::string, std::string> entry_keys(const fs::path& entry) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(slurp(entry));
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find('=');
    if (at != std::string::npos && line[0] != '#') keys[line.substr(0, at)] = line.substr(at + 1);
  }
  return keys;
}

std::uint32_t png_side(const fs::path& png) {
  const std::string bytes = slurp(png);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return 0;
  auto word = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint8_t(bytes[at + 3]);
  };
  return word(16) == word(20) ? word(16) : 0;
}

// Folders under `root` (itself too) whose mode is not 0700.
std::vector<std::string> open_folders(const fs::path& root) {
  std::vector<std::string> open;
  std::error_code ec;
  auto check = [&](const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) != 0700)
      open.push_back(path.string());
  };
  check(root);
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    check(it->path());
  return open;
}

TEST(DesktopInstallEndToEnd, TheEntryStartsTheInstalledProgramWithAGuideFile) {
  ::umask(022);
  std::string made = "/tmp/vorsel-install.XXXXXX";
  ASSERT_NE(::mkdtemp(made.data()), nullptr);
  const fs::path folder(made);
  const fs::path data = folder / "data", config = folder / "config", home = folder / "home", run = folder / "run";
  fs::create_directories(home);
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  std::map<std::string, std::string> env = {
      {"XDG_DATA_HOME", data.string()}, {"XDG_CONFIG_HOME", config.string()}, {"HOME", home.string()},
      {"XDG_RUNTIME_DIR", run.string()}, {"VORSEL_INSTALL_BUILT", VORSEL_BUILD_DIR},
      {"QUELLMARK_DESKTOP", "x11"},      {"QUELLMARK_SHELL", "gtk"}};
  const fs::path script = fs::path(VORSEL_SOURCE_DIR) / "scripts" / "install";

  // Installed with the folders the desktop looks in.
  ASSERT_EQ(finish(start({script.string()}, env, folder / "install.txt")), 0) << slurp(folder / "install.txt");
  const fs::path program = data / "quellmark-vorsel" / "current" / "bin" / "quellmark-vorsel";
  EXPECT_NE(slurp(folder / "install.txt").find(program.string()), std::string::npos) << slurp(folder / "install.txt");
  ASSERT_TRUE(fs::is_regular_file(program));
  const fs::path entry = data / "applications" / "io.quellmark.vorsel.desktop";
  ASSERT_TRUE(fs::is_regular_file(entry));
  const std::string validated = output_of("desktop-file-validate '" + entry.string() + "' 2>&1; echo rc=$?");
  EXPECT_EQ(validated, "rc=0\n");
  auto keys = entry_keys(entry);
  EXPECT_EQ(keys["Name"], "Quellmark Vorsel");
  EXPECT_EQ(keys["Exec"], "\"" + program.string() + "\" %F");
  EXPECT_EQ(keys["Icon"], "io.quellmark.vorsel");
  EXPECT_EQ(keys["StartupWMClass"], "io.quellmark.vorsel");
  EXPECT_EQ(keys.count("MimeType"), 0u);
  EXPECT_TRUE(fs::exists(data / "applications" / "mimeinfo.cache")) << "the desktop database was not updated";
  EXPECT_EQ(slurp(data / "applications" / "mimeinfo.cache").find("io.quellmark.vorsel"), std::string::npos);

  // The icon at every usual size, and found by the theme as a desktop finds it.
  for (std::uint32_t side : {16u, 24u, 32u, 48u, 64u, 128u, 256u, 512u}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    EXPECT_EQ(png_side(data / "icons" / "hicolor" / size / "apps" / "io.quellmark.vorsel.png"), side) << size;
  }
  EXPECT_TRUE(fs::exists(data / "icons" / "hicolor" / "scalable" / "apps" / "io.quellmark.vorsel.svg"));
  GtkIconTheme* theme = gtk_icon_theme_new();
  const std::string icons = (data / "icons").string();
  const gchar* path[] = {icons.c_str(), "/usr/share/icons"};
  gtk_icon_theme_set_search_path(theme, path, 2);
  GtkIconInfo* found = gtk_icon_theme_lookup_icon(theme, "io.quellmark.vorsel", 48, GTK_ICON_LOOKUP_NO_SVG);
  ASSERT_NE(found, nullptr) << "the theme does not find the icon";
  EXPECT_EQ(std::string(gtk_icon_info_get_filename(found)),
            (data / "icons" / "hicolor" / "48x48" / "apps" / "io.quellmark.vorsel.png").string());
  g_object_unref(found);
  g_object_unref(theme);

  // Started as the menu starts it: the entry's command, %F the guide file.
  const fs::path file = home / "Invoices.qmf";
  ASSERT_NO_FATAL_FAILURE(write_guide_file(file));
  const std::string exec = keys["Exec"];
  ASSERT_EQ(exec.substr(exec.size() - 3), " %F");
  const std::string command = exec.substr(1, exec.size() - 5);  // the quoted program
  const fs::path out = folder / "program.txt";
  const pid_t program_pid = start({command, file.string()}, env, out);
  const std::string read_line = "The guide file " + file.string() + " was read: 1 guide(s) wait to be imported.";
  ASSERT_TRUE(wait_for([&] { return slurp(out).find(read_line) != std::string::npos; }, 90s)) << slurp(out);

  // The Library window shows the import, named with the entry's class.
  const std::string library_line = "\"Library\": (\"io.quellmark.vorsel\" \"io.quellmark.vorsel\")";
  std::string library_id;
  ASSERT_TRUE(wait_for(
      [&] {
        std::istringstream tree(output_of("xwininfo -root -tree"));
        for (std::string line; std::getline(tree, line);) {
          if (line.find(library_line) == std::string::npos) continue;
          std::istringstream words(line);
          words >> library_id;
          if (output_of("xwininfo -id " + library_id).find("IsViewable") != std::string::npos) return true;
        }
        return false;
      },
      30s))
      << output_of("xwininfo -root -tree");
  EXPECT_EQ(output_of("xwininfo -root -tree").find("(\"quellmark-vorsel\""), std::string::npos)
      << "a window of the program still carries the executable's name";

  // Started again through the entry: the running program takes the file.
  const fs::path again = home / "Invoices again.qmf";
  ASSERT_NO_FATAL_FAILURE(write_guide_file(again));
  EXPECT_EQ(finish(start({command, again.string()}, env, folder / "second.txt"), 60s), 0) << slurp(folder / "second.txt");
  EXPECT_NE(slurp(folder / "second.txt").find("handed to it"), std::string::npos);
  const std::string again_line = "The guide file " + again.string() + " was read: 1 guide(s) wait to be imported.";
  EXPECT_TRUE(wait_for([&] { return slurp(out).find(again_line) != std::string::npos; }, 30s)) << slurp(out);

  ::kill(program_pid, SIGTERM);
  EXPECT_EQ(finish(program_pid, 60s), 0) << slurp(out);

  // Made under umask 022, still the user's alone.
  EXPECT_EQ(open_folders(data / "io.quellmark.vorsel"), std::vector<std::string>{});
  EXPECT_EQ(open_folders(config / "io.quellmark.vorsel"), std::vector<std::string>{});

  // Taken away again; the user's own data stays.
  ASSERT_EQ(finish(start({script.string(), "--uninstall"}, env, folder / "uninstall.txt")), 0)
      << slurp(folder / "uninstall.txt");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(data / "quellmark-vorsel"));
  EXPECT_FALSE(fs::exists(data / "icons" / "hicolor" / "48x48" / "apps" / "io.quellmark.vorsel.png"));
  EXPECT_TRUE(fs::exists(data / "io.quellmark.vorsel"));
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace desktop_install_e2e_test
