// Screens drawn afresh from a seed, read by the real recogniser and masked:
// the measure of what the masking finds on text no test was written for.
// Each screen is in one of five languages (en, de, fr, es, ru) and one of
// several faces, two of which no test draws; its lines are 11 to 24 pixels
// on light or dark ground. Its items are made new each time (cards that
// pass the Luhn check, IBANs with their real check digits, national and
// international phones, streets, keys and secrets, e-mail addresses), some
// inside sentences, among decoys of the same look and plain lines. Some
// lines are drawn crisp (without anti-aliasing) or softened; credentials
// of a header or a URL come in a small monospace face; some values wrap
// onto the next line and some streets carry their town on the line below;
// one screen in six is a terminal (a prompt, `git remote -v` with a
// password in the remote's URL, exports, dates); dates and times are among
// the decoys.
//
// Printed: the share of items under a mark by kind, by language and by
// face, the share each kind would have with the exact text instead of the
// reader's, the decoys touched by a mark, and the share of the other
// text's ink under marks (mean and worst screen); and the items by how
// they were drawn (crisp at 13 px and under, 11 px and under, wrapped,
// on a terminal).
//
//   VORSEL_DRAW_SEED     the draw (default 101); seeds the tests never use
//   VORSEL_DRAW_SCREENS  screens a draw (default 60)
//   VORSEL_DRAW_MISSES=1 each miss and decoy touched, with what was read,
//                        what the rules found in it and the marks on its row
//   VORSEL_DRAW_FIRST    the first screen of the draw read (default 0), to
//                        look at one screen again
//   VORSEL_SECOND_READINGS=0  lines whose item failed its check are not
//                        read again (to measure what second readings cost)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "capture/ocr/drawn_text.hpp"
#include "masking/second_reading.hpp"
#include "platform/font.hpp"
#include "recorder/program/recording_epoch.hpp"
#include "recorder/wording/masking/text/personal.hpp"
#include "support/beside_tesseract.hpp"
#include "support/drawn_items.hpp"
#include "support/drawn_masking.hpp"
#include "support/smoke.hpp"

