// The stored pages: which page each window shows, where its module script
// lives, and its start-up lines: the title in the markup, how it looks
// before the first paint, its body and the shared sheets it links.
//
// appearance: "inline" (the appearance script runs before any sheet),
// "dark" (fixed in the markup) or "script" (its own script sets it).

export const PAGES = [
  { page: "index", folder: "main", title: "Quellmark Vorsel", appearance: "inline", body: "", sheets: ["styles"] },
  { page: "home", folder: "home", title: "Quellmark", appearance: "script", body: "qm-transparent qm-fixed", sheets: ["styles", "vorsel"] },
  { page: "overlay", folder: "overlay", title: "Quellmark recording", appearance: "dark", body: "qm-transparent", sheets: ["styles"] },
  { page: "flyout", folder: "flyout", title: "Quellmark steps", appearance: "dark", body: "qm-transparent", sheets: ["styles"] },
  // Stored although no window shows it: its grant stays in the access data.
  { page: "pane-card", folder: "pane-card", title: "Quellmark", appearance: "script", body: "qm-transparent", sheets: ["styles"] },
  // The run card draws inside its own shadow root and links no sheet.
  { page: "run-card", folder: "run-card", title: "Quellmark", appearance: "script", bodyStyle: "margin: 0; background: transparent; overflow: hidden", sheets: [] },
  { page: "settings", folder: "settings", title: "Settings", appearance: "inline", body: "qm-fixed", sheets: ["styles", "vorsel"] },
  { page: "setup", folder: "setup", title: "Set up Quellmark Vorsel", appearance: "inline", body: "qm-fixed", sheets: ["styles"] },
  { page: "update", folder: "update", title: "Software Update", appearance: "inline", body: "qm-fixed", sheets: ["styles"] },
  { page: "library", folder: "library", title: "Library", appearance: "inline", body: "", sheets: ["styles", "vorsel"] },
  { page: "viewer", folder: "viewer", title: "Viewer", appearance: "inline", body: "", sheets: ["styles", "vorsel"] },
];

export const SHEETS = ["styles", "vorsel"];

// Only these kinds of file are stored; anything else in the build is a mistake.
export const STORED_EXTENSIONS = [".html", ".js", ".css", ".png", ".ttf"];

// Faces the pages embed in the files they make, copied from the system's
// font package at a fixed address (the PDF export fetches them there).
export const FONTS = [
  { from: "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", to: "assets/fonts/dejavu-sans.ttf" },
  { from: "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", to: "assets/fonts/dejavu-sans-bold.ttf" },
];
