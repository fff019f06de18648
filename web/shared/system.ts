// The system this build's pages are shown on, for the style sheets' rules
// that differ by system. This build's windows carry the system frame as the
// Windows build does, so the Windows rules are the right ones.

export const PAGE_SYSTEM = "windows";

export function markPageSystem(): void {
  document.documentElement.setAttribute("data-system", PAGE_SYSTEM);
}
