// The embedded word tables and system words as shipped.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "contracts/embedded.hpp"
#include "contracts/environment.hpp"
#include "contracts/os_words.hpp"
#include "json/parse.hpp"
#include "platform/desktop/sim.hpp"

namespace contracts {
namespace words_data_test {

// Every key the native side knows, by namespace.
const char* const kKeys[kWordNamespaceCount] = {
    "discard reveal open finish pause resume showSteps hideSteps targetScreen targetApp targetWindow "
    "recordAgain notDeleted notReady quit updates countingLine countingItem waitingLine noPanel endSteps "
    "endSize endDiskFull endCaptureLost endFellBehind endNotResponding endSaveFailed endScreenshots "
    "endNotAllowed endInterrupted endWindowClosed endAppQuit endDisplay endRecaptured endOther unreadable "
    "noStepsYet steps_one steps_other couldNotStart notRecording paused waiting recording stopped "
    "readyRecapture readyRecord start feedback finishing_one finishing_other clicksLost_one clicksLost_other "
    "lostReasons lostReason lostBehind lostNoScreenshot lostNotMasked lostMaskingBehind lostNotSaved "
    "lostAfterStop lostNotAllowed lostAsAdministrator endNotMasked endNotTakenOrMasked",
    "settings about hide edit window undo redo cut copy paste selectAll minimize zoom close bringAllToFront",
    "displayNotConnected noApp appNotOpen noWindow windowClosed clicksRefusedWindows clicksNotSetUp "
    "clicksNotStarted clicksUnsupported stoppedInTheWay workerFailed noRoom nothingToRecapture runInTheWay "
    "clicksRefused",
    "dialogOpens windowOpens menuOpens label click clickHere rightClick rightClickHere doubleClick "
    "doubleClickHere tripleClick tripleClickHere heldClick heldClickHere press typeInto typeIntoTheField "
    "openFromLauncher openFromTray openMenu theNamedMenu theNamedTab choose pick chooseFromMenu inTheMenu "
    "aWindow aRecentDocument turnOn turnOff dragTo drag dragToOnly dragHere moveAppWindow moveWindow "
    "inToolbar inPopover inMenuBar inDialog inSidebar inTitled inApp inLauncher inTray fromContextMenu "
    "fromContextMenuIn shows theText theBrowserView theButton theCell theCheckbox theCloseButton "
    "theColourWell theColumn theComboBox theDisclosureTriangle theTaskbarButton theDrawer "
    "theFullScreenButton theGroup theHeading theImage theStepper theLink theList theMenu theMenuBar "
    "theMenuBarItem theTrayItem theMenuButton theMenuItem theMinimizeButton theOutline thePopUpButton "
    "theProgressIndicator theRadioButton theRadioGroup theRow theScrollArea theScrollBar theSearchField "
    "thePasswordField theSheet theSlider theSplitter theLabel theSwitch theTab theTabBar theTable "
    "theTextArea theTextField theToolbar theValueIndicator theWebPage theWindow theControl theDockItem",
    "copyOf changesFrom stepsWindow recordingWindow qmfFile pdfFile wordFile powerPointFile markdownFile "
    "webPageFile gifFile mp4File openLibrary emailSubject guidesFile_one guidesFile_other noWorkspace "
    "connectButton addButton neverRecordTitle chooseFolderTitle backUpTitle",
};

std::set<std::string> placeholders(const std::string& text) {
  static const std::regex braces("\\{[^}]*\\}");
  std::set<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), braces), end; it != end; ++it) found.insert(it->str());
  return found;
}

json::Value table(UiLanguage language, std::size_t ns) {
  auto parsed = json::parse_tree(word_table_texts(language)[ns]);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.ok() ? *parsed : json::Value::object();
}

