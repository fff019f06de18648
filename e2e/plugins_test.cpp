// The GTK shell's plug-ins on a real X display and session bus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "file_chooser.hpp"
#include "harness.hpp"
#include "platform/gtk/testing.hpp"
#include "x_client.hpp"

namespace plugins_test {

using namespace platform::shell;
using namespace std::chrono_literals;

TEST(Tray, MenuHoldsItsItemsAndAClickReachesTheHandler) {
  auto shell = e2e::make_shell();
  Icon icon{16, 16, Bytes(16 * 16 * 4, 0x80)};
  ASSERT_TRUE(shell->tray().set_icon(icon));
  EXPECT_FALSE(shell->tray().set_icon(Icon{16, 16, Bytes(10)})) << "pixels that do not fill the size";
  shell->tray().set_title("Quellmark Vorsel");
  std::vector<MenuItem> items = {
      {"quellmark.record", "Record", true, std::nullopt},
      {"", "", true, std::nullopt},
      {"quellmark.pause", "Pause", false, std::nullopt},
      {"quellmark.outline", "Show outline", true, true},
      {"quellmark.quit", "Quit", true, std::nullopt},
  };
  shell->tray().set_menu(items);
  std::vector<std::string> clicked;
  shell->tray().on_menu([&](const std::string& id) { clicked.push_back(id); });

  auto held = gtk::testing::tray_menu(*shell);
  ASSERT_EQ(held.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(held[i].id, items[i].id);
    if (items[i].id.empty()) continue;
    EXPECT_EQ(held[i].text, items[i].text);
    EXPECT_EQ(held[i].enabled, items[i].enabled);
    EXPECT_EQ(held[i].checked, items[i].checked);
  }
  EXPECT_TRUE(clicked.empty()) << "building the menu clicks nothing";
  EXPECT_TRUE(gtk::testing::activate_tray_item(*shell, "quellmark.record"));
  EXPECT_FALSE(gtk::testing::activate_tray_item(*shell, "quellmark.pause")) << "a disabled item takes no click";
  EXPECT_FALSE(gtk::testing::activate_tray_item(*shell, "quellmark.nothing"));
  EXPECT_EQ(clicked, std::vector<std::string>{"quellmark.record"});

  shell->tray().set_menu({{"quellmark.quit", "Quit", true, std::nullopt}});
  EXPECT_EQ(gtk::testing::tray_menu(*shell).size(), 1u) << "rebuilt on request";
}

TEST(GlobalShortcuts, FireWhenPressedAndRefuseTakenOrImpossibleCombinations) {
  auto shell = e2e::make_shell();
  auto& keys = shell->global_shortcuts();
  std::vector<std::string> fired;
  keys.on_shortcut([&](const std::string& accel, GlobalShortcuts::State) { fired.push_back(accel); });

  ASSERT_TRUE(keys.register_shortcut("Ctrl+Alt+Shift+R"));
  EXPECT_TRUE(keys.is_registered("Ctrl+Alt+Shift+R"));
  ASSERT_TRUE(keys.register_shortcut("Ctrl+Shift+F9"));
  EXPECT_FALSE(keys.register_shortcut("Ctrl+NoSuchKey"));
  EXPECT_FALSE(keys.is_registered("Ctrl+NoSuchKey"));

  // Another program holds Ctrl+Alt+Shift+P.
  e2e::XClient other;
  ASSERT_TRUE(other.connected());
  other.grab_ctrl_alt_shift("p");
  EXPECT_FALSE(keys.register_shortcut("Ctrl+Alt+Shift+P"));
  EXPECT_FALSE(keys.is_registered("Ctrl+Alt+Shift+P"));

  // The user presses Ctrl+Shift+F9.
  other.press_chord({"Control_L", "Shift_L", "F9"});
  EXPECT_TRUE(e2e::pump_until([&] { return !fired.empty(); }, 5s));
  EXPECT_EQ(fired, std::vector<std::string>{"Ctrl+Shift+F9"});

  // Shift changes the symbol of a letter or a digit ("R", "!"): the press
  // still counts as the shortcut bound.
  ASSERT_TRUE(keys.register_shortcut("Ctrl+Shift+1"));
  for (const auto& [chord, shortcut] :
       {std::pair{std::vector<std::string>{"Control_L", "Alt_L", "Shift_L", "r"}, "Ctrl+Alt+Shift+R"},
        std::pair{std::vector<std::string>{"Control_L", "Shift_L", "1"}, "Ctrl+Shift+1"}}) {
    fired.clear();
    other.press_chord(chord);
    EXPECT_TRUE(e2e::pump_until([&] { return !fired.empty(); }, 5s)) << shortcut;
    EXPECT_EQ(fired, std::vector<std::string>{shortcut});
  }
  // Num Lock on adds its modifier to the press.
  other.press_chord({"Num_Lock"});
  fired.clear();
  other.press_chord({"Control_L", "Alt_L", "Shift_L", "r"});
  EXPECT_TRUE(e2e::pump_until([&] { return !fired.empty(); }, 5s)) << "with Num Lock on";
  other.press_chord({"Num_Lock"});

  keys.unregister_shortcut("Ctrl+Alt+Shift+R");
  EXPECT_FALSE(keys.is_registered("Ctrl+Alt+Shift+R"));
}

TEST(StartAtLogin, EntryOfTheUserHoldsTheLoginArgument) {
  auto shell = e2e::make_shell();
  auto& login = shell->start_at_login();
  std::string entry = gtk::testing::autostart_entry(*shell);
  EXPECT_EQ(entry, std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/io.quellmark.vorsel-e2e.desktop");
  ASSERT_TRUE(login.enable());
  EXPECT_TRUE(*login.is_enabled());
  ASSERT_TRUE(login.disable());
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST(SingleInstance, ASecondLaunchHandsOverItsArgumentsAndFolderAndExits) {
  std::string folder = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/single-instance-test";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  gtk::Options options;
  options.runtime_folder = folder;
  auto shell = e2e::make_shell(options);
  std::optional<std::pair<std::vector<std::string>, std::string>> handed;
  shell->single_instance().on_second_launch(
      [&](std::vector<std::string> args, std::string cwd) { handed.emplace(std::move(args), std::move(cwd)); });
  auto role = shell->single_instance().claim("io.quellmark.vorsel-e2e", {}, "/");
  ASSERT_TRUE(role) << role.error().message;
  ASSERT_EQ(*role, SingleInstance::Role::Primary);

  std::string cwd = std::string(std::getenv("HOME"));
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(9);
    ::execl("/proc/self/exe", "shell_e2e_tests", "--second-launch", folder.c_str(), "/tmp/a guide.qmf",
            "--at-login", static_cast<char*>(nullptr));
    ::_exit(9);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  bool exited = e2e::pump_until([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20s);
  ASSERT_TRUE(exited);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  ASSERT_TRUE(e2e::pump_until([&] { return handed.has_value(); }, 5s));
  EXPECT_EQ(handed->first, (std::vector<std::string>{"/tmp/a guide.qmf", "--at-login"}));
  EXPECT_EQ(handed->second, cwd);
}

// The dialog GTK shows when no desktop portal stands in for it.
GtkFileChooser* open_dialog() { return e2e::open_file_chooser(); }

TEST(FileDialog, AnswersTheChosenPathOrNothingWhenCancelled) {
  auto shell = e2e::make_shell();
  std::string home = std::getenv("HOME");
  std::string guide = home + "/Guide.QMF";
  std::ofstream(guide) << "x";

  FileDialogRequest request;
  request.title = "Open a guide";
  request.default_path = home;
  request.filters = {{"Guides", {"qmf"}}};
  std::optional<std::optional<std::string>> answer;
  shell->file_dialog().pick(request, [&](std::optional<std::string> path) { answer = std::move(path); });
  GtkFileChooser* dialog = nullptr;
  ASSERT_TRUE(e2e::pump_until([&] { return (dialog = open_dialog()) != nullptr; }, 5s));
  GtkFileFilter* filter = gtk_file_chooser_get_filter(dialog);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Guides");
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = "Guide.QMF";
  EXPECT_TRUE(gtk_file_filter_filter(filter, &info)) << "extensions match in any letter case";
  info.display_name = "notes.txt";
  EXPECT_FALSE(gtk_file_filter_filter(filter, &info));

  ASSERT_TRUE(gtk_file_chooser_select_filename(dialog, guide.c_str()));
  // The dialog reads the folder before it takes a choice.
  ASSERT_TRUE(e2e::pump_until(
      [&] {
        char* chosen = gtk_file_chooser_get_filename(dialog);
        bool ready = chosen && guide == chosen;
        g_free(chosen);
        return ready;
      },
      5s));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(e2e::pump_until([&] { return answer.has_value(); }, 5s));
  EXPECT_EQ(*answer, guide);

  answer.reset();
  request.mode = FileDialogRequest::Mode::Save;
  request.default_path = home + "/export.pdf";
  shell->file_dialog().pick(request, [&](std::optional<std::string> path) { answer = std::move(path); });
  ASSERT_TRUE(e2e::pump_until([&] { return (dialog = open_dialog()) != nullptr; }, 5s));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(e2e::pump_until([&] { return answer.has_value(); }, 5s));
  EXPECT_EQ(*answer, std::nullopt);
}

// The visible dialog titled `title`, when one is up.
GtkWindow* dialog_titled(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    auto* window = GTK_WINDOW(l->data);
    const char* shown = gtk_window_get_title(window);
    if (GTK_IS_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) && shown && title == shown) found = window;
  }
  g_list_free(windows);
  return found;
}

// The apps' chooser's rows: each row's check box, icon and name.
struct AppRow {
  GtkToggleButton* check = nullptr;
  bool icon = false;
  std::string name;
};
std::vector<AppRow> app_rows(GtkWindow* dialog) {
  std::vector<AppRow> rows;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
    if (GTK_IS_LIST_BOX_ROW(widget)) {
      AppRow row;
      GList* parts = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(widget))));
      for (GList* p = parts; p; p = p->next) {
        if (GTK_IS_TOGGLE_BUTTON(p->data)) row.check = GTK_TOGGLE_BUTTON(p->data);
        if (GTK_IS_IMAGE(p->data)) row.icon = gtk_image_get_storage_type(GTK_IMAGE(p->data)) != GTK_IMAGE_EMPTY;
        if (GTK_IS_LABEL(p->data)) row.name = gtk_label_get_text(GTK_LABEL(p->data));
      }
      g_list_free(parts);
      rows.push_back(row);
      return;
    }
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) walk(GTK_WIDGET(c->data));
    g_list_free(children);
  };
  walk(GTK_WIDGET(dialog));
  return rows;
}

