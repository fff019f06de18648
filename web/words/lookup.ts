// The page's word look-up. It must give the pages the very texts the native
// side writes for the same key, so it follows the native look-up step for
// step: the language's text, else the English one, else the key; then the
// placeholders, with the product name, the system words and the
// contractions of a preposition and its article in front of them.

export const LANGUAGES = ["en", "de", "fr", "es", "it"] as const;
export type PageLanguage = (typeof LANGUAGES)[number];

export type Catalog = Readonly<Record<string, string>>;
export type Values = Readonly<Record<string, string | number>>;

// The systems whose words the os-words contract holds a row of.
export const SYSTEMS = ["windows", "linux"] as const;
export type PageSystem = (typeof SYSTEMS)[number];

// One language's system words as its os-words translation holds them, a
// row per system.
export type OsTranslation = { contractions?: Record<string, unknown> } & Partial<Record<PageSystem, Record<string, unknown>>>;

export interface WordSources {
  catalogs: Partial<Record<PageLanguage, Catalog>>;
  // The system the program runs on: which row of each translation is read.
  system: PageSystem;
  // The English record's words for this system.
  englishOs: Record<string, unknown>;
  translations: Partial<Record<Exclude<PageLanguage, "en">, OsTranslation>>;
  product: string;
}

// The only names the English record answers; any other stays as written.
const ENGLISH_OS_NAMES: ReadonlySet<string> = new Set([
  "thisComputer",
  "computer",
  "system",
  "fileManager",
  "credentialStore",
  "trayPlace",
  "trayItem",
  "launcher",
  "launcherItem",
]);

const WHITE = /\p{White_Space}/u;
const LOWER = /\p{Lowercase}/u;

export function isPageSystem(value: unknown): value is PageSystem {
  return typeof value === "string" && (SYSTEMS as readonly string[]).includes(value);
}

export function isPageLanguage(value: unknown): value is PageLanguage {
  return typeof value === "string" && (LANGUAGES as readonly string[]).includes(value);
}

export function capitalizeFirstLetter(text: string): string {
  const first = text.codePointAt(0);
  if (first === undefined) return text;
  const char = String.fromCodePoint(first);
  return char.toUpperCase() + text.slice(char.length);
}

// Keys in ascending order of their UTF-8 bytes, as the native side sorts them.
function byteOrder(a: string, b: string): number {
  const x = new TextEncoder().encode(a);
  const y = new TextEncoder().encode(b);
  const n = Math.min(x.length, y.length);
  for (let i = 0; i < n; i++) if (x[i] !== y[i]) return x[i] - y[i];
  return x.length - y.length;
}

export interface Words {
  word(key: string, values?: Values): string;
  countedWord(key: string, count: number, values?: Values): string;
}

export function makeWords(language: PageLanguage, sources: WordSources): Words {
  const own = sources.catalogs[language] ?? {};
  const english = sources.catalogs.en ?? {};
  const translation = language === "en" ? undefined : sources.translations[language];
  const contractions = Object.entries(translation?.contractions ?? {})
    .filter((e): e is [string, string] => typeof e[1] === "string")
    .sort((a, b) => byteOrder(a[0], b[0]));

  function systemWord(name: string): string | undefined {
    const translated = translation?.[sources.system]?.[name];
    if (typeof translated === "string") return translated;
    const englishWord = sources.englishOs[name];
    return ENGLISH_OS_NAMES.has(name) && typeof englishWord === "string" ? englishWord : undefined;
  }

  // `out` ends with a space: merge the word before it with the value when
  // the two begin one of the language's contractions.
  function contract(out: string, value: string): string {
    const finalSpace = out.length - 1;
    const chars = Array.from(out.slice(0, finalSpace));
    let start = chars.length;
    while (start > 0 && !WHITE.test(chars[start - 1])) start--;
    if (start === chars.length) return out + value;
    const word = chars.slice(start).join("");
    const probe = word.toLowerCase() + " " + value;
    const found = contractions.find(([key]) => probe.startsWith(key));
    if (!found) return out + value;
    const [key, replacement] = found;
    const written = LOWER.test(chars[start]) ? replacement : capitalizeFirstLetter(replacement);
    return chars.slice(0, start).join("") + written + probe.slice(key.length);
  }

  function fill(template: string, values: Values): string {
    let out = "";
    let at = 0;
    for (;;) {
      const open = template.indexOf("{", at);
      if (open < 0) return out + template.slice(at);
      out += template.slice(at, open);
      const close = template.indexOf("}", open + 1);
      if (close < 0) return out + template.slice(open);
      const name = template.slice(open + 1, close);
      let value: string | undefined;
      if (Object.prototype.hasOwnProperty.call(values, name)) value = String(values[name]);
      else if (name === "product") value = sources.product;
      else if (name.startsWith("os.")) value = systemWord(name.slice(3));
      if (value === undefined) {
        out += "{" + name + "}";
      } else if (
        (name === "place" || name === "object" || name.startsWith("os.")) &&
        language !== "en" &&
        out.endsWith(" ")
      ) {
        out = contract(out, value);
      } else {
        out += value;
      }
      at = close + 1;
    }
  }

  function word(key: string, values: Values = {}): string {
    const text = Object.prototype.hasOwnProperty.call(own, key)
      ? own[key]
      : Object.prototype.hasOwnProperty.call(english, key)
        ? english[key]
        : key;
    return fill(text, values);
  }

  function countedWord(key: string, count: number, values: Values = {}): string {
    const one = language === "fr" ? count === 0 || count === 1 : count === 1;
    return word(`${key}_${one ? "one" : "other"}`, { ...values, count: String(count) });
  }

  return { word, countedWord };
}
