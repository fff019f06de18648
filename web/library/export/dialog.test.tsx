import { fireEvent, render, screen } from "@testing-library/preact";
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../transport", () => import("../../bridge/fake-transport"));
const maker = vi.hoisted(() => ({ makeExport: vi.fn() }));
vi.mock("./make", () => maker);

import { type Answers, Refusal, advance, answer, calls, deferred, onFakeClock } from "../../shared/page-test-kit";
import { LibraryPage } from "../page";
import { ExportDialog, type ExportTarget, logoOf, sizeLabel, sizeText } from "./dialog";
import { GUIDE_ID, framesOf, guideDoc, guideFile, pictureStep } from "./test-fixtures";

const ID = GUIDE_ID;
const TARGET: ExportTarget = { library: "local", id: ID, title: "Print a label", steps: 3 };

// Steps of the given pictures (none, or a width and a height) in a guide file.
function fileOf(pictures: ([number, number] | null)[]): Uint8Array {
  const steps = pictures.map((p, i) => (p ? pictureStep(i + 1, {}, p[0], p[1]) : { ...pictureStep(i + 1), media: null }));
  return guideFile(guideDoc(steps), Object.fromEntries(framesOf(steps)));
}

const WITH_PICTURES = fileOf([null, [1500, 1000], [1600, 1000]]);

const onClose = vi.fn();
async function open(table: Answers = {}) {
  answer({ export_source: WITH_PICTURES, ...table });
  render(<ExportDialog target={TARGET} onClose={onClose} />);
  await advance();
}
const pick = (label: string) => fireEvent.click(screen.getByRole("radio", { name: new RegExp(`^${label}`) }));
const exportButton = () => screen.getByRole("button", { name: "Export…" }) as HTMLButtonElement;
const problem = () => screen.queryByRole("alert")?.textContent ?? null;
const escape = () => fireEvent.keyDown(document, { key: "Escape" });

onFakeClock();
beforeEach(() => {
  maker.makeExport.mockReset();
  onClose.mockClear();
});

describe("reading the guide file", () => {
  it("offers only the guide file until the source is read", async () => {
    const source = deferred<Uint8Array>();
    answer({ export_source: () => source.promise });
    render(<ExportDialog target={TARGET} onClose={onClose} />);
    await advance();
    expect(exportButton().disabled).toBe(true);
    pick("Quellmark Vorsel file");
    expect(exportButton().disabled).toBe(false);
    pick("PDF");
    source.resolve(WITH_PICTURES);
    await advance();
    expect(exportButton().disabled).toBe(false);
  });

  it.each([
    { name: "a refusal shows its words", table: { export_source: new Refusal("noSuchGuide") }, line: "That guide is no longer in the library." },
    { name: "bytes that are no guide file read as failed", table: { export_source: new Uint8Array([1, 2, 3]) }, line: "The file could not be made. Try again." },
  ])("$name and still exports the guide file", async ({ table, line }) => {
    await open({ ...table, export_guide: { name: "Print a label.qmf", bytes: 4_200 } });
    expect(problem()).toBe(line);
    expect(exportButton().disabled).toBe(true);
    pick("Quellmark Vorsel file");
    fireEvent.click(exportButton());
    await advance();
    expect(calls("export_guide")).toEqual([{ library: "local", id: ID }]);
    expect(screen.getByText("Print a label.qmf, 4 KB")).toBeTruthy();
  });

  it("a damaged picture is named when the source is read and when the guide file is refused, never as a place to change", async () => {
    await open({ export_source: new Refusal("pictureDamaged"), export_guide: new Refusal("pictureDamaged") });
    const words = "A screenshot in this guide is damaged, so it cannot be exported.";
    expect(problem()).toBe(words);
    pick("Quellmark Vorsel file");
    fireEvent.click(exportButton());
    await advance();
    expect(problem()).toBe(words);
    expect(screen.queryByText(/^Exported/)).toBeNull();
  });

  it("works the animated sizes and the length out from the pictures", async () => {
    await open();
    pick("Animated GIF");
    const sizes = [...(screen.getByRole("combobox", { name: "Size" }) as HTMLSelectElement).options].map((o) => o.textContent);
    expect(sizes).toEqual(["480 × 320", "640 × 428", "960 × 640"]);
    expect(screen.getByText("About 8 seconds long, saved as a GIF.")).toBeTruthy();
    expect(document.querySelector("[data-preview=play] img")).not.toBeNull();
  });

  it("without pictures shows no preview and sizes for 16/10", async () => {
    await open({ export_source: fileOf([null]) });
    pick("Video");
    const sizes = [...(screen.getByRole("combobox", { name: "Size" }) as HTMLSelectElement).options].map((o) => o.textContent);
    expect(sizes).toEqual(["1920 × 1200", "1280 × 800"]);
    expect(document.querySelector("[data-preview] img")).toBeNull();
    expect(screen.getByText("About 0 seconds long, saved as MP4.")).toBeTruthy();
  });
});