// Apps are picked as a user knows them: by name and icon, in the user's
// order of names, each app once and never the program itself, and the
// answer is the entry of each ticked app.
TEST(AppChooser, ListsAppsByNameAndIconUnderItsTitleAndAnswersTheTickedEntries) {
  auto shell = e2e::make_shell();
  const std::filesystem::path entries = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications";
  std::filesystem::create_directories(entries);
  std::ofstream(entries / "zz-vault.desktop") << "[Desktop Entry]\nType=Application\nName=Zebra Vault\nExec=true\nIcon=dialog-password\n";
  std::ofstream(entries / "aa-notes.desktop") << "[Desktop Entry]\nType=Application\nName=Aardvark Notes\nExec=true\n";
  std::ofstream(entries / "hidden.desktop") << "[Desktop Entry]\nType=Application\nName=Hidden Helper\nExec=true\nNoDisplay=true\n";
  // One app with an entry for its settings window too, and this program.
  std::ofstream(entries / "cat-settings.desktop")
      << "[Desktop Entry]\nType=Application\nName=Cat Settings\nExec=cat --preferences\nIcon=accessories-text-editor\n";
  std::ofstream(entries / "cat.desktop")
      << "[Desktop Entry]\nType=Application\nName=Cat Pad\nExec=cat %U\nIcon=accessories-text-editor\n";
  std::ofstream(entries / "self.desktop") << "[Desktop Entry]\nType=Application\nName=This Very Program\nExec="
                                          << std::filesystem::canonical("/proc/self/exe").string() << " %F\n";

  FileDialogRequest request;
  request.title = "Apps never recorded";
  request.accept_label = "Add";
  std::optional<std::vector<std::string>> answer;
  shell->file_dialog().pick_apps(request, [&](std::vector<std::string> files) { answer = std::move(files); });
  GtkWindow* dialog = nullptr;
  ASSERT_TRUE(e2e::pump_until([&] { return (dialog = dialog_titled("Apps never recorded")) != nullptr; }, 5s));
  EXPECT_EQ(open_dialog(), nullptr) << "no file chooser of entry files";

  const auto rows = app_rows(dialog);
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.name);
  const auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  ASSERT_LT(at("Zebra Vault"), static_cast<long>(rows.size())) << ::testing::PrintToString(names);
  ASSERT_LT(at("Aardvark Notes"), at("Zebra Vault"));
  EXPECT_EQ(at("Hidden Helper"), static_cast<long>(rows.size())) << "an entry kept out of the menus is not offered";
  EXPECT_LT(at("Cat Pad"), static_cast<long>(rows.size())) << ::testing::PrintToString(names);
  EXPECT_EQ(at("Cat Settings"), static_cast<long>(rows.size())) << "an app is offered once, under its own entry";
  EXPECT_EQ(at("This Very Program"), static_cast<long>(rows.size())) << "the program is never offered";
  for (const auto& row : rows) {
    EXPECT_NE(row.check, nullptr) << row.name;
    EXPECT_TRUE(row.icon) << row.name << ": every app has a picture, its own or the toolkit's";
  }

  gtk_toggle_button_set_active(rows[at("Zebra Vault")].check, TRUE);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(e2e::pump_until([&] { return answer.has_value(); }, 5s));
  EXPECT_EQ(*answer, std::vector<std::string>{(entries / "zz-vault.desktop").string()});
  EXPECT_TRUE(e2e::pump_until([&] { return dialog_titled("Apps never recorded") == nullptr; }, 5s));

  // Cancelled from the caller, it answers nothing and goes.
  answer.reset();
  auto id = shell->file_dialog().pick_apps(request, [&](std::vector<std::string> files) { answer = std::move(files); });
  ASSERT_TRUE(e2e::pump_until([&] { return dialog_titled("Apps never recorded") != nullptr; }, 5s));
  shell->file_dialog().cancel(id);
  ASSERT_TRUE(e2e::pump_until([&] { return answer.has_value(); }, 5s));
  EXPECT_TRUE(answer->empty());
  EXPECT_TRUE(e2e::pump_until([&] { return dialog_titled("Apps never recorded") == nullptr; }, 5s));
}