TEST(WordTables, HoldExactlyTheKnownKeysWithTheSamePlaceholdersInEveryLanguage) {
  std::size_t total = 0;
  for (std::size_t ns = 0; ns < kWordNamespaceCount; ++ns) {
    std::set<std::string> expected;
    std::istringstream names(kKeys[ns]);
    for (std::string name; names >> name;) expected.insert(std::string(kWordNamespaces[ns]) + "." + name);
    total += expected.size();
    const json::Value english = table(UiLanguage::en, ns);
    for (UiLanguage language : kUiLanguages) {
      const json::Value words = table(language, ns);
      std::set<std::string> keys;
      for (auto it = words.begin(); it != words.end(); ++it) {
        keys.insert(it.key());
        ASSERT_TRUE(it->is_string()) << it.key();
        ASSERT_TRUE(english.contains(it.key())) << it.key();
        EXPECT_EQ(placeholders(it->get<std::string>()), placeholders(english[it.key()].get<std::string>()))
            << code_of(language) << " " << it.key();
      }
      EXPECT_EQ(keys, expected) << code_of(language) << " " << kWordNamespaces[ns];
    }
  }
  EXPECT_EQ(total, 217u);
}

struct GivenText {
  UiLanguage language;
  std::string_view key;
  std::string_view text;
};

std::string text_of(UiLanguage language, std::string_view key) {
  std::string_view ns = key.substr(0, key.find('.'));
  for (std::size_t i = 0; i < kWordNamespaceCount; ++i) {
    if (kWordNamespaces[i] != ns) continue;
    json::Value words = table(language, i);
    auto it = words.find(key);
    return it == words.end() ? "<missing>" : it->get<std::string>();
  }
  return "<no namespace>";
}

