// The Library window's Export dialog for one guide: the format and its
// options, then the making with its progress and Cancel, then the saved
// file with its size. The guide file is written by the native side alone;
// every other format is made here from the guide file the native side hands
// over, and only the made bytes go back to be written.

import "./dialog.css";

import { useEffect, useRef, useState } from "preact/hooks";

import { useAlive } from "../../bridge/component";
import {
  type Library,
  type Made,
  cancelExport,
  chooseExport,
  exportGuide,
  exportSource,
  parseExportError,
  parseExportRefusal,
  revealExport,
  writeExport,
} from "../../commands/app";
import { Button, Hint } from "../../kit";
import { page_counted_word, page_language, page_word } from "../../words";
import { frameSize } from "./frame-size";
import { DEFAULT_EXPORT_OPTIONS, type ExportLogo, type ExportOptions } from "./model";
import { type ExportSource, type PreviewFacts, previewFacts, readExportSource } from "./source";

export interface ExportTarget {
  library: Library;
  id: string;
  title: string;
  steps: number;
}

export type ExportChoice = Made | "qmf";

// The problem line's kinds.
export type ExportProblem = "noSuchGuide" | "notRedacted" | "notWritten" | "pictureDamaged" | "diskFull" | "failed" | "unsupported";

interface Written {
  name: string;
  bytes: number;
}

type Phase = { kind: "choosing" } | { kind: "making"; name: string; done: number } | { kind: "done"; written: Written; detail: string | null };

interface Read {
  source: ExportSource;
  facts: PreviewFacts;
  // The preview picture's address, released with the dialog.
  picture: string | null;
}

const FORMATS: readonly { format: ExportChoice; label: string; line: string }[] = [
  { format: "pdf", label: "PDF", line: "vorselExport.pdfLine" },
  { format: "word", label: "Word", line: "vorselExport.wordLine" },
  { format: "powerPoint", label: "PowerPoint", line: "vorselExport.slidesFormatLine" },
  { format: "markdown", label: "Markdown", line: "vorselExport.markdownFormatLine" },
  { format: "webPage", label: "vorselExport.webPage", line: "vorselExport.webPageLine" },
  { format: "gif", label: "vorselExport.gif", line: "vorselExport.gifLine" },
  { format: "video", label: "vorselExport.video", line: "vorselExport.videoLine" },
  { format: "qmf", label: "vorselExport.vorselFile", line: "vorselExport.vorselFileFormatLine" },
];

const wordOrName = (text: string) => (text.startsWith("vorselExport.") ? page_word(text) : text);

// The kind of a refusal or failure as the problem line names it.
export function problemOf(failure: unknown): ExportProblem {
  if (failure instanceof Error && failure.name === "NotSupportedError") return "unsupported";
  if (typeof failure === "object" && failure !== null && (failure as { name?: unknown }).name === "NotSupportedError") return "unsupported";
  // A guide file's export refuses with the guide it stopped at as well.
  const kind = parseExportError(failure) ?? parseExportRefusal(failure)?.why ?? null;
  return kind === "noSuchGuide" || kind === "notRedacted" || kind === "notWritten" || kind === "pictureDamaged" || kind === "diskFull" ? kind : "failed";
}

// A file's size as the done line tells it.
export function sizeText(bytes: number, language: string = page_language): string {
  if (bytes < 1_000_000) return `${Math.max(1, Math.round(bytes / 1000))} KB`;
  const m = bytes / 1_000_000;
  const text = m < 10 ? m.toFixed(1) : String(Math.round(m));
  return `${language === "en" ? text : text.replace(".", ",")} MB`;
}

export function sizeLabel(longSide: number, aspect: number): string {
  const { width, height } = frameSize(longSide, aspect);
  return `${width} × ${height}`;
}

export function percentOf(fraction: number): number {
  const f = Number.isFinite(fraction) ? Math.min(1, Math.max(0, fraction)) : 0;
  return Math.round(f * 100);
}

// A picked logo file, when it is a PNG or JPEG picture that can be read.
export async function logoOf(file: File | null | undefined): Promise<ExportLogo | null> {
  if (!file || (file.type !== "image/png" && file.type !== "image/jpeg")) return null;
  try {
    return { bytes: new Uint8Array(await file.arrayBuffer()), type: file.type, name: file.name };
  } catch {
    return null;
  }
}