namespace recorder::masking {
namespace {

namespace drawn = capture::ocr::testing;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

struct Face {
  std::string name;
  std::string bytes;
};

// The program's own face, the system faces the tests draw, and two that
// no test draws.
const std::vector<Face>& faces() {
  static const std::vector<Face> made = [] {
    std::vector<Face> out{{"inter", std::string(platform::text_face_bytes())}};
    const std::pair<const char*, const char*> files[] = {
        {"dejavu-sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        {"dejavu-serif", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"},
        {"dejavu-mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
        {"nimbus-sans", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"},
        {"nimbus-roman", "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf"},
    };
    for (const auto& [name, path] : files) {
      std::string bytes = drawn::face_file(path);
      if (!bytes.empty()) out.push_back({name, std::move(bytes)});
    }
    return out;
  }();
  return made;
}

using bench_screens::Rng;
using bench_screens::card;
using bench_screens::digits;
using bench_screens::email;
using bench_screens::from_alphabet;
using bench_screens::iban;
using bench_screens::phone;
using bench_screens::pick;
using bench_screens::street;
using bench_screens::uniform;

std::string secret(Rng& rng) {
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  const std::string alnum = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  switch (uniform(rng, 0, 3)) {
    case 0: return "AKIA" + from_alphabet(rng, upper, 16);
    case 1: return "sk_live_" + from_alphabet(rng, alnum, 24);
    case 2: return "ghp_" + from_alphabet(rng, alnum, 36);
    default: return from_alphabet(rng, alnum, uniform(rng, 12, 18));
  }
}

// One line of a screen: the text before its item, the item, the text after.
struct Planted {
  std::string kind;  // "decoy" for text that must stay readable, "" for a plain line
  std::string before, item, after;
  // The item's rest on the line below and the text after it there, for a
  // value wrapped or a street with its town under it.
  std::string item2 = {}, after2 = {};
  bool mono = false;  // drawn in the monospace face, small
};

struct Words {
  std::vector<std::string> email, phone, card, iban, street, secret;
  std::vector<std::pair<std::string, std::string>> in_sentence;  // before and after a street
  std::vector<std::string> plain;
  std::string country;  // an IBAN's country; empty for none
};

const Words& words_of(const std::string& lang) {
  static const std::map<std::string, Words> all = {
      {"en",
       {{"E-mail: ", "Reply to ", "Contact: "},
        {"Phone: ", "Call us on ", "Mobile: ", "Tel. "},
        {"Card number: ", "Visa ", "Pay with "},
        {"IBAN: ", "Payee account ", "IBAN "},
        {"Ship to: ", "Address: ", "Deliver to "},
        {"DB_PASSWORD=", "api key: ", "token: ", "SECRET_KEY="},
        {{"Delivery to ", " on Monday"}, {"We moved to ", " last year"}},
        {"Save changes before you close the window", "Quarterly planning meeting notes",
         "Open the report folder and choose the latest file", "Your settings were saved"},
        "GB"}},
      {"de",
       {{"E-Mail: ", "Antwort an ", "Kontakt: "},
        {"Telefon: ", "Rufen Sie an: ", "Handy: ", "Tel. "},
        {"Karte: ", "Kartennummer: ", "Zahlung mit "},
        {"IBAN: ", "Empfänger ", "Konto "},
        {"Adresse: ", "Lieferadresse: ", "Wohnhaft in "},
        {"API_TOKEN=", "Passwort: ", "Schlüssel: ", "DB_PASSWORD="},
        {{"Lieferung an ", " am Montag"}, {"Wir sind in die ", " gezogen"}},
        {"Größe der Übersicht ändern", "Die Änderungen werden beim Schließen gespeichert",
         "Übersicht der offenen Aufgaben für diese Woche", "Einstellungen wurden übernommen"},
        "DE"}},
      {"fr",
       {{"Courriel : ", "Répondre à ", "Contact : "},
        {"Téléphone : ", "Appelez le ", "Portable : ", "Tél. "},
        {"Carte : ", "Numéro de carte : ", "Payer avec "},
        {"IBAN : ", "Bénéficiaire ", "Compte "},
        {"Adresse : ", "Livrer au ", "Domicile : "},
        {"MOT_DE_PASSE=", "clé API : ", "jeton : ", "SECRET_KEY="},
        {{"Livraison au ", " lundi"}, {"Nous habitons au ", " depuis mai"}},
        {"Enregistrer les modifications avant de fermer", "Les paramètres du compte ont été enregistrés",
         "Réunion d'équipe prévue à quinze heures", "Ouvrir le dossier des rapports"},
        "FR"}},
      {"es",
       {{"Correo: ", "Responder a ", "Contacto: "},
        {"Teléfono: ", "Llame al ", "Móvil: ", "Tel. "},
        {"Tarjeta: ", "Número de tarjeta: ", "Pagar con "},
        {"IBAN: ", "Beneficiario ", "Cuenta "},
        {"Dirección: ", "Enviar a ", "Domicilio: "},
        {"CLAVE_API=", "contraseña: ", "token: ", "DB_PASSWORD="},
        {{"Entrega en ", " el lunes"}, {"Vivimos en ", " desde mayo"}},
        {"Guardar los cambios antes de cerrar", "Configuración avanzada de la cuenta",
         "Abrir la carpeta de informes", "Los ajustes se han guardado"},
        "ES"}},
      {"ru",
       {{"Почта: ", "Ответить: ", "Контакт: "},
        {"Телефон: ", "Звоните: ", "Мобильный: ", "Тел. "},
        {"Карта: ", "Номер карты: ", "Оплата картой "},
        {},
        {"Адрес: ", "Доставка: ", "Проживает: "},
        {"API_TOKEN=", "пароль: ", "ключ: ", "DB_PASSWORD="},
        {{"Доставка по адресу ", " во вторник"}, {"Мы переехали на ", " в мае"}},
        {"Сохраните изменения перед закрытием окна", "Настройки уведомлений и конфиденциальности",
         "Откройте папку с отчётами", "Настройки сохранены"},
        ""}},
  };
  return all.at(lang);
}

// Decoys: text of an item's look that holds nothing personal.
Planted decoy(Rng& rng, const std::string& lang) {
  const int n = uniform(rng, 2, 40);
  switch (uniform(rng, 0, 5)) {
    case 0: return {"decoy", "Build ", std::to_string(uniform(rng, 1, 9)) + "." + std::to_string(n) + "." + std::to_string(uniform(rng, 0, 9)) + " (2024-0" + std::to_string(uniform(rng, 1, 9)) + "-1" + std::to_string(uniform(rng, 0, 9)) + ")", ""};
    case 1: return {"decoy", lang == "de" ? "Größe: " : "Size: ", std::to_string(uniform(rng, 800, 2560)) + " × " + std::to_string(uniform(rng, 600, 1440)) + " px", ""};
    case 2: {
      const std::map<std::string, std::string> of = {{"en", " of "}, {"de", " von "}, {"fr", " sur "}, {"es", " de "}, {"ru", " из "}};
      return {"decoy", "", std::to_string(n / 3 + 1) + of.at(lang) + std::to_string(n), ""};
    }
    case 3: return {"decoy", "", std::to_string(uniform(rng, 1, 23)) + ":" + std::to_string(uniform(rng, 10, 59)) + " – " + std::to_string(uniform(rng, 10, 99)) + " %", ""};
    case 4: return {"decoy", "v", std::to_string(uniform(rng, 1, 12)) + "." + std::to_string(n), ""};
    default: return {"decoy", "", "Asia Pacific " + std::to_string(uniform(rng, 2019, 2025)) + ", Europe " + std::to_string(n), ""};
  }
}

Planted item(Rng& rng, const std::string& lang) {
  const Words& w = words_of(lang);
  std::vector<std::string> kinds = {"email", "phone", "phone", "card", "address", "address", "secret"};
  if (!w.country.empty()) kinds.push_back("iban");
  const std::string kind = pick(rng, kinds);
  if (kind == "email") return {kind, pick(rng, w.email), email(rng, lang), ""};
  if (kind == "phone") return {kind, pick(rng, w.phone), phone(rng, lang), ""};
  if (kind == "card") return {kind, pick(rng, w.card), card(rng), ""};
  if (kind == "iban") return {kind, pick(rng, w.iban), iban(rng, uniform(rng, 0, 4) == 0 ? "NL" : w.country), ""};
  if (kind == "secret") return {kind, pick(rng, w.secret), secret(rng), ""};
  if (uniform(rng, 0, 2) == 0) {
    const auto& [before, after] = pick(rng, w.in_sentence);
    return {kind, before, street(rng, lang), after};
  }
  return {kind, pick(rng, w.street), street(rng, lang), ""};
}

// The words before a chosen password or a token in each language.
const std::vector<std::string>& value_words(const std::string& lang) {
  static const std::map<std::string, std::vector<std::string>> all = {
      {"en", {"password: ", "Password ", "token ", "secret: "}},
      {"de", {"Passwort: ", "Kennwort: ", "Token: ", "Geheimnis: "}},
      {"fr", {"mot de passe : ", "Mot de passe ", "jeton : ", "secret : "}},
      {"es", {"contraseña: ", "Contraseña ", "token: ", "secreto: "}},
      {"ru", {"пароль: ", "Пароль ", "токен: ", "секрет: "}}};
  return all.at(lang);
}

// A credential as configuration, a header or a URL shows it, drawn small
// in the monospace face: only the value after its word, or the
// `user:password@` of a URL, is personal.
Planted credential(Rng& rng, const std::string& lang) {
  Planted p;
  p.kind = "secret";
  p.mono = true;
  switch (uniform(rng, 0, 4)) {
    case 0:
      p.before = "Authorization: Basic ";
      p.item = bench_screens::base64(bench_screens::user_name(rng) + ":" + bench_screens::chosen_password(rng));
      break;
    case 1:
      p.before = pick(rng, std::vector<std::string>{"Authorization: Bearer ", "Bearer "});
      p.item = bench_screens::token_run(rng, uniform(rng, 24, 40));
      break;
    case 2: {
      const std::string scheme = pick(rng, std::vector<std::string>{"postgres", "mysql", "https", "redis"});
      p.before = pick(rng, std::vector<std::string>{"DATABASE_URL=", "url: ", ""}) + scheme + "://";
      p.item = bench_screens::user_name(rng) + ":" + bench_screens::chosen_password(rng) + "@";
      p.after = pick(rng, std::vector<std::string>{"db.internal:5432/app", "cache.example.net:6379", "git.example.com/team/app.git"});
      break;
    }
    default:
      p.before = pick(rng, value_words(lang));
      p.item = uniform(rng, 0, 1) == 0 ? bench_screens::chosen_password(rng) : bench_screens::token_run(rng, uniform(rng, 16, 28));
      break;
  }
  return p;
}

// A value too long for its field, wrapped onto the next line.
Planted wrapped(Rng& rng, const std::string& lang) {
  const Words& w = words_of(lang);
  Planted p;
  switch (uniform(rng, 0, w.country.empty() ? 2 : 3)) {
    case 0: {
      p = {"secret", pick(rng, w.secret), secret(rng), ""};
      const auto cut = static_cast<std::size_t>(uniform(rng, 6, static_cast<int>(p.item.size()) - 6));
      p.item2 = p.item.substr(cut);
      p.item.resize(cut);
      break;
    }
    case 1: {
      p = {"email", pick(rng, w.email), email(rng, lang), ""};
      const std::size_t at = p.item.find('@');
      const std::size_t cut = uniform(rng, 0, 1) == 0 ? at + 1 : at;
      p.item2 = p.item.substr(cut);
      p.item.resize(cut);
      break;
    }
    case 2: {
      p = {"secret", "Authorization: Basic ",
           bench_screens::base64(bench_screens::user_name(rng) + ":" + bench_screens::chosen_password(rng)), ""};
      const auto cut = static_cast<std::size_t>(uniform(rng, 6, static_cast<int>(p.item.size()) - 6));
      p.item2 = p.item.substr(cut);
      p.item.resize(cut);
      break;
    }
    default: {
      p = {"iban", pick(rng, w.iban), iban(rng, w.country), ""};
      std::size_t cut = p.item.find(' ', p.item.size() / 2);
      if (cut == std::string::npos) cut = p.item.size() / 2;
      p.item2 = p.item.substr(cut + (p.item[cut] == ' ' ? 1 : 0));
      p.item.resize(cut);
      break;
    }
  }
  return p;
}

// What a reader most often breaks: credentials, wrapped values, phones in
// their groups, a street with its town on the line below; or a date and
// time, which must stay readable.
Planted broken_form(Rng& rng, const std::string& lang) {
  const Words& w = words_of(lang);
  switch (uniform(rng, 0, 5)) {
    case 0: return credential(rng, lang);
    case 1: return wrapped(rng, lang);
    case 2: return {"phone", pick(rng, w.phone), bench_screens::grouped_phone(rng, lang), ""};
    case 3: {
      auto [street, town] = bench_screens::street_and_town(rng, lang);
      if (lang == "en" && uniform(rng, 0, 2) == 0) return {"address", pick(rng, w.street), street + ", " + town, ""};
      Planted p{"address", pick(rng, w.street), street, ""};
      p.item2 = town;
      return p;
    }
    default: {
      const std::map<std::string, std::vector<std::string>> labels = {
          {"en", {"Updated ", "Last sign-in: ", "Created "}},
          {"de", {"Aktualisiert: ", "Letzte Anmeldung: ", "Erstellt "}},
          {"fr", {"Mis à jour le ", "Dernière connexion : ", "Créé le "}},
          {"es", {"Actualizado: ", "Último acceso: ", "Creado "}},
          {"ru", {"Обновлено: ", "Последний вход: ", "Создано "}}};
      return {"decoy", uniform(rng, 0, 2) == 0 ? "" : pick(rng, labels.at(lang)), bench_screens::date_time(rng, lang), ""};
    }
  }
}

struct Ground {
  drawn::Colour ground, ink;
};

const std::vector<Ground> kGrounds = {{{255, 255, 255}, {20, 20, 20}},
                                      {{232, 240, 254}, {20, 40, 90}},
                                      {{30, 30, 30}, {230, 230, 230}},
                                      {{12, 16, 24}, {160, 220, 160}}};

// How a line's glyphs are drawn: anti-aliased, crisp (each pixel ink or
// ground, as text drawn without smoothing), or softened (anti-aliased and
// then blurred, as a scaled or compressed screen shows it).
enum class Look { smooth, crisp, soft };

drawn::Drawn draw_look(drawn::DrawnFrame& frame, const std::string& face_bytes, std::string_view text, int x,
                       int baseline, int size, drawn::Colour ink, Look look) {
  if (look != Look::crisp) {
    const drawn::Drawn d = drawn::draw_in(frame, face_bytes, text, x, baseline, size, ink);
    if (look == Look::soft && d.right > d.left) {
      // A 3 × 3 box blur over the ink and a pixel round it.
      const int x0 = std::max(1, d.left - 1), x1 = std::min<int>(frame.width - 1, d.right + 1);
      const int y0 = std::max(1, d.top - 1), y1 = std::min<int>(frame.height - 1, d.bottom + 1);
      const std::vector<std::uint8_t> was = frame.pixels;
      for (int y = y0; y < y1; ++y) {
        for (int xx = x0; xx < x1; ++xx) {
          for (int ch = 0; ch < 3; ++ch) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
              for (int dx = -1; dx <= 1; ++dx) sum += was[((static_cast<std::size_t>(y + dy) * frame.width) + xx + dx) * 4 + ch];
            }
            frame.pixels[(static_cast<std::size_t>(y) * frame.width + xx) * 4 + ch] = static_cast<std::uint8_t>(sum / 9);
          }
        }
      }
    }
    return d;
  }
  FT_Library library;
  FT_Init_FreeType(&library);
  FT_Face face;
  FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(face_bytes.data()),
                     static_cast<FT_Long>(face_bytes.size()), 0, &face);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
  drawn::Drawn d;
  int pen = x;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::int32_t at = 0; at < static_cast<std::int32_t>(text.size());) {
    UChar32 c;
    U8_NEXT(bytes, at, static_cast<std::int32_t>(text.size()), c);
    if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    for (unsigned r = 0; r < bm.rows; ++r) {
      for (unsigned col = 0; col < bm.width; ++col) {
        const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((bm.buffer[r * bm.pitch + col / 8] >> (7 - col % 8)) & 1) != 0
                                                            : bm.buffer[r * bm.pitch + col] >= 128;
        const int px = pen + face->glyph->bitmap_left + static_cast<int>(col);
        const int py = baseline - face->glyph->bitmap_top + static_cast<int>(r);
        if (!on || px < 0 || py < 0 || px >= static_cast<int>(frame.width) || py >= static_cast<int>(frame.height)) continue;
        d.left = std::min(d.left, px), d.right = std::max(d.right, px + 1);
        d.top = std::min(d.top, py), d.bottom = std::max(d.bottom, py + 1);
        std::uint8_t* p = frame.pixels.data() + (static_cast<std::size_t>(py) * frame.width + px) * 4;
        p[0] = ink.r, p[1] = ink.g, p[2] = ink.b;
      }
    }
    pen += static_cast<int>(face->glyph->advance.x >> 6);
  }
  d.pen = pen;
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return d;
}