// The desktop's colour scheme, as its own settings tool changes it.
void set_color_scheme(const char* value) {
  std::string command = std::string("gsettings set org.gnome.desktop.interface color-scheme ") + value;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(Theme, AChangeOfTheDesktopsColourSchemeReachesTheWindowsThatFollowIt) {
  set_color_scheme("default");
  auto shell = e2e::make_shell();
  ASSERT_TRUE(shell->create_window(e2e::window("main")));
  ASSERT_TRUE(shell->create_window(e2e::window("settings")));
  ASSERT_TRUE(shell->set_theme("settings", Theme::Light));
  EXPECT_EQ(*shell->window_theme("main"), Theme::Light);
  std::vector<std::pair<std::string, Theme>> changes;
  shell->set_window_event_handler([&](WindowEvent& e) {
    if (e.kind == WindowEventKind::ThemeChanged) changes.emplace_back(e.label, e.theme);
  });
  set_color_scheme("prefer-dark");
  ASSERT_TRUE(e2e::pump_until([&] { return !changes.empty(); }, 5s));
  EXPECT_EQ(*shell->window_theme("main"), Theme::Dark);
  set_color_scheme("default");
  ASSERT_TRUE(e2e::pump_until([&] { return changes.size() >= 2; }, 5s));
  e2e::pump_for(100ms);
  EXPECT_EQ(changes, (std::vector<std::pair<std::string, Theme>>{{"main", Theme::Dark}, {"main", Theme::Light}}))
      << "a window with a theme of its own does not follow the desktop";

  // The app-wide theme wins over the desktop, and the windows hear of it.
  changes.clear();
  ASSERT_TRUE(shell->set_app_theme(Theme::Dark));
  EXPECT_EQ(*shell->window_theme("settings"), Theme::Dark);
  EXPECT_EQ(changes, (std::vector<std::pair<std::string, Theme>>{{"main", Theme::Dark}, {"settings", Theme::Dark}}));
}

TEST(Windows, TheNativeBackgroundAndTheOuterFrameInScreenPixels) {
  auto shell = e2e::make_shell();
  ASSERT_TRUE(shell->create_window(e2e::window("main")));
  ASSERT_TRUE(shell->show("main"));
  ASSERT_TRUE(e2e::pump_until([&] { return *shell->is_visible("main"); }, 5s));
  e2e::pump_for(200ms);
  ASSERT_TRUE(shell->set_background_color("main", Rgb{13, 17, 23}));
  ASSERT_TRUE(shell->set_view_background_color("main", Rgb{244, 246, 246}));
  GtkWindow* window = gtk::testing::gtk_window_of(*shell, "main");
  ASSERT_NE(window, nullptr);
  GdkRGBA* native = nullptr;
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window));
  gtk_style_context_get(style, gtk_style_context_get_state(style), "background-color", &native, nullptr);
  ASSERT_NE(native, nullptr);
  EXPECT_NEAR(native->red * 255, 13, 0.5);
  EXPECT_NEAR(native->blue * 255, 23, 0.5);
  EXPECT_EQ(native->alpha, 1.0);
  gdk_rgba_free(native);

  auto frame = shell->outer_frame("main");
  ASSERT_TRUE(frame);
  auto inner = shell->geometry("main");
  const double scale = *shell->scale_factor("main");
  EXPECT_GE(frame->width, inner->width * scale);
  EXPECT_GE(frame->height, inner->height * scale);
  EXPECT_FALSE(shell->outer_frame("nowhere"));
}

TEST(FileDialog, CancellingOneDialogClosesItAndAnswersNothing) {
  auto shell = e2e::make_shell();
  FileDialogRequest request;
  request.title = "Choose apps";
  std::optional<std::optional<std::string>> answer;
  auto id = shell->file_dialog().pick(request, [&](std::optional<std::string> path) { answer = std::move(path); });
  GtkFileChooser* dialog = nullptr;
  ASSERT_TRUE(e2e::pump_until([&] { return (dialog = open_dialog()) != nullptr; }, 5s));
  shell->file_dialog().cancel(id + 1);  // no such dialog: nothing happens
  e2e::pump_for(100ms);
  EXPECT_FALSE(answer.has_value());
  shell->file_dialog().cancel(id);
  ASSERT_TRUE(e2e::pump_until([&] { return answer.has_value(); }, 5s));
  EXPECT_EQ(*answer, std::nullopt);
  EXPECT_TRUE(e2e::pump_until([&] { return open_dialog() == nullptr; }, 5s));
}

}  // namespace plugins_test
