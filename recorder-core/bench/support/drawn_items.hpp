#pragma once

// Personal items made afresh from a random source, as a screen shows them:
// cards that pass the Luhn check, IBANs with their real check digits, the
// phones, streets and mail addresses of five languages (en, de, fr, es,
// ru). Each draw is new, so no benchmark's repetition meets text an earlier
// one read.

#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace recorder::bench_screens {

using Rng = std::mt19937;

inline int uniform(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

template <typename T>
const T& pick(Rng& rng, const std::vector<T>& from) {
  return from[static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(from.size()) - 1))];
}

inline std::string digits(Rng& rng, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>('0' + uniform(rng, 0, 9));
  return out;
}

inline std::string from_alphabet(Rng& rng, std::string_view alphabet, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += alphabet[static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(alphabet.size()) - 1))];
  return out;
}

inline std::string grouped(const std::string& s, std::size_t group) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += group) {
    if (i != 0) out += ' ';
    out += s.substr(i, group);
  }
  return out;
}

inline std::string card(Rng& rng) {
  std::string body = pick(rng, std::vector<std::string>{"4", "51", "52", "53", "54", "55"});
  body += digits(rng, 15 - static_cast<int>(body.size()));
  // The Luhn check digit.
  int sum = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    int d = body[body.size() - 1 - i] - '0';
    if (i % 2 == 0) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  body += static_cast<char>('0' + (10 - sum % 10) % 10);
  return uniform(rng, 0, 4) == 0 ? body : grouped(body, 4);
}

// The country's IBAN with its real check digits, in groups of four.
inline std::string iban(Rng& rng, const std::string& country) {
  std::string bban;
  if (country == "GB") bban = from_alphabet(rng, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 4) + digits(rng, 14);
  if (country == "DE") bban = digits(rng, 18);
  if (country == "FR") bban = digits(rng, 23);
  if (country == "ES") bban = digits(rng, 20);
  if (country == "NL") bban = from_alphabet(rng, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 4) + digits(rng, 10);
  const std::string moved = bban + country + "00";
  int rest = 0;
  for (char c : moved) {
    const std::string part = c >= 'A' && c <= 'Z' ? std::to_string(c - 'A' + 10) : std::string(1, c);
    for (char d : part) rest = (rest * 10 + (d - '0')) % 97;
  }
  const int check = 98 - rest;
  const std::string whole = country + (check < 10 ? "0" : "") + std::to_string(check) + bban;
  return uniform(rng, 0, 5) == 0 ? whole : grouped(whole, 4);
}

inline std::string phone(Rng& rng, const std::string& lang) {
  const int form = uniform(rng, 0, 2);
  if (lang == "en") {
    if (form == 0) return "+44 20 " + digits(rng, 4) + " " + digits(rng, 4);
    if (form == 1) return "(" + std::to_string(uniform(rng, 201, 989)) + ") 555-" + digits(rng, 4);
    return "+1 " + std::to_string(uniform(rng, 201, 989)) + " 555 " + digits(rng, 4);
  }
  if (lang == "de") {
    if (form == 0) return "+49 " + std::to_string(uniform(rng, 30, 89)) + " " + digits(rng, 4) + " " + digits(rng, 4);
    if (form == 1) return "(0" + std::to_string(uniform(rng, 30, 89)) + ") " + digits(rng, 7);
    return "0" + std::to_string(uniform(rng, 151, 179)) + " " + digits(rng, 7);
  }
  if (lang == "fr") {
    if (form == 0) {
      return "+33 " + std::to_string(uniform(rng, 1, 7)) + " " + digits(rng, 2) + " " + digits(rng, 2) + " " +
             digits(rng, 2) + " " + digits(rng, 2);
    }
    return "0" + std::to_string(uniform(rng, 1, 7)) + " " + digits(rng, 2) + " " + digits(rng, 2) + " " +
           digits(rng, 2) + " " + digits(rng, 2);
  }
  if (lang == "es") {
    if (form == 0) return "+34 9" + digits(rng, 2) + " " + digits(rng, 3) + " " + digits(rng, 3);
    return "6" + digits(rng, 2) + " " + digits(rng, 3) + " " + digits(rng, 3);
  }
  if (form == 0) return "+7 " + std::to_string(uniform(rng, 401, 499)) + " " + digits(rng, 3) + "-" + digits(rng, 2) + "-" + digits(rng, 2);
  return "8 (" + std::to_string(uniform(rng, 401, 499)) + ") " + digits(rng, 3) + "-" + digits(rng, 2) + "-" +
         digits(rng, 2);
}