struct PlacedItem {
  Planted planted;
  std::vector<drawn::Drawn> inks;  // one a line it is drawn on
  std::vector<std::string> looks;  // the tallies of how it was drawn
};

struct Screen {
  std::string lang;
  std::string face;
  drawn::DrawnFrame picture{1280, 800};
  std::vector<PlacedItem> items;
  std::vector<drawn::Drawn> other;  // the ink of text that is no item
};

const Face& face_named(const std::string& name) {
  for (const Face& f : faces()) {
    if (f.name == name) return f;
  }
  return faces().front();
}

// Draws one planted line (and its second line, if it has one) at `x`;
// gives the baseline of the last line drawn.
int place(Screen& s, Rng& rng, const Planted& p, const Face& face, int x, int baseline, int size, drawn::Colour ink,
          Look look, bool terminal) {
  const int margin = std::max(2, size / 5);
  std::vector<std::string> looks;
  if (look == Look::crisp && size <= 13) looks.push_back("crisp, 13 px and under");
  if (size <= 11) looks.push_back("11 px and under");
  if (!p.item2.empty()) looks.push_back("on two lines");
  if (terminal) looks.push_back("terminal");
  if (p.mono && !terminal) looks.push_back("monospace credential");
  PlacedItem placed{p, {}, looks};
  auto draw_part = [&](const std::string& before, const std::string& item, const std::string& after, int at) {
    const drawn::Drawn b = draw_look(s.picture, face.bytes, before, at, baseline, size, ink, look);
    if (!before.empty()) {
      s.other.push_back(b);
      // A label's last column lies in the margin a mark keeps round its value.
      if (!item.empty()) s.other.back().right -= margin;
    }
    int pen = before.empty() ? at : b.pen;
    if (item.empty()) return;
    const drawn::Drawn i = draw_look(s.picture, face.bytes, item, pen, baseline, size, ink, look);
    placed.inks.push_back(i);
    pen = i.pen;
    if (!after.empty()) {
      s.other.push_back(draw_look(s.picture, face.bytes, after, pen, baseline, size, ink, look));
      s.other.back().left += margin;
    }
  };
  draw_part(p.before, p.item, p.after, x);
  if (!p.item2.empty()) {
    baseline += size + uniform(rng, 3, 6);
    draw_part("", p.item2, p.after2, x);
  }
  if (!p.item.empty()) s.items.push_back(std::move(placed));
  return baseline;
}

