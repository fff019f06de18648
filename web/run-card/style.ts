// The run card's own style sheet, put into its shadow root. The window
// never gets the real hover (the native side reports the pointer), so
// every `:hover` rule is written a second time for the `.qm-hover` class
// the page sets itself.

const BRAND = "#0f766e";
const ACCENT = "#2bb3a0";
const STRONG_ACCENT = "#4fd4c4";
const STRONG_BRAND = "#0b5c55";

const SHEET = `
:host { all: initial; }
* { box-sizing: border-box; }
.qm-root { position: fixed; inset: 0; pointer-events: none; font: 13px/1.4 system-ui, -apple-system, "Segoe UI", sans-serif; color: #0f172a; }
.qm-layer { position: absolute; inset: 0; }
.qm-ring { position: absolute; left: 0; top: 0; border-radius: 19px; border: 3px solid ${ACCENT};
  box-shadow: 0 0 14px rgba(43, 179, 160, 0.9); will-change: transform; }
.qm-ring[hidden], .qm-veil[hidden], .qm-look[hidden] { display: none; }
.qm-veil { position: absolute; border-radius: 19px; box-shadow: 0 0 48px 0 rgba(10, 14, 16, 0.52), 0 0 0 var(--spread) rgba(10, 14, 16, 0.52);
  opacity: 0; transition: opacity 260ms; }
.qm-veil.qm-shown { opacity: 1; }
.qm-look { position: absolute; border: 2px dashed ${ACCENT}; border-radius: 10px; }
.qm-card { position: absolute; left: 0; top: 0; width: 320px; max-width: calc(100vw - 16px); background: #fff; color: #0f172a;
  border-radius: 12px; box-shadow: 0 12px 32px rgba(15, 23, 42, 0.28); overflow: hidden; pointer-events: auto;
  transition: opacity 150ms, transform 150ms; }
.qm-card.qm-closing { opacity: 0; transform: scale(0.98); transition: opacity 100ms, transform 100ms; }
.qm-card.qm-folded { visibility: hidden; }
.qm-card.qm-opening { animation: qm-open 150ms ease-out; }
@keyframes qm-open { from { opacity: 0; transform: scale(0.98); } to { opacity: 1; transform: scale(1); } }
.qm-body { padding: 12px 14px 14px; animation: qm-fade 120ms; }
@keyframes qm-fade { from { opacity: 0; } to { opacity: 1; } }
.qm-head { display: flex; align-items: center; gap: 8px; }
.qm-eyebrow { flex: 1; font-size: 11px; font-weight: 600; letter-spacing: 0.02em; color: ${BRAND}; text-transform: uppercase; }
.qm-title { margin: 6px 0 4px; font-size: 15px; font-weight: 650; display: -webkit-box; -webkit-line-clamp: 3; -webkit-box-orient: vertical; overflow: hidden; }
.qm-description { margin: 4px 0; color: #334155; }
.qm-note { margin: 8px 0 4px; padding: 8px 10px; border-radius: 8px; display: flex; gap: 6px; align-items: flex-start; }
.qm-note.qm-note-note { background: #fef3c7; color: #78350f; }
.qm-note.qm-note-info { background: #f1f5f9; color: #334155; }
.qm-app-icon { width: 14px; height: 14px; vertical-align: -2px; margin-right: 3px; }
.qm-keys { display: flex; gap: 4px; flex-wrap: wrap; margin: 6px 0; }
.qm-key { border: 1px solid #cbd5e1; border-bottom-width: 2px; border-radius: 5px; padding: 1px 6px; font-size: 12px; background: #f8fafc; }
.qm-key.qm-held { background: ${ACCENT}; color: #fff; transform: translateY(1px); }
.qm-keys.qm-done .qm-key { opacity: 0.6; background: ${ACCENT}; color: #fff; box-shadow: 0 0 0 3px rgba(43, 179, 160, 0.4); }
.qm-action { width: 100%; margin-top: 8px; display: flex; gap: 6px; align-items: center; }
.qm-primary { flex: 1; border: 0; border-radius: 8px; padding: 8px 10px; background: ${BRAND}; color: #fff; font: inherit; font-weight: 600; cursor: pointer; }
.qm-primary:hover { background: ${STRONG_BRAND}; }
.qm-primary:disabled { opacity: 0.45; cursor: default; }
.qm-info { border: 0; background: transparent; width: 20px; height: 20px; border-radius: 50%; color: #64748b; cursor: pointer; font: 600 12px/20px serif; padding: 0; }
.qm-info:hover { background: rgba(100, 116, 139, 0.15); color: #0f172a; }
.qm-icon-button { border: 0; background: transparent; border-radius: 6px; width: 24px; height: 24px; color: #64748b; cursor: pointer; padding: 0; }
.qm-icon-button:hover { background: #f1f5f9; color: #0f172a; }
.qm-shot { position: relative; display: block; margin-top: 8px; border-radius: 8px; overflow: hidden; cursor: zoom-in; border: 1px solid #e2e8f0; }
.qm-shot img { display: block; width: 100%; }
.qm-shot:hover { border-color: ${ACCENT}; }
.qm-shot-rect { position: absolute; border: 2px solid ${ACCENT}; border-radius: 4px; }
.qm-shot-dot { position: absolute; width: 10px; height: 10px; margin: -5px 0 0 -5px; border-radius: 50%; background: ${STRONG_ACCENT}; box-shadow: 0 0 0 3px rgba(15, 118, 110, 0.5); }
.qm-progress { position: absolute; left: 0; bottom: 0; height: 3px; background: ${ACCENT}; transition: width 300ms; }
.qm-problem h2 { margin: 6px 0 10px; font-size: 15px; }
.qm-dock { position: absolute; left: 0; top: 0; min-height: 46px; display: flex; align-items: center; gap: 8px; padding: 6px 10px;
  border-radius: 14px; background: rgb(38, 38, 43); color: #f1f5f9; pointer-events: auto; white-space: nowrap;
  box-shadow: 0 10px 28px rgba(0, 0, 0, 0.35); transition: opacity 150ms, transform 150ms; }
.qm-dock.qm-closing { opacity: 0; transform: scale(0.98); transition: opacity 100ms, transform 100ms; }
.qm-dock.qm-folded { visibility: hidden; }
.qm-dock.qm-swap { animation: qm-fade 120ms; }
.qm-mark { width: 22px; height: 22px; border-radius: 6px; background: ${BRAND}; color: #fff; font-weight: 700; display: grid; place-items: center; }
.qm-chip { font-size: 11px; padding: 2px 8px; border-radius: 10px; background: rgba(43, 179, 160, 0.2); color: ${STRONG_ACCENT}; }
.qm-status { display: flex; flex-direction: column; font-size: 12px; max-width: 260px; overflow: hidden; text-overflow: ellipsis; }
.qm-count { font-variant-numeric: tabular-nums; color: #cbd5e1; }
.qm-sep { width: 1px; height: 22px; background: rgba(255, 255, 255, 0.15); }
.qm-dock-button { border: 0; border-radius: 8px; padding: 6px 10px; background: rgba(255, 255, 255, 0.08); color: #f1f5f9; font: inherit; cursor: pointer; }
.qm-dock-button:hover { background: rgba(255, 255, 255, 0.18); }
.qm-dock-button:disabled { opacity: 0.4; cursor: default; }
.qm-dock-button.qm-next { background: ${BRAND}; }
.qm-dock-button.qm-next:hover { background: ${STRONG_BRAND}; }
.qm-dock .qm-info { color: #cbd5e1; }
.qm-dock .qm-info:hover { background: rgba(255, 255, 255, 0.18); color: #fff; }
.qm-dock-progress { position: absolute; left: 14px; right: 14px; bottom: 0; height: 2px; }
.qm-dock-progress > div { height: 100%; background: ${ACCENT}; }
.qm-tooltip { position: absolute; max-width: 260px; padding: 6px 8px; border-radius: 6px; background: #0f172a; color: #f8fafc; font-size: 12px; pointer-events: none; }
.qm-lightbox { position: absolute; inset: 0; background: rgba(10, 14, 16, 0.88); display: grid; place-items: center; pointer-events: auto; }
.qm-lightbox-panel { position: relative; max-width: min(72vw, 1040px); max-height: 74vh; padding: 14px; border-radius: 12px; background: #111827; color: #e5e7eb; display: flex; flex-direction: column; gap: 8px; }
.qm-lightbox-panel .qm-shot { cursor: default; }
.qm-lightbox-panel img { max-height: calc(74vh - 90px); object-fit: contain; }
.qm-lightbox-close { position: absolute; right: -12px; top: -12px; width: 30px; height: 30px; border-radius: 50%; border: 0; background: #f8fafc; color: #0f172a; cursor: pointer; }
.qm-lightbox-close:hover { background: ${STRONG_ACCENT}; }
.qm-hint { font-size: 12px; color: #9ca3af; text-align: center; }
.qm-complete { padding: 18px; text-align: center; }
.qm-check { width: 40px; height: 40px; margin: 0 auto 8px; border-radius: 50%; background: ${BRAND}; color: #fff; display: grid; place-items: center; font-size: 22px; }
.qm-confetti { position: absolute; left: 50%; top: 50%; width: 8px; height: 12px; border-radius: 2px; pointer-events: none; }
@media (prefers-reduced-motion: reduce) {
  .qm-card, .qm-dock, .qm-card.qm-closing, .qm-dock.qm-closing { transform: none !important; }
  .qm-card.qm-opening { animation: qm-fade 150ms; }
  .qm-confetti { display: none; }
}
`;

// Each rule with `:hover` in its selectors, again with `.qm-hover`.
export function withSynthesisedHover(sheet: string): string {
  const rule = /([^{}]+)\{([^{}]*)\}/g;
  const extra: string[] = [];
  for (const match of sheet.matchAll(rule)) {
    const selectors = match[1].trim();
    if (!selectors.includes(":hover") || selectors.startsWith("@")) continue;
    extra.push(`${selectors.replaceAll(":hover", ".qm-hover")} {${match[2]}}`);
  }
  return `${sheet}\n${extra.join("\n")}\n`;
}

export const RUN_CARD_SHEET = withSynthesisedHover(SHEET);
