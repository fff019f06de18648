// The word look-up: placeholders, system words, contractions, plurals.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/desktop/sim.hpp"
#include "recorder/records/words/words.hpp"

namespace recorder::words {
namespace look_up_test {

using enum contracts::UiLanguage;

struct Fill {
  UiLanguage language;
  std::string_view text;
  std::vector<WordPair> pairs;
  std::string_view expected;
};

TEST(FillWordTemplate, FillsPlaceholdersAndContractsBeforeSystemWordsObjectsAndPlaces) {
  const Fill cases[] = {
      {de, "Öffne {label} in {os.trayPlace}", {{"label", "Notizen"}}, "Öffne Notizen im Infobereich der Taskleiste"},
      {de, "In {os.trayPlace}", {}, "Im Infobereich der Taskleiste"},
      {de, "in {os.trayPlace}", {}, "im Infobereich der Taskleiste"},
      {en, "in {os.trayPlace}", {}, "in the system tray"},
      {it, "in {os.trayPlace}", {}, "nell’area di notifica"},
      {it, "Fai clic su {object}", {{"object", "il pulsante Salva"}}, "Fai clic sul pulsante Salva"},
      {fr, "De {object}", {{"object", "le bouton"}}, "Du bouton"},
      {es, "Arrastra {object} a {place}", {{"object", "x"}, {"place", "el panel"}}, "Arrastra x al panel"},
      // Only a space right before the placeholder, and only these names.
      {de, "in{os.trayPlace}", {}, "indem Infobereich der Taskleiste"},
      {de, "in {label}", {{"label", "dem Feld"}}, "in dem Feld"},
      {de, "x  {os.trayPlace}", {}, "x  dem Infobereich der Taskleiste"},
      // The word may come from an earlier value, after any white space.
      {de, "{label} {object}", {{"label", "Klicke in"}, {"object", "dem Feld"}}, "Klicke im Feld"},
      {de, "A\u00a0in {os.trayPlace}", {}, "A\u00a0im Infobereich der Taskleiste"},
      {de, "zu {place}", {{"place", "das Feld"}}, "zu das Feld"},
      // Placeholders without a value stay as written.
      {de, "{unknown} {} {os} {os.} {os.nope}", {}, "{unknown} {} {os} {os.} {os.nope}"},
      {en, "{{x}}", {}, "{{x}}"},
      {en, "a {b", {}, "a {b"},
      {en, "{os.settingsApp} {os.keys} {os.recordShortcut}", {}, "{os.settingsApp} {os.keys} {os.recordShortcut}"},
      {de, "mit {os.settingsApp}", {}, "mit den Einstellungen"},
      // A caller's pair wins, and a value is never scanned again.
      {en, "{product}", {{"product", "Other"}}, "Other"},
      {en, "{os.system}", {{"os.system", "Plan 9"}}, "Plan 9"},
      {en, "Open {label}", {{"label", "{product}"}}, "Open {product}"},
      {en, "{count}", {{"count", "1"}, {"count", "2"}}, "1"},
  };
  for (const Fill& c : cases) {
    EXPECT_EQ(fill_word_template(c.text, c.pairs, c.language), c.expected)
        << contracts::code_of(c.language) << ": " << c.text;
  }
}

WordCatalogs fixture_catalogs() {
  const std::string_view english[] = {R"({"a.only": "Open {label} in {os.trayPlace}", "a.both": "en"})",
                                      "{}", "{}", "{}", "{}"};
  const std::string_view german[] = {R"({"a.both": "de"})", "{}", "{}", "{}", R"({"a.both": "de later"})"};
  WordCatalogs catalogs;
  catalogs[0] = *build_word_catalog(english);
  catalogs[1] = *build_word_catalog(german);
  return catalogs;
}

TEST(LookUpWord, FallsBackToEnglishFilledInTheLanguageThenToTheKey) {
  WordCatalogs catalogs = fixture_catalogs();
  const WordPair label{"label", "Notizen"};
  EXPECT_EQ(look_up_word_in(catalogs, "a.only", de, WordPairs(&label, 1)),
            "Open Notizen im Infobereich der Taskleiste");
  EXPECT_EQ(look_up_word_in(catalogs, "a.both", de), "de later");
  EXPECT_EQ(look_up_word_in(catalogs, "a.both", fr), "en");
  EXPECT_EQ(look_up_word_in(catalogs, "no.such {os.system}", de), "no.such Windows");

  EXPECT_EQ(look_up_word("steps.openFromTray", de, {{"label", "Notizen"}}),
            "Öffne Notizen im Infobereich der Taskleiste");
  EXPECT_EQ(look_up_word("tray.reveal", en), "Open in File Explorer");
  EXPECT_EQ(look_up_word("steps.inTray", it), "nell’area di notifica");
  EXPECT_EQ(look_up_word("nothing.here", fr), "nothing.here");
}

// On the X11 desktop the words are Linux's, in every language, contracted
// as that language's words are.
TEST(LookUpWord, NamesTheLinuxDesktopsOwnPartsThere) {
  auto desktop = std::make_unique<platform::desktop::SimDesktop>();
  desktop->set_system({"linux"});
  ASSERT_TRUE(platform::desktop::install(std::move(desktop)).ok());
  const struct {
    UiLanguage language;
    std::string_view key;
    std::string_view expected;
  } cases[] = {
      {en, "tray.reveal", "Open in the file manager"},
      {de, "tray.reveal", "Im Dateimanager öffnen"},
      {de, "steps.openFromLauncher", "Öffne {label} in der Kontrollleiste"},
      {fr, "steps.inLauncher", "dans le tableau de bord"},
      {es, "steps.inTray", "en el área de notificación"},
      {it, "steps.inLauncher", "nel pannello"},
      {en, "steps.inTray", "in the system tray"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(look_up_word(c.key, c.language), c.expected) << contracts::code_of(c.language) << " " << c.key;
  }
  platform::desktop::uninstall_for_tests();
}

TEST(BuildWordCatalog, RefusesATableThatIsNotAnObjectOfTexts) {
  const std::string_view broken[][5] = {
      {"[]", "{}", "{}", "{}", "{}"},
      {"{}", "{}", R"({"a": 1})", "{}", "{}"},
      {"{}", "{\"a\": ", "{}", "{}", "{}"},
      {"{} {}", "{}", "{}", "{}", "{}"},
  };
  for (const auto& tables : broken) {
    auto catalog = build_word_catalog(tables);
    ASSERT_FALSE(catalog.ok());
    EXPECT_FALSE(catalog.error().empty());
  }
  EXPECT_EQ(kCatalogStop, "a catalog file reads");
}

TEST(LookUpCountedWord, TakesTheOneFormForOneAndInFrenchForZero) {
  struct Row {
    UiLanguage language;
    std::uint64_t count;
    std::string_view expected;
  };
  const Row rows[] = {
      {en, 0, "0 steps"}, {en, 1, "1 step"},     {en, 2, "2 steps"},
      {de, 0, "0 Schritte"}, {de, 1, "1 Schritt"}, {de, 2, "2 Schritte"},
      {fr, 0, "0 étape"}, {fr, 1, "1 étape"},    {fr, 2, "2 étapes"},
      {es, 0, "0 pasos"}, {es, 1, "1 paso"},     {es, 2, "2 pasos"},
      {it, 0, "0 passaggi"}, {it, 1, "1 passaggio"}, {it, 2, "2 passaggi"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(look_up_counted_word("tray.steps", row.count, row.language), row.expected)
        << contracts::code_of(row.language) << " " << row.count;
  }
  EXPECT_EQ(look_up_counted_word("native.guidesFile", 18446744073709551615ull, en),
            "18446744073709551615 guides");
}

TEST(CapitalizeFirstLetter, MapsOnlyTheFirstCharacterFully) {
  EXPECT_EQ(capitalize_first_letter(""), "");
  EXPECT_EQ(capitalize_first_letter("ßa"), "SSa");
  EXPECT_EQ(capitalize_first_letter("éa"), "Éa");
  EXPECT_EQ(capitalize_first_letter("im Infobereich"), "Im Infobereich");
  EXPECT_EQ(capitalize_first_letter("1 step"), "1 step");
  EXPECT_EQ(capitalize_first_letter("\xff" "abc"), "\xff" "abc");
}

// The identity is a set-once value, so each order runs in a process of its own.
[[noreturn]] void store_then_read() {
  set_app_identity({"Quellmark Vorsel", "io.quellmark.vorsel", "quellmark-vorsel", "1.5.1"});
  set_app_identity({"Later", "later", "later", "9"});
  const AppIdentity expected{"Quellmark Vorsel", "io.quellmark.vorsel", "quellmark-vorsel@1.5.1", "1.5.1"};
  bool ok = product_name() == expected && look_up_word("tray.quit", en) == "Quit Quellmark Vorsel";
  std::exit(ok ? 0 : 1);
}

[[noreturn]] void read_then_store() {
  bool before = fill_word_template("{product}", {}, en) == "Quellmark";
  set_app_identity({"Quellmark Vorsel", "io.quellmark.vorsel", "quellmark-vorsel", "1.5.1"});
  bool ok = before && product_name() == AppIdentity{} && product_name().release == "quellmark@1.5.1";
  std::exit(ok ? 0 : 1);
}

TEST(AppIdentityDeathTest, TheFirstOfStoreAndReadWins) {
  // A fresh process for each, whatever earlier tests read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(store_then_read(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(read_then_store(), ::testing::ExitedWithCode(0), "");
}

}  // namespace look_up_test
}  // namespace recorder::words