Look look_of(Rng& rng, int size) {
  const int roll = uniform(rng, 0, 7);
  if (roll < (size <= 13 ? 3 : 1)) return Look::crisp;
  return roll == 7 ? Look::soft : Look::smooth;
}

// A terminal: a prompt and its commands, `git remote -v` with a password in
// the remote's URL, an export of a key, a client given a URL with its
// password, and the dates commands print. The prompt, the commands and the
// hosts are no one's secret.
void draw_terminal(Screen& s, Rng& rng) {
  const Face& mono = face_named("dejavu-mono");
  s.face = mono.name + " terminal";
  const Ground g = pick(rng, std::vector<Ground>{{{30, 30, 30}, {230, 230, 230}}, {{12, 16, 24}, {160, 220, 160}},
                                                 {{0, 43, 54}, {238, 232, 213}}, {{255, 255, 255}, {20, 20, 20}}});
  drawn::fill_rect(s.picture, 0, 0, 1280, 800, g.ground);
  const int size = uniform(rng, 11, 15);
  const Look look = uniform(rng, 0, 1) == 0 ? Look::crisp : Look::smooth;
  const std::string user = bench_screens::user_name(rng);
  const std::string repo = pick(rng, std::vector<std::string>{"app", "billing", "site", "infra"});
  const std::string prompt = user + "@" + pick(rng, std::vector<std::string>{"devbox", "build-01", "laptop"}) +
                             ":~/src/" + repo + "$ ";
  int baseline = 24;
  const int x = 8;
  auto line = [&](const Planted& p) {
    baseline += size + 4;
    if (baseline + size > 790) return;
    baseline = place(s, rng, p, mono, x, baseline, size, g.ink, look, true);
  };
  while (baseline + 3 * (size + 4) < 790) {
    const std::string host = pick(rng, std::vector<std::string>{"git.example.com", "code.corp.example", "gitlab.example.org"});
    switch (uniform(rng, 0, 5)) {
      case 0:
      case 1: {
        line({"", prompt + "git remote -v", "", ""});
        const std::string creds = user + ":" + (uniform(rng, 0, 1) == 0 ? bench_screens::chosen_password(rng)
                                                                         : "ghp_" + bench_screens::token_run(rng, 36)) + "@";
        for (const char* which : {" (fetch)", " (push)"}) {
          line({"secret", "origin  https://", creds, host + "/team/" + repo + ".git" + which});
        }
        break;
      }
      case 2:
        line({"secret", prompt + "export " + pick(rng, std::vector<std::string>{"API_TOKEN=", "GITHUB_TOKEN=", "AWS_ACCESS_KEY_ID="}),
              secret(rng), ""});
        break;
      case 3:
        line({"secret", prompt + "psql postgres://", user + ":" + bench_screens::chosen_password(rng) + "@",
              "db.internal:5432/" + repo});
        break;
      case 4: {
        line({"", prompt + "date", "", ""});
        line({"decoy", pick(rng, std::vector<std::string>{"Fri ", "Mon ", "Tue "}) +
                           pick(rng, std::vector<std::string>{"Apr ", "Oct ", "Jan "}),
              std::to_string(uniform(rng, 10, 28)) + " " + bench_screens::date_time(rng, "en").substr(11) + " UTC " +
                  std::to_string(uniform(rng, 2019, 2026)),
              ""});
        break;
      }
      default:
        line({"", prompt + "git log -1 --format=%cd", "", ""});
        line({"decoy", "", bench_screens::date_time(rng, "en"), ""});
        break;
    }
  }
}

