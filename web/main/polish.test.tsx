import { fireEvent, screen } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { Refusal, advance, calls, deferred, onFakeClock, openPage } from "../shared/page-test-kit";
import type { DraftStep } from "./records";
import { Review } from "./review";
import { draft, reviewView } from "./review-test-kit";

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const suggestionSeqs = () =>
  [...document.querySelectorAll<HTMLElement>(".qm-review__suggestion")].map((s) => Number(s.dataset.seq));
const status = () => document.querySelector(".qm-review__polish [role=status]")?.textContent ?? null;

async function open(steps: DraftStep[], extra: Record<string, unknown> = {}) {
  await openPage(<Review />, {
    session_state: reviewView({ stepCount: steps.length }),
    session_steps: steps,
    libraries_view: [],
    ...extra,
  });
}

onFakeClock();

describe("Polish with AI", () => {
  it("asks once while it runs", async () => {
    const asked = deferred();
    await open([draft(0), draft(1)], { polish_draft: () => asked.promise });
    fireEvent.click(button("Polish with AI"));
    await advance();
    expect(button("Polishing…").disabled).toBe(true);
    fireEvent.click(button("Polishing…"));
    await advance();
    expect(calls("polish_draft")).toHaveLength(1);
    asked.resolve([]);
    await advance();
    expect(status()).toBe("There was nothing to improve.");
    expect(button("Polish with AI").disabled).toBe(false);
  });

  it("offers nothing to polish without steps", async () => {
    await open([]);
    expect(button("Polish with AI").disabled).toBe(true);
  });

  it("uses one, then all, as renames and descriptions at the steps' places now", async () => {
    const steps = [draft(4, 0, { description: "Old" }), draft(7, 1), draft(9, 2, { description: "Keep" })];
    await open(steps, {
      polish_draft: [
        { seq: 4, title: "Open the menu", description: "" },
        { seq: 7, title: "Click step 7", description: "Confirms the order." },
        { seq: 9, title: "Save the file", description: "Keep" },
      ],
      rename_step: () => steps,
      describe_step: () => steps,
    });
    fireEvent.click(button("Polish with AI"));
    await advance();
    expect(suggestionSeqs()).toEqual([4, 7, 9]);
    // An empty description is said before it is taken.
    expect(document.querySelector('[data-seq="4"] .qm-review__suggestion-cleared')?.textContent).toBe(
      "Using this clears the description.",
    );

    fireEvent.click(document.querySelector<HTMLButtonElement>('.qm-review__suggestion[data-seq="7"] button')!);
    await advance();
    expect(calls("rename_step")).toEqual([]);
    expect(calls("describe_step")).toEqual([{ index: 1, text: "Confirms the order." }]);
    expect(suggestionSeqs()).toEqual([4, 9]);

    fireEvent.click(button("Use all"));
    await advance();
    await advance();
    expect(calls("rename_step")).toEqual([
      { index: 0, name: "Open the menu" },
      { index: 2, name: "Save the file" },
    ]);
    expect(calls("describe_step")).toEqual([
      { index: 1, text: "Confirms the order." },
      { index: 0, text: "" },
    ]);
    expect(suggestionSeqs()).toEqual([]);
  });

  it("drops the suggestion of a step renamed by hand while the model was asked", async () => {
    const asked = deferred();
    const steps = [draft(0), draft(1)];
    await open(steps, { polish_draft: () => asked.promise, rename_step: () => steps });
    fireEvent.click(button("Polish with AI"));
    await advance();
    const field = document.querySelector<HTMLInputElement>(".qm-review__name")!;
    fireEvent.focus(field);
    fireEvent.input(field, { target: { value: "My own name" } });
    fireEvent.blur(field);
    await advance();
    asked.resolve([
      { seq: 0, title: "Model name", description: "d" },
      { seq: 1, title: "Better", description: "d" },
    ]);
    await advance();
    expect(suggestionSeqs()).toEqual([1]);
    fireEvent.click(button("Use all"));
    await advance();
    expect(calls("rename_step")).toEqual([
      { index: 0, name: "My own name" },
      { index: 1, name: "Better" },
    ]);
  });

  it.each([
    { kind: "rateLimited", words: "The provider is limiting requests. Try again in a minute.", settings: false },
    { kind: "nothingToPolish", words: "There is nothing to polish.", settings: false },
    { kind: "notSetUp", words: "Choose a provider, a model and a key first.", settings: true },
    { kind: "keyMissing", words: "The saved key wasn’t found in", settings: true },
    { kind: "somethingNew", words: "Something went wrong. Try again.", settings: false },
  ])("says why on $kind", async ({ kind, words, settings }) => {
    await open([draft(0)], { polish_draft: new Refusal(kind) });
    fireEvent.click(button("Polish with AI"));
    await advance();
    expect(status()).toContain(words);
    expect(calls("open_settings")).toEqual(settings ? [{ section: "ai" }] : []);
    expect(suggestionSeqs()).toEqual([]);
  });
});
