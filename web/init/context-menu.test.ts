import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";

// The script as the program stores it, run once in this document.
beforeAll(() => {
  const script = readFileSync(resolve(process.cwd(), "web/init/context-menu.js"), "utf8");
  new Function(script)();
});

function rightClick(target: EventTarget): MouseEvent {
  const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, composed: true });
  target.dispatchEvent(event);
  return event;
}

function place(html: string): HTMLElement {
  document.body.innerHTML = html;
  return document.querySelector("[data-at]") as HTMLElement;
}

describe("context-menu blocker", () => {
  it.each([
    ["plain text", `<p data-at>words</p>`, false],
    ["an image", `<img data-at alt="" />`, false],
    ["a button", `<button data-at>Go</button>`, false],
    ["a text field", `<input data-at type="text" />`, true],
    ["an input without a type", `<input data-at />`, true],
    ["an empty type", `<input data-at type="" />`, true],
    ["a search field", `<input data-at type="search" />`, true],
    ["an e-mail field", `<input data-at type="email" />`, true],
    ["an address field", `<input data-at type="url" />`, true],
    ["a phone field", `<input data-at type="tel" />`, true],
    ["a password field", `<input data-at type="password" />`, true],
    ["a number field", `<input data-at type="number" />`, true],
    ["a type in capitals", `<input data-at type="TEXT" />`, true],
    ["a text area", `<textarea data-at></textarea>`, true],
    ["a checkbox", `<input data-at type="checkbox" />`, false],
    ["a date input", `<input data-at type="date" />`, false],
    ["a range", `<input data-at type="range" />`, false],
    ["a span in an editable region", `<div contenteditable="true"><span data-at>x</span></div>`, true],
    ["an empty contenteditable", `<div contenteditable=""><span data-at>x</span></div>`, true],
    ["a plaintext-only region", `<div contenteditable="plaintext-only"><b data-at>x</b></div>`, true],
    [
      "an island that is not editable",
      `<div contenteditable="true"><div contenteditable="false"><span data-at>x</span></div></div>`,
      false,
    ],
    ["contenteditable FALSE is not exactly false", `<div contenteditable="FALSE"><i data-at>x</i></div>`, true],
    ["a button inside a label of a field", `<label><input type="text" /><button data-at>x</button></label>`, false],
  ])("%s", (_, html, menu) => {
    const event = rightClick(place(html));
    expect(event.defaultPrevented).toBe(!menu);
  });

  it("a target that is not an element gets no menu", () => {
    expect(rightClick(document).defaultPrevented).toBe(true);
  });

  it("never keeps the event from the page's own listeners", () => {
    const target = place(`<button data-at>Go</button>`);
    const heard: string[] = [];
    target.addEventListener("contextmenu", () => heard.push("target"));
    document.addEventListener("contextmenu", () => heard.push("document"));
    const event = rightClick(target);
    expect(heard).toEqual(["target", "document"]);
    expect(event.defaultPrevented).toBe(true);
  });
});
