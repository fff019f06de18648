// The AI section: which provider, which model, the base address of a local
// or custom service, the key (only ever shown as its hint) and whether the
// provider answers.

import { useEffect, useId, useRef, useState } from "preact/hooks";

import { type Provider, aiModels, parseAiRefusal, setAi, setAiKey, turnOffAi } from "../commands/app";
import { Button, Section, icons } from "../kit";
import { page_word } from "../words";
import { type Groups } from "./groups";
import { Row } from "./rows";

export interface AiView {
  provider: Provider | null;
  model: string;
  baseUrl: string | null;
  keyHint: string | null;
}
interface ModelChoice {
  id: string;
  name: string;
}

// The public providers by the names they go by; ours by our own words.
const PROVIDERS: { value: Provider; label: () => string }[] = [
  { value: "openAi", label: () => "OpenAI" },
  { value: "groq", label: () => "Groq" },
  { value: "anthropic", label: () => "Anthropic" },
  { value: "gemini", label: () => "Google Gemini" },
  { value: "local", label: () => page_word("ai.providerLocal") },
  { value: "custom", label: () => page_word("ai.providerCustom") },
];

const FRESH_MS = 60_000;
type ProblemRow = "provider" | "baseUrl" | "model";
const BULLETS = "\u2022".repeat(12);

// The words of a refusal of the provider or of the settings.
export function aiRefusalText(rejection: unknown, provider: Provider | null): string {
  const kind = parseAiRefusal(rejection);
  if (kind === null) return page_word("ai.somethingWrong");
  if (provider === "local" && (kind === "network" || kind === "notFound")) return page_word("ai.noLocalModel");
  return page_word(`ai.${kind}`);
}

// A field left with Tab commits as the focus moves on: a disabled field
// would drop the focus it just took, so while a write runs the fields are
// read-only and the lists ignore a change, and the focus stays where the
// user put it.
function TextCommit({
  label,
  value,
  disabled,
  placeholder,
  onCommit,
}: {
  label: string;
  value: string;
  disabled: boolean;
  placeholder?: string;
  onCommit: (text: string) => void;
}) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const commit = () => {
    if (text !== value) onCommit(text);
  };
  return (
    <input
      class="qm-field qm-field--row"
      type="text"
      aria-label={label}
      value={text}
      placeholder={placeholder}
      readOnly={disabled}
      aria-busy={disabled}
      spellcheck={false}
      onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === "Enter") commit();
      }}
    />
  );
}

