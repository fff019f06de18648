// The languages a guide can be translated into, in the order the dialog
// lists them: the English name the translation is asked for by, and the
// language's own name. The own names are fixed here, so every web view
// shows the same list whatever its own language data holds.

export interface TranslationLanguage {
  english: string;
  own: string;
}

export const TRANSLATION_LANGUAGES: readonly TranslationLanguage[] = [
  { english: "English", own: "English" },
  { english: "German", own: "Deutsch" },
  { english: "French", own: "Français" },
  { english: "Spanish", own: "Español" },
  { english: "Italian", own: "Italiano" },
  { english: "Portuguese", own: "Português" },
  { english: "Dutch", own: "Nederlands" },
  { english: "Polish", own: "Polski" },
  { english: "Czech", own: "Čeština" },
  { english: "Slovak", own: "Slovenčina" },
  { english: "Slovenian", own: "Slovenščina" },
  { english: "Croatian", own: "Hrvatski" },
  { english: "Serbian", own: "Српски" },
  { english: "Macedonian", own: "Македонски" },
  { english: "Bulgarian", own: "Български" },
  { english: "Romanian", own: "Română" },
  { english: "Hungarian", own: "Magyar" },
  { english: "Greek", own: "Ελληνικά" },
  { english: "Turkish", own: "Türkçe" },
  { english: "Swedish", own: "Svenska" },
  { english: "Danish", own: "Dansk" },
  { english: "Norwegian", own: "Norsk" },
  { english: "Finnish", own: "Suomi" },
  { english: "Ukrainian", own: "Українська" },
  { english: "Russian", own: "Русский" },
  { english: "Arabic", own: "العربية" },
  { english: "Hebrew", own: "עברית" },
  { english: "Hindi", own: "हिन्दी" },
  { english: "Japanese", own: "日本語" },
  { english: "Korean", own: "한국어" },
  { english: "Chinese (Simplified)", own: "简体中文" },
  { english: "Chinese (Traditional)", own: "繁體中文" },
];

export const FIRST_TRANSLATION_LANGUAGE = "German";

// "German (Deutsch)"; the name alone when both are the same.
export const languageLabel = (l: TranslationLanguage): string => (l.own === l.english ? l.english : `${l.english} (${l.own})`);