export function ExportDialog({ target, onClose }: { target: ExportTarget; onClose: () => void }) {
  const [format, setFormat] = useState<ExportChoice>("pdf");
  const [choices, setChoices] = useState<ExportOptions>({ ...DEFAULT_EXPORT_OPTIONS });
  const [phase, setPhase] = useState<Phase>({ kind: "choosing" });
  const [problem, setProblem] = useState<ExportProblem | null>(null);
  const [read, setRead] = useState<Read | null>(null);
  const making = useRef<AbortController | null>(null);
  const alive = useAlive();

  // The guide file is read once, as the dialog opens.
  useEffect(() => {
    let picture: string | null = null;
    let gone = false;
    exportSource(target.library, target.id)
      .then((bytes) => {
        if (gone) return;
        const source = readExportSource(bytes);
        const facts = previewFacts(source);
        picture = facts.preview ? URL.createObjectURL(facts.preview.picture) : null;
        setRead({ source, facts, picture });
      })
      .catch((failure) => {
        if (!gone) setProblem(problemOf(failure));
      });
    return () => {
      gone = true;
      making.current?.abort();
      if (picture !== null) URL.revokeObjectURL(picture);
    };
  }, []);

  const set = <K extends keyof ExportOptions>(key: K, value: ExportOptions[K]) => setChoices((c) => ({ ...c, [key]: value }));

  const backToChoosing = (failure: unknown) => {
    if (!alive.current) return;
    setPhase({ kind: "choosing" });
    setProblem(problemOf(failure));
  };

  const start = async () => {
    setProblem(null);
    if (format === "qmf") {
      try {
        const written = (await exportGuide(target.library, target.id)) as Written | null;
        if (written && alive.current) setPhase({ kind: "done", written, detail: null });
      } catch (failure) {
        backToChoosing(failure);
      }
      return;
    }
    if (!read) return;
    const controller = new AbortController();
    try {
      const name = await chooseExport(target.library, target.id, format);
      if (name === null || name === undefined || !alive.current) return;
      making.current = controller;
      setPhase({ kind: "making", name, done: 0 });
      const { makeExport } = await import("./make");
      const made = await makeExport(format, choices, read.source, {
        signal: controller.signal,
        progress: (done) => {
          if (!controller.signal.aborted && alive.current) setPhase((p) => (p.kind === "making" ? { ...p, done } : p));
        },
      });
      if (controller.signal.aborted) return;
      const written = (await writeExport(made.bytes)) as Written;
      if (controller.signal.aborted || !alive.current) return;
      setPhase({ kind: "done", written, detail: made.detail });
    } catch (failure) {
      if (controller.signal.aborted) return;
      void cancelExport().catch(() => {});
      backToChoosing(failure);
    } finally {
      if (making.current === controller) making.current = null;
    }
  };

  const cancelMaking = () => {
    making.current?.abort();
    making.current = null;
    void cancelExport().catch(() => {});
    setPhase({ kind: "choosing" });
  };

  const keys = useRef({ phase, cancelMaking, onClose });
  keys.current = { phase, cancelMaking, onClose };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      if (keys.current.phase.kind === "making") keys.current.cancelMaking();
      else keys.current.onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  const title = target.title;
  if (phase.kind === "making") {
    const percent = percentOf(phase.done);
    return (
      <Sheet heading={page_word("vorselExport.exportingTitle", { title })}>
        <p class="qm-export__line">{page_word("vorselExport.making", { name: phase.name, percent })}</p>
        <progress class="qm-export__bar" max={100} value={percent} />
        <div class="qm-library__sheet-buttons">
          <Button onClick={cancelMaking}>{page_word("vorselExport.cancel")}</Button>
        </div>
      </Sheet>
    );
  }
  if (phase.kind === "done") {
    const line = [phase.written.name, phase.detail ?? "", sizeText(phase.written.bytes)].filter((part) => part !== "").join(", ");
    return (
      <Sheet heading={page_word("vorselExport.exportedTitle", { title })}>
        <progress class="qm-export__bar" max={100} value={100} />
        <p class="qm-export__line qm-export__done">{line}</p>
        <div class="qm-library__sheet-buttons">
          <Button onClick={() => void revealExport().catch(() => {})}>{page_word("vorselExport.showInFileManager")}</Button>
          <Button variant="primary" onClick={onClose}>
            {page_word("vorselExport.done")}
          </Button>
        </div>
      </Sheet>
    );
  }

  const steps = target.steps === 0 ? page_word("vorselExport.noSteps") : page_counted_word("vorselExport.steps", target.steps);
  return (
    <Sheet heading={page_word("vorselExport.exportTitle", { title })} line={steps}>
      {problem && (
        <p class="qm-export__problem" role="alert">
          {page_word(`vorselExport.${problem}`)}
        </p>
      )}
      <div class="qm-export__body">
        <fieldset class="qm-export__formats" role="radiogroup" aria-label={page_word("vorselExport.format")}>
          <legend>{page_word("vorselExport.format")}</legend>
          {FORMATS.map((f) => (
            <label key={f.format} class="qm-export__format">
              <input type="radio" name="qm-export-format" value={f.format} checked={format === f.format} onChange={() => setFormat(f.format)} />
              <span class="qm-export__format-label">{wordOrName(f.label)}</span>
              <span class="qm-export__format-line">{page_word(f.line)}</span>
            </label>
          ))}
        </fieldset>
        <div class="qm-export__options">
          <Options format={format} choices={choices} set={set} read={read} target={target} />
        </div>
      </div>
      <div class="qm-library__sheet-buttons">
        <Button onClick={onClose}>{page_word("vorselExport.cancel")}</Button>
        <Button variant="primary" disabled={format !== "qmf" && read === null} onClick={() => void start()}>
          {page_word("vorselExport.export")}
        </Button>
      </div>
    </Sheet>
  );
}