TEST(WordTables, CarryTheTextsGivenElsewhereAsTheyStand) {
  using enum UiLanguage;
  const GivenText given[] = {
      {en, "tray.steps_one", "{count} step"},
      {en, "tray.steps_other", "{count} steps"},
      {en, "tray.reveal", "Open in {os.fileManager}"},
      {en, "tray.open", "Open {product}"},
      {en, "tray.quit", "Quit {product}"},
      {en, "tray.updates", "Check for Updates…"},
      {en, "tray.feedback", "Send Feedback…"},
      {en, "tray.start", "Start recording"},
      {en, "tray.countingItem", "Starting recording"},
      {en, "tray.countingLine", "About to start recording"},
      {en, "tray.notReady", "Choose \"{settings}\" to fix its permissions."},
      {en, "tray.waitingLine", "Waiting for {os.system} to allow screen capture"},
      {en, "tray.couldNotStart", "Could not start. {refusal}"},
      {en, "tray.waiting", "{waiting}, {steps}"},
      {en, "tray.endDiskFull", "{os.thisComputer} is nearly out of space."},
      {en, "tray.endSaveFailed", "It could not be saved to {os.thisComputer}."},
      {en, "tray.endInterrupted", "Quellmark quit while recording."},
      {en, "tray.endOther", "It ended on its own."},
      {en, "menu.settings", "Settings…"},
      {en, "capture.workerFailed", "The recording could not be started. Try again."},
      {en, "capture.stoppedInTheWay", "Choose \"Discard recording\" first."},
      {en, "capture.nothingToRecapture", "This step can't be recaptured right now."},
      {en, "capture.runInTheWay", "A Journey is running. Stop it first, or press Escape twice."},
      {en, "capture.noRoom",
       "There is not enough free space on {os.thisComputer} to record. Free up some space and try again."},
      {en, "capture.clicksRefusedWindows", "Windows would not let Quellmark watch clicks. Try again."},
      {en, "capture.windowClosed", "The window you chose is closed."},
      {en, "steps.click", "Click {object}"},
      {en, "steps.heldClick", "{keys}click {object}"},
      {en, "steps.chooseFromMenu", "Choose {object} from the {menu} menu"},
      {en, "steps.openFromTray", "Open {label} in {os.trayPlace}"},
      {en, "steps.shows", "Shows: {shown}"},
      {en, "steps.fromContextMenuIn", "From the context menu, in {app}."},
      {en, "steps.theTaskbarButton", "the {os.launcherItem}"},
      {en, "steps.theColourWell", "the colour well"},
      {en, "steps.thePopUpButton", "the pop-up button"},
      {en, "native.stepsWindow", "Quellmark steps"},
      {en, "native.recordingWindow", "Quellmark recording"},
      {en, "native.openLibrary", "Open Library"},
      {en, "native.markdownFile", "Markdown and pictures"},
      {en, "native.guidesFile_other", "{count} guides"},
      {en, "native.copyOf", "Copy of {title}"},
      {de, "native.copyOf", "Kopie von {title}"},
      {fr, "native.copyOf", "Copie de {title}"},
      {es, "native.copyOf", "Copia de {title}"},
      {it, "native.copyOf", "Copia di {title}"},
      {en, "native.changesFrom", "{title} (changes from {device})"},
      {de, "native.changesFrom", "{title} (Änderungen von {device})"},
      {fr, "native.changesFrom", "{title} (modifications de {device})"},
      {es, "native.changesFrom", "{title} (cambios de {device})"},
      {it, "native.changesFrom", "{title} (modifiche di {device})"},
      {en, "native.emailSubject", "Feedback about {product}"},
      {de, "native.emailSubject", "Feedback zu {product}"},
      {fr, "native.emailSubject", "Commentaire sur {product}"},
      {es, "native.emailSubject", "Comentarios sobre {product}"},
      {it, "native.emailSubject", "Feedback su {product}"},
      {en, "native.qmfFile", "Quellmark guide"},
      {de, "native.qmfFile", "Quellmark-Anleitung"},
      {fr, "native.qmfFile", "Guide Quellmark"},
      {es, "native.qmfFile", "Guía de Quellmark"},
      {it, "native.qmfFile", "Guida di Quellmark"},
      {en, "steps.label", "{label}"},
      {de, "steps.label", "„{label}“"},
      {fr, "steps.label", "«\u00a0{label}\u00a0»"},
      {es, "steps.label", "“{label}”"},
      {it, "steps.label", "“{label}”"},
      {de, "steps.inTitled", "in „{title}“"},
      {fr, "steps.inTitled", "dans «\u00a0{title}\u00a0»"},
      {es, "steps.inTitled", "en “{title}”"},
      {it, "steps.inTitled", "in “{title}”"},
      {de, "steps.openFromTray", "Öffne {label} in {os.trayPlace}"},
      {de, "steps.heldClick", "Halte {keys} gedrückt und klicke auf {object}"},
      {de, "steps.choose", "Wähle {object}"},
      {de, "steps.openMenu", "Öffne das Menü {label}"},
      {de, "steps.inTray", "in {os.trayPlace}"},
      {it, "steps.click", "Fai clic su {object}"},
      {it, "steps.theButton", "il pulsante"},
  };
  for (const GivenText& row : given) {
    EXPECT_EQ(text_of(row.language, row.key), row.text) << code_of(row.language) << " " << row.key;
  }
}

TEST(OsWords, TheWindowsRowReadsWithTheSystemsOwnWords) {
  const OsWords& w = os_words();
  const ClickKeys windows_keys{"Ctrl", "Alt", "Shift", "Win"};
  EXPECT_EQ(w, (OsWords{"Ctrl+Alt+Shift+R", "Ctrl+Alt+Shift+P", "this PC", "PC", "Windows",
                        "File Explorer", "Credential Manager", "the system tray", "system tray icon",
                        "the taskbar", "taskbar button", windows_keys, "+", windows_keys, "+"}));
}

TEST(OsWords, TheLinuxRowReadsWithTheSystemsOwnWords) {
  const ClickKeys linux_keys{"Ctrl", "Alt", "Shift", "Super"};
  EXPECT_EQ(os_words(OsRow::linux),
            (OsWords{"Ctrl+Alt+Shift+R", "Ctrl+Alt+Shift+P", "this computer", "computer", "Linux",
                     "the file manager", "the keyring", "the system tray", "system tray icon", "the panel",
                     "panel button", linux_keys, "+", linux_keys, "+"}));
}