inline std::string street(Rng& rng, const std::string& lang) {
  const std::string n = std::to_string(uniform(rng, 1, 240));
  if (lang == "en") {
    const std::string name = pick(rng, std::vector<std::string>{"Baker", "Harbour", "Elm", "Station", "Church", "Mill"});
    return n + " " + name + " " + pick(rng, std::vector<std::string>{"Street", "Road", "Avenue", "Lane"});
  }
  if (lang == "de") {
    const std::string name = pick(rng, std::vector<std::string>{"Haupt", "Linden", "Garten", "Schiller", "Bahnhof"});
    const std::string type = pick(rng, std::vector<std::string>{"straße", "weg", "allee"});
    const std::string rest = uniform(rng, 0, 1) == 0 ? "" : ", " + digits(rng, 1 + 0) + digits(rng, 4) + " " +
                                                               pick(rng, std::vector<std::string>{"Berlin", "München", "Köln", "Hamburg"});
    return name + type + " " + n + rest;
  }
  if (lang == "fr") {
    const std::string type = pick(rng, std::vector<std::string>{"rue", "avenue", "boulevard"});
    const std::string name = pick(rng, std::vector<std::string>{"de la Paix", "Victor Hugo", "des Lilas", "du Moulin"});
    return n + (uniform(rng, 0, 3) == 0 ? " bis, " : " ") + type + " " + name;
  }
  if (lang == "es") {
    const std::string name = pick(rng, std::vector<std::string>{"Mayor", "Goya", "Serrano", "del Sol", "Real"});
    const std::string type = pick(rng, std::vector<std::string>{"Calle", "Avenida", "Plaza"});
    if (uniform(rng, 0, 1) == 0) return type + " " + name + " " + n;
    return type + " " + name + ", nº " + n + ", " + digits(rng, 5) + " " +
           pick(rng, std::vector<std::string>{"Madrid", "Valencia", "Sevilla"});
  }
  const std::string name = pick(rng, std::vector<std::string>{"Ленина", "Садовая", "Пушкина", "Гагарина", "Мира"});
  const std::string type = pick(rng, std::vector<std::string>{"ул. ", "пр. ", "улица "});
  const int form = uniform(rng, 0, 2);
  if (form == 0) return type + name + ", " + n;
  if (form == 1) return type + name + ", д. " + n;
  return type + name + ", № " + n;
}

inline std::string email(Rng& rng, const std::string& lang) {
  const std::map<std::string, std::vector<std::string>> names = {
      {"en", {"jane.doe", "tom_baker", "alice.smith", "bob.jones"}},
      {"de", {"max.mueller", "anna.schmidt", "k.weber", "lena_fischer"}},
      {"fr", {"claire.dupont", "luc.martin", "marie_bernard", "p.durand"}},
      {"es", {"jose.garcia", "lucia_lopez", "m.fernandez", "ana.ruiz"}},
      {"ru", {"ivan.petrov", "olga_smirnova", "a.ivanov", "masha.kuz"}}};
  const std::map<std::string, std::vector<std::string>> domains = {
      {"en", {"example.com", "mail.co.uk", "company.org"}},
      {"de", {"beispiel.de", "firma.de", "post.at"}},
      {"fr", {"exemple.fr", "societe.fr", "mail.be"}},
      {"es", {"ejemplo.es", "empresa.es", "correo.mx"}},
      {"ru", {"primer.ru", "pochta.ru", "firma.su"}}};
  std::string name = pick(rng, names.at(lang));
  if (uniform(rng, 0, 2) == 0) name += std::to_string(uniform(rng, 1, 99));
  return name + "@" + pick(rng, domains.at(lang));
}

}  // namespace recorder::bench_screens