Screen draw_screen(unsigned seed) {
  Rng rng(seed);
  Screen s;
  const std::vector<std::string> langs = {"en", "de", "fr", "es", "ru"};
  s.lang = pick(rng, langs);
  if (uniform(rng, 0, 5) == 0) {
    draw_terminal(s, rng);
    return s;
  }
  const Face& face = pick(rng, faces());
  s.face = face.name;
  const Ground& g = pick(rng, kGrounds);
  drawn::fill_rect(s.picture, 0, 0, 1280, 800, g.ground);
  int baseline = 30;
  while (true) {
    int size = uniform(rng, 11, 24);
    const int x = uniform(rng, 16, 200);
    const int roll = uniform(rng, 0, 11);
    Planted p = roll < 5 ? item(rng, s.lang)
                : roll < 8 ? broken_form(rng, s.lang)
                : roll < 10 ? decoy(rng, s.lang)
                            : Planted{"", pick(rng, words_of(s.lang).plain), "", ""};
    // Credentials come as configuration and code show them: small and
    // monospace.
    if (p.mono) size = uniform(rng, 11, 13);
    const int lines = p.item2.empty() ? 1 : 2;
    if (baseline + lines * (size + 8) + size > 790) break;
    baseline += size + 2;
    baseline = place(s, rng, p, p.mono ? face_named("dejavu-mono") : face, x, baseline, size, g.ink,
                     look_of(rng, size), false);
    baseline += size / 2 + uniform(rng, 4, 14);
  }
  return s;
}