// The running system's row is the one of the installed desktop: Linux on
// the X11 desktop (named "linux"), Windows on the simulated one, before any
// desktop is there and once it is gone.
TEST(OsWords, TheRowFollowsTheInstalledDesktopsSystem) {
  if (platform::desktop::installed()) platform::desktop::uninstall_for_tests();
  EXPECT_EQ(running_os_row(), OsRow::windows);
  auto desktop = std::make_unique<platform::desktop::SimDesktop>();
  platform::desktop::SimDesktop& sim = *desktop;
  ASSERT_TRUE(platform::desktop::install(std::move(desktop)).ok());
  EXPECT_EQ(os_words().system, "Windows");
  EXPECT_EQ(modifier_key_names(UiLanguage::de), (ClickKeys{"Strg", "Alt", "Umschalt", "Win"}));

  sim.set_system({"linux"});
  EXPECT_EQ(running_os_row(), OsRow::linux);
  EXPECT_EQ(os_words().system, "Linux");
  EXPECT_EQ(modifier_key_names(UiLanguage::de), (ClickKeys{"Strg", "Alt", "Umschalt", "Super"}));
  EXPECT_EQ(modifier_key_names(UiLanguage::en).Cmd, "Super");
  EXPECT_EQ(translated_key_name(UiLanguage::it, "Shift"), "Maiusc");
  platform::desktop::uninstall_for_tests();
  EXPECT_EQ(running_os_row(), OsRow::windows);
}

// Each translation words the Linux desktop with the members its Windows
// row has, and with none of that system's names.
TEST(OsWords, TranslationsHoldALinuxRowLikeTheirWindowsRow) {
  const std::regex windows_names("Windows|\\bPC\\b|Explor|Esplora|Taskleiste|tâches|tareas|applicazioni|credenzial|"
                                 "Anmeldeinformation|identification|credenciales|\\bWin\\b");
  for (UiLanguage language : {UiLanguage::de, UiLanguage::fr, UiLanguage::es, UiLanguage::it}) {
    const json::Value& windows = translated_os_row(language, OsRow::windows);
    const json::Value& linux = translated_os_row(language, OsRow::linux);
    ASSERT_TRUE(linux.is_object()) << code_of(language);
    std::set<std::string> windows_members, linux_members;
    for (auto it = windows.begin(); it != windows.end(); ++it) windows_members.insert(it.key());
    for (auto it = linux.begin(); it != linux.end(); ++it) {
      linux_members.insert(it.key());
      const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
      EXPECT_FALSE(std::regex_search(text, windows_names)) << code_of(language) << " " << it.key() << ": " << text;
    }
    EXPECT_EQ(linux_members, windows_members) << code_of(language);
    EXPECT_EQ(linux["system"], "Linux") << code_of(language);
    EXPECT_EQ(linux["keys"]["Cmd"], "Super") << code_of(language);
  }
}