function Sheet({ heading, line, children }: { heading: string; line?: string; children?: preact.ComponentChildren }) {
  return (
    <div class="qm-library__sheet qm-export" role="dialog" aria-modal="true" aria-labelledby="qm-export-title">
      <h2 id="qm-export-title">{heading}</h2>
      {line && <p class="qm-export__steps">{line}</p>}
      {children}
    </div>
  );
}

type Setter = <K extends keyof ExportOptions>(key: K, value: ExportOptions[K]) => void;

function Labelled({ label, hint, children }: { label: string; hint?: string; children: preact.ComponentChildren }) {
  return (
    <div class="qm-export__row">
      <span class="qm-export__label">
        {page_word(label)}
        {hint && <Hint label={page_word("vorselExport.about")}>{page_word(hint)}</Hint>}
      </span>
      {children}
    </div>
  );
}

function Choice<K extends keyof ExportOptions>({
  member,
  label,
  hint,
  values,
  choices,
  set,
}: {
  member: K;
  label: string;
  hint?: string;
  values: readonly { value: ExportOptions[K]; label: string }[];
  choices: ExportOptions;
  set: Setter;
}) {
  return (
    <Labelled label={label} hint={hint}>
      <select
        class="qm-export__select"
        aria-label={page_word(label)}
        value={String(choices[member])}
        onChange={(e) => {
          const picked = values.find((v) => String(v.value) === (e.target as HTMLSelectElement).value);
          if (picked) set(member, picked.value);
        }}
      >
        {values.map((v) => (
          <option key={String(v.value)} value={String(v.value)}>
            {v.label}
          </option>
        ))}
      </select>
    </Labelled>
  );
}

function Switch({ member, label, hint, choices, set }: { member: keyof ExportOptions; label: string; hint?: string; choices: ExportOptions; set: Setter }) {
  return (
    <label class="qm-export__row qm-export__switch">
      <input type="checkbox" checked={choices[member] === true} onChange={(e) => set(member, (e.target as HTMLInputElement).checked as never)} />
      <span class="qm-export__label">{page_word(label)}</span>
      {hint && <Hint label={page_word("vorselExport.about")}>{page_word(hint)}</Hint>}
    </label>
  );
}

function LogoRow({ choices, set }: { choices: ExportOptions; set: Setter }) {
  const picker = useRef<HTMLInputElement>(null);
  const logo = choices.logo;
  return (
    <Labelled label="vorselExport.logo">
      <span class="qm-export__logo">{logo ? logo.name : page_word("vorselExport.logoLine")}</span>
      {logo ? (
        <Button size="sm" onClick={() => set("logo", null)}>
          {page_word("vorselExport.remove")}
        </Button>
      ) : (
        <Button size="sm" onClick={() => picker.current?.click()}>
          {page_word("vorselExport.chooseLogo")}
        </Button>
      )}
      <input
        ref={picker}
        class="qm-export__picker"
        type="file"
        accept="image/png,image/jpeg"
        aria-label={page_word("vorselExport.logo")}
        onChange={(e) => {
          const input = e.target as HTMLInputElement;
          const file = input.files?.[0];
          // Reset, so that the same file can be picked again.
          input.value = "";
          void logoOf(file).then((picked) => picked && set("logo", picked));
        }}
      />
    </Labelled>
  );
}