capture::ocr::RecognitionQueue& queue() {
  static auto& made = [] () -> capture::ocr::RecognitionQueue& {
    auto& q = bench_screens::kept_reading_queue();
    // On a loaded machine a screen may take longer than a click's whole
    // wait; covered unread, it would count every item as masked.
    q.set_whole_limit_for_tests(std::chrono::minutes(10));
    return q;
  }();
  return made;
}

RedactOutcome mask(const Screen& s) { return bench_screens::mask_drawn(s.picture, queue()); }

using bench_screens::covered_share;

const char* kind_name(SpanKind k) {
  switch (k) {
    case SpanKind::email: return "email";
    case SpanKind::phone: return "phone";
    case SpanKind::card: return "card";
    case SpanKind::iban: return "iban";
    case SpanKind::secret: return "secret";
    case SpanKind::address: return "address";
    case SpanKind::locality: return "locality";
  }
  return "?";
}

// The lines read on the item's rows; with `detail`, what the rules found
// in each (with the box of its own, or "line" where it had none), the
// ink's columns and the marks across its middle row.
std::string read_near(const RedactedFrame& masked, const drawn::Drawn& ink, bool detail = false) {
  std::string out;
  const double middle = (ink.top + ink.bottom) / 2.0;
  for (const auto& line : masked.lines) {
    if (!(line.box.y <= middle && middle < line.box.y + line.box.height)) continue;
    out += "[" + line.text + "] ";
    if (!detail) continue;
    char buf[160];
    std::snprintf(buf, sizeof buf, "(line %.0f-%.0f) ", line.box.x, line.box.x + line.box.width);
    out += buf;
    const std::vector<PersonalSpan> spans = find_personal_spans(line.text);
    for (std::size_t k = 0; k < spans.size(); ++k) {
      const PersonalSpan& sp = spans[k];
      out += std::string(kind_name(sp.kind)) + "{" + line.text.substr(sp.start, sp.end - sp.start) + "}";
      if (line.span_boxes.size() >= spans.size() && line.span_boxes[k].found) {
        std::snprintf(buf, sizeof buf, "@%.0f-%.0f ", line.span_boxes[k].x,
                      line.span_boxes[k].x + line.span_boxes[k].width);
      } else {
        std::snprintf(buf, sizeof buf, "@line(%zu boxes) ", line.span_boxes.size());
      }
      out += buf;
    }
  }
  if (out.empty()) return "(nothing read there)";
  if (detail) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "ink %d-%d, marks:", ink.left, ink.right);
    out += buf;
    for (const auto& m : masked.marks) {
      if (static_cast<int>(m.y) <= middle && middle < static_cast<int>(m.y + m.height)) {
        std::snprintf(buf, sizeof buf, " %u-%u", m.x, m.x + m.width);
        out += buf;
      }
    }
  }
  return out;
}