export function AiSection({ groups }: { groups: Groups }) {
  const view = groups.state.ai.value as AiView | null;
  const [busy, setBusy] = useState(false);
  // A refused change is told on the row of the field that made it.
  const [problem, setProblem] = useState<{ row: ProblemRow; text: string } | null>(null);
  const [models, setModels] = useState<ModelChoice[] | null>(null);
  const [connection, setConnection] = useState<{ ok: boolean; text: string } | null>(null);
  const [keyProblem, setKeyProblem] = useState<string | null>(null);
  const keyField = useRef<HTMLInputElement>(null);
  const providerId = useId();
  const modelId = useId();
  const keyId = useId();
  // The question asked last and what it was asked about; older answers are dropped.
  const asked = useRef(0);
  const lastList = useRef<{ provider: Provider | null; baseUrl: string | null; keyHint: string | null; at: number } | null>(null);

  const askModels = (about: AiView | null) => {
    const question = ++asked.current;
    if (!about || about.provider === null) {
      setModels(null);
      setConnection(null);
      return;
    }
    aiModels().then(
      (answer) => {
        if (question !== asked.current) return;
        const list = Array.isArray(answer) ? (answer as ModelChoice[]) : [];
        lastList.current = { provider: about.provider, baseUrl: about.baseUrl, keyHint: about.keyHint, at: Date.now() };
        setModels(list);
        setConnection({ ok: true, text: page_word("ai.connected") });
        if (list.length > 0 && !list.some((m) => m.id === about.model))
          change(() => setAi(about.provider as Provider, list[0].id, about.baseUrl), "model");
      },
      (why) => {
        if (question !== asked.current) return;
        lastList.current = null;
        setModels(null);
        setConnection({ ok: false, text: aiRefusalText(why, about.provider) });
      },
    );
  };

  // A settings answer: shown, then the models asked for again.
  const change = (write: () => Promise<unknown>, row: ProblemRow = "provider") => {
    setBusy(true);
    setProblem(null);
    let pending: Promise<unknown>;
    try {
      pending = write();
    } catch (e) {
      pending = Promise.reject(e);
    }
    return pending.then(
      (answer) => {
        setBusy(false);
        groups.set("ai", answer);
        askModels(answer as AiView);
      },
      (why) => {
        setBusy(false);
        setProblem({ row, text: aiRefusalText(why, view?.provider ?? null) });
      },
    );
  };

  useEffect(() => askModels(view), []);
  useEffect(() => {
    const onFocus = () => {
      const current = groups.state.ai.value as AiView | null;
      const last = lastList.current;
      const same =
        last !== null &&
        current !== null &&
        last.provider === current.provider &&
        last.baseUrl === current.baseUrl &&
        last.keyHint === current.keyHint &&
        Date.now() - last.at < FRESH_MS;
      if (!same) askModels(current);
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  });

  if (!view) return null;
  const provider = view.provider;
  const problemOn = (row: ProblemRow) => (problem?.row === row ? problem.text : null);
  const choose = (value: string) => {
    if (value === "") change(() => turnOffAi());
    else change(() => setAi(value as Provider, "", null));
  };
  // The button pressed is disabled while the key is written, and Remove
  // goes with the key: the focus that fell out of the page with them comes
  // back to the key field.
  const keyWritten = () => {
    if (keyField.current) keyField.current.value = "";
    setBusy(false);
    const focused = document.activeElement;
    if (!focused || focused === document.body) keyField.current?.focus();
  };
  // An empty field saves nothing: only "Remove key" takes a stored key away.
  const saveKey = (key: string) => {
    if (key.trim() === "") return;
    writeKey(key);
  };
  const writeKey = (key: string) => {
    setKeyProblem(null);
    setBusy(true);
    setAiKey(key).then(
      (answer) => {
        keyWritten();
        groups.set("ai", answer);
        askModels(answer as AiView);
      },
      (why) => {
        keyWritten();
        setKeyProblem(aiRefusalText(why, provider));
      },
    );
  };

  return (
    <Section title={page_word("settings.sectionAi")}>
      <Row icon={<icons.sparkles />} label={page_word("ai.provider")} labelId={providerId} problem={problemOn("provider")}>
        <select
          class="qm-field qm-field--row"
          aria-labelledby={providerId}
          value={provider ?? ""}
          aria-disabled={busy}
          onChange={(e) => {
            const chosen = (e.currentTarget as HTMLSelectElement).value;
            if (busy) e.currentTarget.value = provider ?? "";
            else choose(chosen);
          }}
        >
          <option value="">{page_word("ai.off")}</option>
          {PROVIDERS.map((p) => (
            <option key={p.value} value={p.value}>
              {p.label()}
            </option>
          ))}
        </select>
      </Row>
      {provider !== null && (
        <>
          {(provider === "local" || provider === "custom") && (
            <Row icon={<icons.server />} label={page_word("ai.baseUrl")} problem={problemOn("baseUrl")}>
              <TextCommit
                label={page_word("ai.baseUrl")}
                value={view.baseUrl ?? ""}
                disabled={busy}
                onCommit={(text) => change(() => setAi(provider, view.model, text), "baseUrl")}
              />
            </Row>
          )}
          <Row
            icon={<icons.layers />}
            label={page_word("ai.model")}
            labelId={modelId}
            problem={problemOn("model")}
            lines={
              connection && (
                <span class={connection.ok ? "qm-setting__sub" : "qm-setting__sub qm-setting__sub--problem"} data-connection={connection.ok ? "ok" : "failed"}>
                  {connection.text}
                </span>
              )
            }
          >
            {models !== null && models.length > 0 ? (
              <select
                class="qm-field qm-field--row"
                aria-labelledby={modelId}
                value={view.model}
                aria-disabled={busy}
                onChange={(e) => {
                  const chosen = (e.currentTarget as HTMLSelectElement).value;
                  if (busy) e.currentTarget.value = view.model;
                  else change(() => setAi(provider, chosen, view.baseUrl), "model");
                }}
              >
                {models.map((m) => (
                  <option key={m.id} value={m.id}>
                    {m.name}
                  </option>
                ))}
              </select>
            ) : (
              <TextCommit
                label={page_word("ai.model")}
                value={view.model}
                disabled={busy}
                onCommit={(text) => change(() => setAi(provider, text, view.baseUrl), "model")}
              />
            )}
          </Row>
          <Row
            icon={<icons.keyRound />}
            label={page_word("ai.key")}
            labelId={keyId}
            problem={keyProblem}
            lines={
              <span class="qm-setting__sub" data-key-hint="">
                {view.keyHint === null ? page_word("ai.noKey") : `${BULLETS}${view.keyHint}`}
              </span>
            }
          >
            <div class="qm-settings__actions">
              <input
                ref={keyField}
                class="qm-field qm-field--row"
                type="password"
                aria-labelledby={keyId}
                autocomplete="off"
                spellcheck={false}
                readOnly={busy}
                aria-busy={busy}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && !busy) saveKey((e.currentTarget as HTMLInputElement).value);
                }}
              />
              <Button size="xs" disabled={busy} onClick={() => saveKey(keyField.current?.value ?? "")}>
                {page_word("ai.saveKey")}
              </Button>
              {view.keyHint !== null && (
                <Button size="xs" disabled={busy} onClick={() => writeKey("")}>
                  {page_word("ai.removeKey")}
                </Button>
              )}
            </div>
          </Row>
        </>
      )}
    </Section>
  );
}