namespace recorder::bench_screens {

// The forms of what a reader most often breaks, drawn beside the plain
// items above: credentials of an HTTP header or a URL, values that follow
// a password or token word, phones whose groups a reader runs together,
// two-line addresses with their town under the street, and the dates and
// times that must stay readable.

inline std::string base64(std::string_view raw) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    unsigned chunk = static_cast<unsigned char>(raw[i]) << 16;
    if (i + 1 < raw.size()) chunk |= static_cast<unsigned char>(raw[i + 1]) << 8;
    if (i + 2 < raw.size()) chunk |= static_cast<unsigned char>(raw[i + 2]);
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < raw.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < raw.size() ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

// A password a person chose: words, a mark and digits.
inline std::string chosen_password(Rng& rng) {
  const std::vector<std::string> words = {"Cobalt", "juniper", "Harbor", "velvet", "Orchid", "tundra", "Saffron", "lumen"};
  const std::vector<std::string> marks = {".", "!", "-", "_", "#", ""};
  return pick(rng, words) + pick(rng, marks) + pick(rng, words) + std::to_string(uniform(rng, 10, 999));
}

inline std::string user_name(Rng& rng) {
  return pick(rng, std::vector<std::string>{"app", "deploy", "jane", "svc_build", "ci-bot", "mruiz", "kweber"});
}

// A machine-made token without a vendor's prefix, of `n` letters and digits.
inline std::string token_run(Rng& rng, int n) {
  return from_alphabet(rng, "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789", n);
}

// A phone as people group it, the groups a reader may run together.
inline std::string grouped_phone(Rng& rng, const std::string& lang) {
  const int form = uniform(rng, 0, 1);
  if (lang == "en") return form == 0 ? "020 " + digits(rng, 4) + " " + digits(rng, 4) : "+1 " + std::to_string(uniform(rng, 201, 989)) + "-555-" + digits(rng, 4);
  if (lang == "de") return form == 0 ? "030 " + digits(rng, 8) : "+49 30 " + digits(rng, 3) + " " + digits(rng, 3) + " " + digits(rng, 2);
  if (lang == "fr") return "+33 (0)" + std::to_string(uniform(rng, 1, 7)) + " " + digits(rng, 2) + " " + digits(rng, 2) + " " + digits(rng, 2) + " " + digits(rng, 2);
  if (lang == "es") return form == 0 ? "91 " + digits(rng, 3) + " " + digits(rng, 2) + " " + digits(rng, 2) : "+34 6" + digits(rng, 2) + " " + digits(rng, 2) + " " + digits(rng, 2) + " " + digits(rng, 2);
  return form == 0 ? "+7 (495) " + digits(rng, 3) + "-" + digits(rng, 2) + "-" + digits(rng, 2) : "8 800 " + digits(rng, 3) + " " + digits(rng, 2) + " " + digits(rng, 2);
}

// A street and the town line under it.
inline std::pair<std::string, std::string> street_and_town(Rng& rng, const std::string& lang) {
  const std::string n = std::to_string(uniform(rng, 1, 240));
  if (lang == "en") {
    if (uniform(rng, 0, 1) == 0) {
      const std::string town = pick(rng, std::vector<std::string>{"Springfield", "Columbus", "Denver", "Salem", "Fargo", "Dover"});
      const std::string state = pick(rng, std::vector<std::string>{"OH", "CO", "OR", "ND", "DC", "MD", "WA", "NY", "DE"});
      return {n + " " + pick(rng, std::vector<std::string>{"Maple", "Oak", "Cedar", "Pine"}) + " " +
                  pick(rng, std::vector<std::string>{"Street", "Avenue", "Drive", "Court"}),
              town + ", " + state + " " + digits(rng, 5)};
    }
    return {street(rng, lang), pick(rng, std::vector<std::string>{"London NW1 6XE", "London SW1A 1AA", "Leeds LS1 4DY", "Bristol BS1 5TR"})};
  }
  if (lang == "de") {
    return {pick(rng, std::vector<std::string>{"Haupt", "Linden", "Garten", "Schiller"}) + pick(rng, std::vector<std::string>{"straße ", "weg "}) + n,
            digits(rng, 5) + " " + pick(rng, std::vector<std::string>{"Berlin", "München", "Köln", "Dresden"})};
  }
  if (lang == "fr") {
    return {n + " " + pick(rng, std::vector<std::string>{"rue de la Paix", "avenue Victor Hugo", "boulevard Voltaire"}),
            digits(rng, 5) + " " + pick(rng, std::vector<std::string>{"Paris", "Lyon", "Nantes", "Lille"})};
  }
  if (lang == "es") {
    return {pick(rng, std::vector<std::string>{"Calle Mayor ", "Avenida de Goya ", "C/ Serrano "}) + n,
            digits(rng, 5) + " " + pick(rng, std::vector<std::string>{"Madrid", "Valencia", "Sevilla"})};
  }
  return {pick(rng, std::vector<std::string>{"ул. ", "пр. ", "улица "}) +
              pick(rng, std::vector<std::string>{"Садовая", "Ленина", "Пушкина", "Мира"}) + ", д. " + n,
          pick(rng, std::vector<std::string>{"Москва", "Казань", "Самара"}) + ", " + digits(rng, 6)};
}

// A date and time as a screen shows them, in the language's order.
inline std::string date_time(Rng& rng, const std::string& lang) {
  auto two = [&](int lo, int hi) {
    const int v = uniform(rng, lo, hi);
    return (v < 10 ? "0" : "") + std::to_string(v);
  };
  const std::string day = two(1, 28), month = two(1, 12), year = std::to_string(uniform(rng, 2019, 2026));
  const std::string time = two(0, 23) + ":" + two(0, 59) + (uniform(rng, 0, 2) == 0 ? ":" + two(0, 59) : "");
  switch (uniform(rng, 0, 2)) {
    case 0: return (lang == "en" ? month + "/" + day : day + (lang == "de" || lang == "ru" ? "." : "/") + month) +
                   (lang == "de" || lang == "ru" ? "." : "/") + year + " " + time;
    case 1: return year + "-" + month + "-" + day + " " + time;
    default: return day + "." + month + "." + year + ", " + time;
  }
}

}  // namespace recorder::bench_screens