struct Tally {
  int masked = 0, planted = 0;
};

using bench_screens::process_cpu_ms;

void BM_FreshDrawnScreens(benchmark::State& state) {
  const int seed = env_int("VORSEL_DRAW_SEED", 101);
  const int count = vorsel_bench::smoke() ? 1 : std::max(1, env_int("VORSEL_DRAW_SCREENS", 60));
  const bool show_misses = env_int("VORSEL_DRAW_MISSES", 0) == 1;
  const int first = std::max(0, env_int("VORSEL_DRAW_FIRST", 0));
  frame::set_second_readings_for_tests(env_int("VORSEL_SECOND_READINGS", 1) != 0);
  // The models load before any screen is timed.
  if (!mask(draw_screen(0))) return state.SkipWithError("a screen could not be masked");
  for (auto _ : state) {
    std::map<std::string, Tally> by_kind, by_language, by_face, by_look, exact;
    int decoys = 0, decoys_touched = 0, failed = 0, screens_read_again = 0;
    const std::size_t read_again_before = frame::second_readings_so_far();
    std::vector<std::pair<double, double>> with_and_without;  // ms of the screens read again
    double over_sum = 0, over_worst = 0, over_worst_terminal = 0, ms = 0, cpu_ms = 0;
    for (int i = first; i < first + count; ++i) {
      state.PauseTiming();
      const Screen s = draw_screen(static_cast<unsigned>(seed) * 7919u + static_cast<unsigned>(i));
      session::recording_epoch().fetch_add(1);  // every screen read as new
      state.ResumeTiming();
      const std::size_t lines_read_again = frame::second_readings_so_far();
      const auto begun = std::chrono::steady_clock::now();
      const double cpu_before = process_cpu_ms();
      auto masked = mask(s);
      const bool read_again_here = frame::second_readings_so_far() != lines_read_again;
      screens_read_again += read_again_here ? 1 : 0;
      if (read_again_here && masked) {
        // The same screen once more without second readings, new to the
        // reading cache: what they added to this click's masking.
        const double with_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
        state.PauseTiming();
        session::recording_epoch().fetch_add(1);
        frame::set_second_readings_for_tests(false);
        const auto again = std::chrono::steady_clock::now();
        (void)mask(s);
        const double without_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - again).count();
        frame::set_second_readings_for_tests(true);
        std::printf("screen %d (%s %s): %zu lines read again; masked in %.0f ms with them, %.0f ms without\n", i,
                    s.lang.c_str(), s.face.c_str(), frame::second_readings_so_far() - lines_read_again, with_ms,
                    without_ms);
        with_and_without.emplace_back(with_ms, without_ms);
        state.ResumeTiming();
      }
      cpu_ms += process_cpu_ms() - cpu_before;
      ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
      state.PauseTiming();
      if (masked && masked->text_unread) {
        // Counted, not measured: a frame covered unread says nothing of the rules.
        std::printf("screen %d (%s %s) was covered unread\n", i, s.lang.c_str(), s.face.c_str());
        ++failed;
        state.ResumeTiming();
        continue;
      }
      if (!masked) {
        // Counted, not measured: a frame that cannot be masked is dropped.
        std::printf("screen %d (%s %s) could not be masked: error %d\n", i, s.lang.c_str(), s.face.c_str(),
                    static_cast<int>(masked.error()));
        ++failed;
        state.ResumeTiming();
        continue;
      }
      for (const PlacedItem& p : s.items) {
        const std::string& kind = p.planted.kind;
        if (kind == "decoy") {
          ++decoys;
          const bool touched = covered_share(masked->marks, p.inks) > 0;
          decoys_touched += touched ? 1 : 0;
          if (touched && show_misses) {
            std::printf("decoy touched on screen %d (%s %s): [%s%s] read %s\n", i, s.lang.c_str(), s.face.c_str(),
                        p.planted.before.c_str(), p.planted.item.c_str(), read_near(*masked, p.inks[0], true).c_str());
          }
          continue;
        }
        const bool hit = std::all_of(p.inks.begin(), p.inks.end(),
                                     [&](const drawn::Drawn& ink) { return drawn::marks_cover(masked->marks, ink); });
        std::vector<Tally*> tallies = {&by_kind[kind], &by_language[s.lang], &by_face[s.face]};
        for (const std::string& look : p.looks) tallies.push_back(&by_look[look]);
        for (Tally* t : tallies) {
          t->masked += hit ? 1 : 0;
          t->planted += 1;
        }
        // Whether the rules find the item in the exact text of its line
        // (a wrapped value's two parts as one, a town after its street).
        const std::string joiner = p.planted.item2.empty() ? "" : kind == "address" ? ", " : "";
        const std::string line = p.planted.before + p.planted.item + joiner + p.planted.item2 + p.planted.after;
        const std::size_t from = p.planted.before.size(),
                          to = from + p.planted.item.size() + joiner.size() + p.planted.item2.size();
        bool found = false;
        for (const PersonalSpan& span : find_personal_spans(line)) found = found || (span.start <= from && to <= span.end);
        exact[kind].masked += found ? 1 : 0;
        exact[kind].planted += 1;
        if (!hit && show_misses) {
          std::printf("missed %s on screen %d (%s %s): [%s%s%s|%s%s] read %s\n", kind.c_str(), i, s.lang.c_str(),
                      s.face.c_str(), p.planted.before.c_str(), p.planted.item.c_str(), p.planted.after.c_str(),
                      p.planted.item2.c_str(), p.planted.after2.c_str(), read_near(*masked, p.inks[0], true).c_str());
          if (p.inks.size() > 1) std::printf("  its second line read %s\n", read_near(*masked, p.inks[1], true).c_str());
        }
      }
      const double over = covered_share(masked->marks, s.other);
      if (show_misses && over > 0.02) {
        std::printf("screen %d (%s %s): %.1f %% of other text under marks\n", i, s.lang.c_str(), s.face.c_str(),
                    over * 100);
        for (const drawn::Drawn& ink : s.other) {
          const double share = covered_share(masked->marks, {ink});
          if (share > 0.05) {
            std::printf("  %.0f %% under marks: read %s\n", share * 100, read_near(*masked, ink, true).c_str());
          }
        }
      }
      over_sum += over;
      over_worst = std::max(over_worst, over);
      if (s.face.ends_with("terminal")) over_worst_terminal = std::max(over_worst_terminal, over);
      state.ResumeTiming();
    }
    state.PauseTiming();
    int masked_all = 0, planted_all = 0;
    auto print = [](const char* what, const std::map<std::string, Tally>& table) {
      std::printf("%s:", what);
      for (const auto& [name, t] : table) {
        std::printf(" %s %d/%d (%.1f %%)", name.c_str(), t.masked, t.planted, 100.0 * t.masked / std::max(1, t.planted));
      }
      std::printf("\n");
    };
    for (const auto& [kind, t] : by_kind) {
      masked_all += t.masked;
      planted_all += t.planted;
      state.counters["recall_" + kind] = static_cast<double>(t.masked) / t.planted;
    }
    std::printf("draw %d, %d screens: %d/%d items masked (%.1f %%)\n", seed, count, masked_all, planted_all,
                100.0 * masked_all / std::max(1, planted_all));
    print("by kind", by_kind);
    print("by language", by_language);
    print("by face", by_face);
    print("by how it was drawn", by_look);
    print("with the exact text", exact);
    if (failed != 0) std::printf("screens that could not be masked or were covered unread: %d\n", failed);
    const std::size_t read_again = frame::second_readings_so_far() - read_again_before;
    std::printf("second readings: %zu lines on %d of %d screens\n", read_again, screens_read_again, count);
    state.counters["lines_read_again"] = static_cast<double>(read_again);
    if (!with_and_without.empty()) {
      std::vector<double> ratios;
      for (const auto& [with, without] : with_and_without) ratios.push_back(with / without);
      std::sort(ratios.begin(), ratios.end());
      const double median = ratios[ratios.size() / 2];
      std::printf("those screens masked with second readings over without: median %.2f (%zu screens)\n", median,
                  ratios.size());
      state.counters["read_again_ratio"] = median;
    }
    std::printf("decoys touched: %d/%d; other text under marks: %.1f %% mean, %.1f %% worst screen, %.1f %% worst terminal\n",
                decoys_touched, decoys, 100 * over_sum / std::max(1, count - failed), 100 * over_worst,
                100 * over_worst_terminal);
    state.counters["recall"] = static_cast<double>(masked_all) / std::max(1, planted_all);
    state.counters["decoys_touched"] = decoys_touched;
    state.counters["overmasked_mean"] = over_sum / std::max(1, count - failed);
    state.counters["overmasked_worst"] = over_worst;
    state.counters["failed_screens"] = failed;
    state.counters["ms_per_screen"] = ms / count;
    state.counters["cpu_ms_per_screen"] = cpu_ms / count;
    std::fflush(stdout);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FreshDrawnScreens)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace recorder::masking