describe("the words of sizes", () => {
  it.each([
    { name: "16/10 at 640", side: 640, aspect: 1.6, label: "640 × 400" },
    { name: "3/2 at 640 made even upwards", side: 640, aspect: 1.5, label: "640 × 428" },
    { name: "3/2 at 1920", side: 1920, aspect: 1.5, label: "1920 × 1280" },
    { name: "portrait 1/2 at 1280", side: 1280, aspect: 0.5, label: "640 × 1280" },
  ])("labels $name", ({ side, aspect, label }) => {
    expect(sizeLabel(side, aspect)).toBe(label);
  });

  it.each([
    { name: "999,999 bytes", bytes: 999_999, language: "en", text: "1000 KB" },
    { name: "a few bytes", bytes: 12, language: "en", text: "1 KB" },
    { name: "1,500,000 bytes", bytes: 1_500_000, language: "en", text: "1.5 MB" },
    { name: "1,500,000 bytes in German", bytes: 1_500_000, language: "de", text: "1,5 MB" },
    { name: "12,400,000 bytes", bytes: 12_400_000, language: "en", text: "12 MB" },
  ])("writes $name", ({ bytes, language, text }) => {
    expect(sizeText(bytes, language)).toBe(text);
  });
});

describe("exporting", () => {
  it("makes the file, shows its progress, writes it and tells its size", async () => {
    const making = deferred<{ bytes: Uint8Array; detail: string | null }>();
    let progress: (f: number) => void = () => {};
    maker.makeExport.mockImplementation((_f, _o, _s, context) => {
      progress = context.progress;
      return making.promise;
    });
    await open({ choose_export: "Print a label.pdf", write_export: { name: "Print a label.pdf", bytes: 1_500_000 }, reveal_export: new Refusal("failed") });
    fireEvent.click(screen.getByRole("checkbox", { name: "Cover page" }));
    fireEvent.click(exportButton());
    await advance();
    expect(calls("choose_export")).toEqual([{ library: "local", id: ID, format: "pdf" }]);
    expect(screen.getByText("Print a label.pdf, 0%")).toBeTruthy();
    progress(0.426);
    await advance();
    expect(screen.getByText("Print a label.pdf, 43%")).toBeTruthy();
    const [format, options, source] = maker.makeExport.mock.calls[0];
    expect(format).toBe("pdf");
    expect(options.cover).toBe(false);
    expect(source.frames.size).toBe(2);
    making.resolve({ bytes: new Uint8Array([9, 9]), detail: "3 pages" });
    await advance();
    expect(calls("write_export")).toHaveLength(1);
    expect(screen.getByText("Print a label.pdf, 3 pages, 1.5 MB")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show in File Explorer" }));
    await advance();
    expect(calls("reveal_export")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(onClose).toHaveBeenCalled();
  });

  it.each([
    { name: "choose_export", format: "PDF", table: { choose_export: null } },
    { name: "export_guide", format: "Quellmark Vorsel file", table: { export_guide: null } },
  ])("a cancelled save dialog of $name leaves the dialog as it was", async ({ format, table }) => {
    await open(table);
    pick(format);
    fireEvent.click(exportButton());
    await advance();
    expect(problem()).toBeNull();
    expect(screen.getByRole("heading").textContent).toBe("Export “Print a label”");
    expect(maker.makeExport).not.toHaveBeenCalled();
  });

  it.each([
    { name: "a video that cannot be encoded", failure: Object.assign(new Error("no H.264"), { name: "NotSupportedError" }), line: "Videos cannot be made on this PC. Try an animated GIF instead." },
    { name: "any other failure", failure: new Error("broken"), line: "The file could not be made. Try again." },
  ])("$name goes back to choosing with its words", async ({ failure, line }) => {
    maker.makeExport.mockRejectedValue(failure);
    await open({ choose_export: "Print a label.mp4" });
    pick("Video");
    fireEvent.click(exportButton());
    await advance();
    expect(problem()).toBe(line);
    expect(calls("cancel_export")).toHaveLength(1);
    expect(calls("write_export")).toHaveLength(0);
  });

  it.each([
    { why: "notWritten", words: "The file could not be saved there. Try another place." },
    { why: "diskFull", words: "The file could not be saved: this PC is out of space. Free some space, then try again." },
  ])("a write refused as $why shows its words", async ({ why, words }) => {
    maker.makeExport.mockResolvedValue({ bytes: new Uint8Array([1]), detail: null });
    await open({ choose_export: "a.md.zip", write_export: new Refusal(why) });
    pick("Markdown");
    fireEvent.click(exportButton());
    await advance();
    expect(problem()).toBe(words);
  });

  it("Escape cancels the making and writes nothing, a second Escape closes", async () => {
    const making = deferred<{ bytes: Uint8Array; detail: string | null }>();
    let signal: AbortSignal | undefined;
    maker.makeExport.mockImplementation((_f, _o, _s, context) => {
      signal = context.signal;
      return making.promise;
    });
    await open({ choose_export: "Print a label.gif" });
    pick("Animated GIF");
    fireEvent.click(exportButton());
    await advance();
    escape();
    await advance();
    expect(signal?.aborted).toBe(true);
    expect(calls("cancel_export")).toHaveLength(1);
    expect(screen.getByRole("heading").textContent).toBe("Export “Print a label”");
    expect(onClose).not.toHaveBeenCalled();
    // The maker's late answer after the abort is dropped.
    making.resolve({ bytes: new Uint8Array([1]), detail: null });
    await advance();
    expect(calls("write_export")).toHaveLength(0);
    expect(problem()).toBeNull();
    escape();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closing while making aborts it and lets the preview go", async () => {
    const revoke = vi.spyOn(URL, "revokeObjectURL");
    let signal: AbortSignal | undefined;
    maker.makeExport.mockImplementation((_f, _o, _s, context) => {
      signal = context.signal;
      return new Promise(() => {});
    });
    await open({ choose_export: "x.pdf" });
    fireEvent.click(exportButton());
    await advance();
    const { cleanup } = await import("@testing-library/preact");
    cleanup();
    expect(signal?.aborted).toBe(true);
    expect(revoke).toHaveBeenCalledTimes(1);
  });
});

describe("the logo", () => {
  it.each([
    { name: "a PNG", type: "image/png", taken: true },
    { name: "a JPEG", type: "image/jpeg", taken: true },
    { name: "a WebP", type: "image/webp", taken: false },
    { name: "an SVG", type: "image/svg+xml", taken: false },
  ])("takes $name only when it is PNG or JPEG", async ({ type, taken }) => {
    const logo = await logoOf(new File([new Uint8Array([7, 8])], "logo", { type }));
    expect(logo === null ? null : { ...logo, bytes: [...logo.bytes] }).toEqual(taken ? { bytes: [7, 8], type, name: "logo" } : null);
  });

  it("shows the picked file, resets the picker and can be removed", async () => {
    await open();
    const picker = screen.getByLabelText("Logo") as HTMLInputElement;
    const file = new File([new Uint8Array([1])], "brand.png", { type: "image/png" });
    Object.defineProperty(picker, "files", { value: [file], configurable: true });
    fireEvent.change(picker);
    await advance();
    expect(screen.getByText("brand.png")).toBeTruthy();
    expect(picker.value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    expect(screen.getByText("Shown on the cover and in the header")).toBeTruthy();
  });
});

describe("the Library window's Export…", () => {
  it("opens the dialog for the card's guide, and Escape closes it", async () => {
    const entry = { library: "local", id: ID, title: "Print a label", steps: 3, startedAt: 1, savedAt: 1, cover: null, unreadable: false, collection: null, runsHere: true, translation: null };
    answer({
      library_guides: [entry],
      libraries_view: [{ library: "local", on: true, away: false, name: null, folder: null, guides: 1, made: [], collections: [] }],
      export_source: WITH_PICTURES,
    });
    render(<LibraryPage />);
    await advance();
    fireEvent.click(screen.getByRole("button", { name: "More actions for Print a label" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Export…" }));
    await advance();
    expect(screen.getByRole("dialog").querySelector("h2")?.textContent).toBe("Export “Print a label”");
    expect(calls("export_source")).toEqual([{ library: "local", id: ID }]);
    escape();
    await advance();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
