// The translation dialog: which language, whether names stay as they are
// on screen, where the texts go, and the progress over the guides, which
// are translated one after the other.

import { useEffect, useRef, useState } from "preact/hooks";

import { dropWhenHeld } from "../bridge";
import { type Provider, onTranslate, translateGuide, translationTarget } from "../commands/app";
import { openSettings } from "../commands/recorder";
import { Button, Toggle } from "../kit";
import { aiRefusalText } from "../settings/ai";
import { page_word } from "../words";
import { quotedTitle } from "./bulk";
import { FIRST_TRANSLATION_LANGUAGE, TRANSLATION_LANGUAGES, languageLabel } from "./languages";
import type { GuideEntry } from "./model";

interface Target {
  provider: Provider | null;
  baseUrl: string | null;
  setUp: boolean;
}

// Where the public providers take requests.
const PROVIDER_ADDRESSES: Partial<Record<Provider, string>> = {
  openAi: "https://api.openai.com/v1",
  groq: "https://api.groq.com/openai/v1",
  anthropic: "https://api.anthropic.com/v1",
  gemini: "https://generativelanguage.googleapis.com/v1beta",
};
const LOCAL_ADDRESS = "http://127.0.0.1:11434/v1";

async function readTarget(): Promise<Target> {
  try {
    const t = (await translationTarget()) as Partial<Target> | null;
    return { provider: t?.provider ?? null, baseUrl: t?.baseUrl ?? null, setUp: t?.setUp === true };
  } catch {
    return { provider: null, baseUrl: null, setUp: false };
  }
}

function sameDestination(a: Target, b: Target): boolean {
  return a.setUp === b.setUp && a.provider === b.provider && targetAddress(a) === targetAddress(b);
}

export function targetAddress(target: Target): string {
  if (target.provider === "local") return target.baseUrl ?? LOCAL_ADDRESS;
  if (target.provider === "custom") return target.baseUrl ?? "";
  return (target.provider && PROVIDER_ADDRESSES[target.provider]) ?? "";
}

// At least 4 % wide, so that a start shows.
export function progressShare(done: number, part: { done: number; total: number } | null, count: number): number {
  const current = part && part.total > 0 ? Math.min(1, Math.max(0, part.done / part.total)) : 0;
  return Math.max(0.04, Math.min(1, (done + current) / Math.max(1, count)));
}

export type TranslateEnd =
  | { kind: "cancelled" }
  // One guide: the copy's key.
  | { kind: "copied"; key: string }
  | { kind: "finished" }
  // Several: the line naming where it stopped.
  | { kind: "stopped"; line: string };

export function TranslateDialog({ guides, onRunning, onEnd }: { guides: readonly GuideEntry[]; onRunning: (running: boolean) => void; onEnd: (end: TranslateEnd) => void }) {
  const [language, setLanguage] = useState(FIRST_TRANSLATION_LANGUAGE);
  const [keepNames, setKeepNames] = useState(true);
  const [target, setTarget] = useState<Target | null>(null);
  const [running, setRunning] = useState(false);
  const [done, setDone] = useState(0);
  const [part, setPart] = useState<{ done: number; total: number } | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  // The destination is read again whenever the user may have changed the
  // AI settings (the window comes back from Settings) and just before each
  // guide is sent, so that the line always names where the texts go.
  const live = useRef(true);
  const shownTarget = useRef<Target | null>(null);
  const show = (t: Target) => {
    shownTarget.current = t;
    if (live.current) setTarget(t);
  };
  useEffect(() => {
    live.current = true;
    const read = () => void readTarget().then(show);
    const onVisible = () => {
      if (document.visibilityState === "visible") read();
    };
    read();
    window.addEventListener("focus", read);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      live.current = false;
      window.removeEventListener("focus", read);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, []);
  useEffect(() => (running ? dropWhenHeld(onTranslate((p) => setPart(p))) : undefined), [running]);
  // The first guide not yet translated: a run stopped because the
  // destination changed goes on from there once the user presses again.
  const [next, setNext] = useState(0);

  const start = async () => {
    if (running || !target?.setUp) return;
    setRunning(true);
    onRunning(true);
    setFailure(null);
    let copy: string | null = null;
    for (let i = next; i < guides.length; i++) {
      setDone(i);
      setPart(null);
      const shown = shownTarget.current;
      const now = await readTarget();
      if (!shown || !now.setUp || !sameDestination(shown, now)) {
        // Nothing goes anywhere the dialog did not name: show the new
        // destination and wait for the user.
        show(now);
        setNext(i);
        setRunning(false);
        onRunning(false);
        return;
      }
      try {
        copy = await translateGuide(guides[i].library, guides[i].id, language, keepNames);
      } catch (refusal) {
        setRunning(false);
        onRunning(false);
        const reason = aiRefusalText(refusal, now.provider);
        if (guides.length === 1) setFailure(reason);
        else onEnd({ kind: "stopped", line: page_word("vorselLibrary.translationStopped", { title: quotedTitle(guides[i]), reason }) });
        return;
      }
    }
    setRunning(false);
    onRunning(false);
    onEnd(guides.length === 1 && typeof copy === "string" ? { kind: "copied", key: `${guides[0].library}:${copy}` } : { kind: "finished" });
  };

  return (
    <div class="qm-library__sheet qm-translate" role="dialog" aria-modal="true" aria-labelledby="library-translate-title">
      <h2 id="library-translate-title">{page_word("vorselLibrary.translateTitle")}</h2>
      <label class="qm-translate__into">
        {page_word("vorselLibrary.into")}
        <select class="qm-field" value={language} disabled={running} onChange={(e) => setLanguage(e.currentTarget.value)}>
          {TRANSLATION_LANGUAGES.map((l) => (
            <option key={l.english} value={l.english}>
              {languageLabel(l)}
            </option>
          ))}
        </select>
      </label>
      <label class="qm-translate__keep">
        <Toggle checked={keepNames} disabled={running} label={page_word("vorselLibrary.keepNames")} onChange={setKeepNames} />
        {page_word("vorselLibrary.keepNames")}
      </label>
      <p>{page_word("vorselLibrary.copyAdded")}</p>
      {target &&
        (target.setUp ? (
          <p class="qm-translate__target">{page_word("vorselLibrary.sentTo", { address: targetAddress(target) })}</p>
        ) : (
          <p class="qm-translate__target">
            {page_word("vorselLibrary.chooseProvider")}{" "}
            <Button size="sm" onClick={() => void openSettings("ai").catch(() => {})}>
              {page_word("vorselLibrary.openSettings")}
            </Button>
          </p>
        ))}
      {running && (
        <div class="qm-translate__progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(progressShare(done, part, guides.length) * 100)}>
          <span style={{ width: `${progressShare(done, part, guides.length) * 100}%` }} />
        </div>
      )}
      {failure && (
        <p class="qm-library__problem" role="alert">
          {failure}
        </p>
      )}
      <div class="qm-library__sheet-buttons">
        <Button onClick={() => onEnd({ kind: "cancelled" })} disabled={running}>
          {page_word("vorselLibrary.cancel")}
        </Button>
        <Button variant="primary" onClick={() => void start()} disabled={running || !target?.setUp}>
          {page_word(running ? "vorselLibrary.translating" : "vorselLibrary.translateButton")}
        </Button>
      </div>
    </div>
  );
}