TEST(OsWords, TranslationsHoldTheirWindowsWordsAndContractions) {
  struct Row {
    UiLanguage language;
    std::string_view member;
    std::string_view text;
  };
  using enum UiLanguage;
  const Row rows[] = {
      {de, "thisComputer", "diesem PC"}, {fr, "thisComputer", "ce PC"},
      {es, "thisComputer", "este PC"},   {it, "thisComputer", "questo PC"},
      {de, "trayPlace", "dem Infobereich der Taskleiste"},
      {fr, "trayPlace", "la zone de notification"},
      {es, "trayPlace", "el área de notificación"},
      {it, "trayPlace", "l’area di notifica"},
      {de, "trayItem", "Symbol im Infobereich"},
      {fr, "trayItem", "icône de la zone de notification"},
      {es, "trayItem", "icono del área de notificación"},
      {it, "trayItem", "icona nell’area di notifica"},
      {de, "launcher", "der Taskleiste"},        {fr, "launcher", "la barre des tâches"},
      {es, "launcher", "la barra de tareas"},    {it, "launcher", "la barra delle applicazioni"},
      {de, "launcherItem", "Taskleistenschaltfläche"},
      {fr, "launcherItem", "bouton de la barre des tâches"},
      {es, "launcherItem", "botón de la barra de tareas"},
      {it, "launcherItem", "pulsante sulla barra delle applicazioni"},
      {de, "fileManager", "Explorer"},           {fr, "fileManager", "l’Explorateur de fichiers"},
      {es, "fileManager", "el Explorador de archivos"},
      {it, "fileManager", "Esplora file"},
      {de, "credentialStore", "der Anmeldeinformationsverwaltung"},
      {fr, "credentialStore", "le Gestionnaire d’identification"},
      {es, "credentialStore", "el Administrador de credenciales"},
      {it, "credentialStore", "Gestione credenziali"},
  };
  for (const Row& row : rows) {
    const json::Value& windows = os_word_translation(row.language)["windows"];
    EXPECT_EQ(windows.value(std::string(row.member), ""), row.text) << code_of(row.language) << " " << row.member;
    for (std::string_view member : {"computer", "system"}) {
      EXPECT_TRUE(windows.contains(member));
    }
    EXPECT_TRUE(os_word_translation(row.language)["macos"].is_object());
  }

  const std::pair<UiLanguage, std::size_t> counts[] = {{de, 6}, {fr, 4}, {es, 2}, {it, 40}};
  for (auto [language, count] : counts) {
    EXPECT_EQ(os_word_translation(language)["contractions"].size(), count) << code_of(language);
  }
  const json::Value& german = os_word_translation(de)["contractions"];
  EXPECT_EQ(german, json::Value({{"in dem ", "im "}, {"an dem ", "am "}, {"von dem ", "vom "},
                                 {"zu dem ", "zum "}, {"zu der ", "zur "}, {"bei dem ", "beim "}}));
  const json::Value& italian = os_word_translation(it)["contractions"];
  const char* const preps[] = {"in", "di", "da", "su", "a"};
  // The articulated forms: the stem of the preposition joined with the article.
  const char* const stems[] = {"ne", "de", "da", "su", "a"};
  const char* const articles[] = {"il", "lo", "la", "i", "gli", "le"};
  const char* const endings[] = {"l ", "llo ", "lla ", "i ", "gli ", "lle "};
  for (int p = 0; p < 5; ++p) {
    for (int a = 0; a < 6; ++a) {
      std::string key = std::string(preps[p]) + " " + articles[a] + " ";
      EXPECT_EQ(italian.value(key, ""), std::string(stems[p]) + endings[a]) << key;
    }
    std::string elided = std::string(stems[p]) + "ll";
    EXPECT_EQ(italian.value(std::string(preps[p]) + " l’", ""), elided + "’");
    EXPECT_EQ(italian.value(std::string(preps[p]) + " l'", ""), elided + "'");
  }
}

TEST(OsWords, ModifierNamesComeFromTheTranslationOrTheEnglishKeys) {
  EXPECT_EQ(modifier_key_names(UiLanguage::de), (ClickKeys{"Strg", "Alt", "Umschalt", "Win"}));
  EXPECT_EQ(modifier_key_names(UiLanguage::en), (ClickKeys{"Ctrl", "Alt", "Shift", "Win"}));
  EXPECT_EQ(modifier_key_names(UiLanguage::fr).Shift, "Maj");
  EXPECT_EQ(modifier_key_names(UiLanguage::es).Shift, "Mayús");
  EXPECT_EQ(modifier_key_names(UiLanguage::it).Shift, "Maiusc");
  EXPECT_EQ(translated_key_name(UiLanguage::de, "Shift"), "Umschalt");
  EXPECT_EQ(translated_key_name(UiLanguage::en, "Shift"), std::nullopt);
  EXPECT_EQ(translated_key_name(UiLanguage::de, "Fn"), std::nullopt);
}

TEST(EnvironmentContract, ReadsTheEmbeddedLimits) {
  const EnvironmentContract& c = environment_contract();
  EXPECT_EQ(c.systems, (std::vector<std::string>{"macos", "windows", "linux", "chromeos"}));
  EXPECT_EQ(c.themes, (std::vector<std::string>{"light", "dark"}));
  EXPECT_EQ(c.versionMax, 40u);
  EXPECT_EQ(c.languageMax, 35u);
  EXPECT_EQ(c.sizeMax, 20000u);
}

}  // namespace words_data_test
}  // namespace contracts