function Options({ format, choices, set, read, target }: { format: ExportChoice; choices: ExportOptions; set: Setter; read: Read | null; target: ExportTarget }) {
  const common = { choices, set };
  const marks = <Switch member="marks" label="vorselExport.marks" hint="vorselExport.marksHint" {...common} />;
  const zoom = <Switch member="zoom" label="vorselExport.zoom" hint="vorselExport.zoomHint" {...common} />;
  const pageSize = (
    <Choice member="pageSize" label="vorselExport.pageSize" values={[{ value: "a4", label: "A4" }, { value: "letter", label: page_word("vorselExport.letter") }]} {...common} />
  );
  const note = (key: string, values?: Record<string, string>) => <p class="qm-export__note">{page_word(key, values)}</p>;
  const preview = read?.facts.preview ?? null;
  const picture = read?.picture ?? null;
  switch (format) {
    case "pdf":
      return (
        <>
          {pageSize}
          <Choice
            member="layout"
            label="vorselExport.layout"
            values={[{ value: "perStep", label: page_word("vorselExport.perStep") }, { value: "flow", label: page_word("vorselExport.flow") }]}
            {...common}
          />
          <Choice
            member="quality"
            label="vorselExport.imageQuality"
            hint="vorselExport.imageQualityHint"
            values={[{ value: "recorded", label: page_word("vorselExport.asRecorded") }, { value: "smaller", label: page_word("vorselExport.smaller") }]}
            {...common}
          />
          <Switch member="cover" label="vorselExport.cover" {...common} />
          <Switch member="contents" label="vorselExport.contents" {...common} />
          {marks}
          {zoom}
          <LogoRow {...common} />
        </>
      );
    case "word":
      return (
        <>
          {pageSize}
          {marks}
          {zoom}
        </>
      );
    case "powerPoint":
      return (
        <>
          <div class={`qm-export__slide qm-export__slide--${choices.slideSize}`} data-preview="slide">
            {preview && (
              <>
                <span class="qm-export__slide-number">{preview.position}</span>
                <span class="qm-export__slide-title">{preview.title}</span>
                {picture && <img src={picture} alt="" />}
              </>
            )}
          </div>
          <Choice
            member="slideSize"
            label="vorselExport.slideSize"
            values={[{ value: "wide", label: page_word("vorselExport.wide") }, { value: "standard", label: page_word("vorselExport.standard") }]}
            {...common}
          />
          <Choice
            member="descriptionIn"
            label="vorselExport.description"
            hint="vorselExport.descriptionHint"
            values={[{ value: "notes", label: page_word("vorselExport.inNotes") }, { value: "slide", label: page_word("vorselExport.onSlide") }]}
            {...common}
          />
          <Switch member="titleSlide" label="vorselExport.titleSlide" {...common} />
          {marks}
          {note("vorselExport.slidesLine")}
        </>
      );
    case "markdown":
      return (
        <>
          {marks}
          {note("vorselExport.markdownLine")}
        </>
      );
    case "webPage":
      return marks;
    case "gif":
    case "video": {
      const aspect = read?.facts.aspect ?? 16 / 10;
      const steps = read ? read.facts.stepsWithMedia : target.steps;
      const seconds = Math.round((steps * choices.stepMs) / 1000);
      const sizes = format === "gif" ? ([480, 640, 960] as const) : ([1920, 1280] as const);
      return (
        <>
          {preview && picture && (
            <div class="qm-export__play" data-preview="play">
              <img src={picture} alt="" />
              {choices.titles && <span class="qm-export__play-title">{preview.title}</span>}
            </div>
          )}
          <Choice
            member="stepMs"
            label="vorselExport.timePerStep"
            values={([2000, 4000, 6000, 8000] as const).map((ms) => ({ value: ms, label: page_counted_word("vorselExport.seconds", ms / 1000) }))}
            {...common}
          />
          {format === "gif" ? (
            <Choice member="gifSize" label="vorselExport.size" values={sizes.map((n) => ({ value: n as 480 | 640 | 960, label: sizeLabel(n, aspect) }))} {...common} />
          ) : (
            <Choice member="videoSize" label="vorselExport.size" values={sizes.map((n) => ({ value: n as 1920 | 1280, label: sizeLabel(n, aspect) }))} {...common} />
          )}
          <Switch member="playZoom" label="vorselExport.zoom" hint="vorselExport.playZoomHint" {...common} />
          <Switch member="titles" label="vorselExport.titles" hint="vorselExport.titlesHint" {...common} />
          {note("vorselExport.length", {
            length: page_counted_word("vorselExport.seconds", seconds),
            as: format === "video" ? "MP4" : page_word("vorselExport.gifAs"),
          })}
        </>
      );
    }
    case "qmf":
      return note("vorselExport.vorselFileLine");
  }
}
