import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../transport", () => import("../bridge/fake-transport"));

import { shell } from "../bridge/fake-transport";
import { type Answers, Refusal, answerOnly, calls, deferred, settle } from "../shared/page-test-kit";
import { Settings } from "./settings";

const BASE: Answers = { take_settings_section: null, app_appearance: "system", opened_join_link: null, find_servers: [], computer_name: "" };
const NOT_PAIRED: Answers = { library_server: null, managed_join: null };

const PAIRED = {
  name: "Office",
  address: "library.example:7443",
  device: "Desk 4",
  reach: "inStep",
  waiting: [] as string[],
  keptHere: [] as string[],
  managed: false,
};

// Settings opened at its library section.
async function open(table: Answers) {
  answerOnly({ ...BASE, ...table });
  const view = render(<Settings />);
  await settle();
  const tab = screen.queryByRole("tab", { name: "Library" });
  if (tab) {
    fireEvent.click(tab);
    await settle();
  }
  return view;
}
const button = (name: string) => screen.queryByRole("button", { name });
const text = (words: string) => screen.queryAllByText(words).length > 0;
const field = (id: string) => document.getElementById(id) as HTMLInputElement;
const type = (id: string, value: string) => fireEvent.input(field(id), { target: { value } });
const press = async (name: string) => {
  fireEvent.click(screen.getByRole("button", { name }));
  await settle();
};
const focused = () => document.activeElement as HTMLElement | null;

beforeEach(() => shell.reset());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// ---------------------------------------------------------------- the group

describe("the server group", () => {
  it("shows once both reads answer, null for none, and stays out while either has no body", async () => {
    await open({ library_server: null });
    expect(screen.queryByRole("tab", { name: "Library" })).toBeNull();
    cleanup();
    await open(NOT_PAIRED);
    expect(screen.getByRole("tab", { name: "Library" })).toBeTruthy();
    expect(text("Library server")).toBe(true);
    expect(button("Join…")).toBeTruthy();
    // The libraries' own rows stay out while their read has no body.
    expect(button("Back up…")).toBeNull();
  });

  it("reads both again on library://server and on focus", async () => {
    let server: unknown = null;
    await open({ library_server: () => server, managed_join: null });
    expect(button("Join…")).toBeTruthy();
    server = PAIRED;
    await act(async () => shell.emit("library://server", null));
    await settle();
    expect(text("Office")).toBe(true);
    const before = calls("managed_join").length;
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(calls("managed_join").length).toBe(before + 1);
    expect(calls("library_server").length).toBe(calls("managed_join").length);
  });

  const REACHES = [
    { what: "in step, own", reach: "inStep", managed: false, line: "Online", dot: "ok", note: null, buttons: ["Invite…", "Leave"] },
    { what: "unknown, own", reach: "unknown", managed: false, line: "Connecting…", dot: "wait", note: null, buttons: ["Invite…", "Leave"] },
    { what: "unreachable, own", reach: "unreachable", managed: false, line: "Can’t connect", dot: "warn", note: null, buttons: ["Invite…", "Leave"] },
    { what: "reached and refused, own", reach: "refused", managed: false, line: "The server answered with an error", dot: "warn", note: null, buttons: ["Invite…", "Leave"] },
    {
      what: "unpaired, own",
      reach: "unpaired",
      managed: false,
      line: "Disconnected from this PC",
      dot: "warn",
      note: "This PC was disconnected from the server. Leave, then join again.",
      buttons: ["Leave"],
    },
    {
      what: "not the server, own",
      reach: "notTheServer",
      managed: false,
      line: "Can’t confirm the server",
      dot: "warn",
      note: "Quellmark Vorsel can’t confirm this is the same server you joined. Leave, then join again.",
      buttons: ["Leave"],
    },
    {
      what: "unpaired, managed",
      reach: "unpaired",
      managed: true,
      line: "Disconnected from this PC",
      dot: "warn",
      note: 'This PC was disconnected from the server. Choose "Join again" to join it again.',
      buttons: ["Join again"],
    },
    {
      what: "not the server, managed",
      reach: "notTheServer",
      managed: true,
      line: "Can’t confirm the server",
      dot: "warn",
      note: 'Quellmark Vorsel can’t confirm this is the same server you joined. Choose "Join again" to join it again.',
      buttons: ["Join again"],
    },
    { what: "in step, managed", reach: "inStep", managed: true, line: "Online", dot: "ok", note: null, buttons: ["Invite…"] },
    { what: "a reach outside the five", reach: "notInPlan", managed: false, line: "Can’t connect", dot: "warn", note: null, buttons: ["Invite…", "Leave"] },
    { what: "a reach named like an object member", reach: "constructor", managed: false, line: "Can’t connect", dot: "warn", note: null, buttons: ["Invite…", "Leave"] },
  ];

  it.each(REACHES)("paired, $what: line, dot, note and buttons", async ({ reach, managed, line, dot, note, buttons }) => {
    await open({ library_server: { ...PAIRED, reach, managed }, managed_join: null });
    const shown = document.querySelector("[data-reach]") as HTMLElement;
    expect(shown.textContent).toBe(line);
    expect(shown.querySelector(".qm-dot")?.classList.contains(`qm-dot--${dot}`)).toBe(true);
    const lost = document.querySelector("[data-note=lost]");
    expect(lost?.textContent ?? null).toBe(note);
    expect(text("Your organisation manages this server.")).toBe(managed);
    const row = shown.closest(".qm-setting") as HTMLElement;
    expect([...row.querySelectorAll("button")].map((b) => b.textContent)).toEqual(buttons);
  });

  it("labels the row with the name, else the address, with where and as whom it joined", async () => {
    await open({ library_server: { ...PAIRED, name: null }, managed_join: null });
    const label = screen.getByText("library.example:7443");
    expect(label.getAttribute("title")).toBe("library.example:7443, as Desk 4");
  });

  it("joins a managed pairing again and reads again", async () => {
    await open({ library_server: { ...PAIRED, reach: "unpaired", managed: true }, managed_join: null, rejoin_managed_server: null });
    const reads = calls("library_server").length;
    await press("Join again");
    expect(calls("rejoin_managed_server")).toHaveLength(1);
    expect(calls("library_server").length).toBe(reads + 1);
  });

  it("shows outside text as text, never as markup", async () => {
    const name = '<img src=x onerror="alert(1)"><b>Team</b>';
    await open({ library_server: { ...PAIRED, name, device: "<i>me</i>" }, managed_join: null });
    expect(screen.getByText(name)).toBeTruthy();
    expect(document.querySelector(".qm-server__label img, .qm-server__label b")).toBeNull();
  });
});

describe("the managed join", () => {
  const STATES = [
    { what: "joining", state: { kind: "joining" }, words: "Joining…", again: false },
    { what: "waiting", state: { kind: "waiting", serverName: "Office", code: "123 456" }, words: "Waiting for approval. The admin page shows code 123 456.", again: false },
    { what: "unreachable", state: { kind: "unreachable" }, words: "The server can’t be reached. Vorsel tries again in a few minutes.", again: false },
    { what: "name taken", state: { kind: "nameTaken" }, words: "Another device already joined under this name. Ask the server’s admin to disconnect it.", again: true },
    { what: "turned away", state: { kind: "turnedAway" }, words: "The admin declined the request.", again: true },
    { what: "ran out", state: { kind: "ranOut" }, words: "The request expired before it was approved. Try again.", again: true },
    { what: "failed", state: { kind: "failed" }, words: "This PC couldn’t join the server. Try again.", again: true },
  ];

  it.each(STATES)("$what: its words under the policy address", async ({ state, words, again }) => {
    await open({ library_server: null, managed_join: { address: "policy.example:7443", state }, ask_managed_join_again: null });
    expect(text("policy.example:7443")).toBe(true);
    expect(text(words)).toBe(true);
    expect(button("Join…")).toBeNull();
    expect(!!button("Ask again")).toBe(again);
    if (!again) return;
    const reads = calls("managed_join").length;
    await press("Ask again");
    expect(calls("ask_managed_join_again")).toHaveLength(1);
    expect(calls("managed_join").length).toBe(reads + 1);
  });
});

describe("the leave dialog", () => {
  it("counts each unshared guide once, keeps the focus, cancels on Escape and leaves on its button", async () => {
    let server: unknown = { ...PAIRED, waiting: ["a", "b"], keptHere: ["b", "c"] };
    await open({
      library_server: () => server,
      managed_join: null,
      unpair_server: () => {
        server = null;
        return null;
      },
    });
    const leave = screen.getByRole("button", { name: "Leave" });
    leave.focus();
    fireEvent.click(leave);
    await settle();
    const dialog = screen.getByRole("dialog");
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(screen.getByText('Leave "Office"?')).toBeTruthy();
    expect(screen.getByText("Leaving deletes this library's guides from this PC. Join again to get them back from the server.")).toBeTruthy();
    expect(screen.getByText("3 guides have changes that aren't on the server yet, and are deleted too.")).toBeTruthy();
    // The focus starts on the first control and wraps inside.
    const cancel = screen.getByRole("button", { name: "Cancel" });
    const confirm = screen.getByRole("button", { name: "Leave server" });
    expect(focused()).toBe(cancel);
    fireEvent.keyDown(cancel, { key: "Tab", shiftKey: true });
    expect(focused()).toBe(confirm);
    fireEvent.keyDown(confirm, { key: "Tab" });
    expect(focused()).toBe(cancel);
    // Focus moved outside comes back.
    const tab = screen.getByRole("tab", { name: "Library" });
    tab.focus();
    expect(dialog.contains(focused())).toBe(true);

    fireEvent.keyDown(cancel, { key: "Escape" });
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focused()).toBe(screen.getByRole("button", { name: "Leave" }));
    expect(calls("unpair_server")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: "Leave" }));
    await settle();
    const reads = calls("library_server").length;
    await press("Leave server");
    expect(calls("unpair_server")).toHaveLength(1);
    expect(calls("library_server").length).toBe(reads + 1);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focused()).toBe(button("Join…"));
  });

  it.each([
    { what: "no unshared guide adds no line", waiting: [] as string[], keptHere: [] as string[], line: null },
    { what: "one id in both lists counts once", waiting: ["a"], keptHere: ["a"], line: "1 guide has changes that aren't on the server yet, and is deleted too." },
  ])("$what", async ({ waiting, keptHere, line }) => {
    await open({ library_server: { ...PAIRED, waiting, keptHere }, managed_join: null });
    await press("Leave");
    expect(document.querySelector("[data-unshared]")?.textContent ?? null).toBe(line);
  });
});

// ---------------------------------------------------------------- joining

const FOUND = [
  { name: "Office", address: "office.example:7443" },
  { name: "Lab", address: "lab.example:7443" },
];

async function openJoin(table: Answers = {}) {
  await open({ ...NOT_PAIRED, ...table });
  await press("Join…");
}
const chosen = () => screen.getAllByRole("radio").find((r) => r.getAttribute("aria-checked") === "true");

describe("the join panel", () => {
  it.each([
    {
      what: "a code joins by invitation",
      code: "  ABCD-EFGH-JKLM ",
      command: "join_by_invitation",
      args: { address: "lab.example:7443", code: "ABCD-EFGH-JKLM", device: "Desk 4" },
    },
    { what: "no code asks to join", code: "   ", command: "ask_to_join", args: { address: "lab.example:7443", device: "Desk 4" } },
  ])("$what, with trimmed arguments", async ({ code, command, args }) => {
    const wait = deferred();
    await openJoin({
      find_servers: FOUND,
      join_by_invitation: PAIRED,
      ask_to_join: { serverName: "Lab", code: "123 456" },
      wait_to_join: () => wait.promise,
      cancel_join: null,
    });
    fireEvent.click(screen.getByRole("radio", { name: /Lab/ }));
    type("server-join-device", "  Desk 4 ");
    type("server-join-code", code);
    const submit = field("server-join-submit");
    expect(submit.textContent).toBe(command === "ask_to_join" ? "Ask to join" : "Join");
    fireEvent.click(submit);
    await settle();
    expect(calls(command)).toEqual([args]);
    expect(calls(command === "ask_to_join" ? "join_by_invitation" : "ask_to_join")).toEqual([]);
  });

  it("hands a joined server to the section", async () => {
    let server: unknown = null;
    await openJoin({
      find_servers: FOUND,
      library_server: () => server,
      join_by_invitation: () => {
        server = PAIRED;
        return PAIRED;
      },
    });
    type("server-join-code", "ABCD-EFGH-JKLM");
    fireEvent.click(field("server-join-submit"));
    await settle();
    expect(document.getElementById("server-join")).toBeNull();
    expect(text("Office")).toBe(true);
    expect(button("Leave")).toBeTruthy();
  });

  it("chooses the first found server, keeps a choice still found, and says when none is found", async () => {
    let found: unknown = FOUND;
    await openJoin({ find_servers: () => found });
    expect(chosen()?.getAttribute("data-address")).toBe("office.example:7443");
    fireEvent.click(screen.getByRole("radio", { name: /Lab/ }));
    found = [FOUND[1], FOUND[0]].reverse();
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(chosen()?.getAttribute("data-address")).toBe("lab.example:7443");
    found = [FOUND[0]];
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(chosen()?.getAttribute("data-address")).toBe("office.example:7443");
    found = [];
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    expect(text("No servers found")).toBe(true);
    expect(chosen()?.textContent).toBe("Another server");
    expect(field("server-join-address")).toBeTruthy();
  });

  it("fills the device name from the computer's name only while it is empty", async () => {
    const name = deferred<string>();
    await openJoin({ computer_name: () => name.promise });
    type("server-join-device", "Mine");
    name.resolve("DESK-4");
    await settle();
    expect(field("server-join-device").value).toBe("Mine");
    cleanup();
    shell.reset();
    await openJoin({ computer_name: "DESK-4" });
    expect(field("server-join-device").value).toBe("DESK-4");
  });

  it("shows the waiting screen with the code's digits, and Cancel forgets the ask", async () => {
    const wait = deferred();
    await openJoin({
      find_servers: FOUND,
      ask_to_join: { serverName: "Office", code: " 123 456 " },
      wait_to_join: () => wait.promise,
      cancel_join: () => {
        wait.reject("notAsked");
        return null;
      },
    });
    fireEvent.click(field("server-join-submit"));
    await settle();
    expect(text('Joining "Office"')).toBe(true);
    expect(text("Ask the server’s admin to approve this device. The admin page shows the same code.")).toBe(true);
    expect([...document.querySelectorAll(".qm-server__digit")].map((d) => d.textContent)).toEqual(["1", "2", "3", "4", "5", "6"]);
    expect(text("Waiting for approval…")).toBe(true);
    await press("Cancel");
    expect(calls("cancel_join")).toHaveLength(1);
    expect(document.querySelector("[data-waiting]")).toBeNull();
    expect(document.querySelector("[role=alert]")).toBeNull();
  });

  it("calls cancel_join when the panel is left, by its way back or by Escape", async () => {
    await openJoin({ cancel_join: null });
    await press("Back");
    expect(calls("cancel_join")).toHaveLength(1);
    expect(focused()).toBe(screen.getByRole("button", { name: "Join…" }));
    await press("Join…");
    expect(focused()?.getAttribute("aria-label")).toBe("Back");
    fireEvent.keyDown(field("server-join-code"), { key: "Escape" });
    await settle();
    expect(document.getElementById("server-join")).toBeNull();
    expect(calls("cancel_join")).toHaveLength(2);
  });

  it("moves through the found servers with the arrow keys", async () => {
    await openJoin({ find_servers: FOUND });
    const group = screen.getByRole("radiogroup");
    const address = () => chosen()?.getAttribute("data-address") ?? "other";
    fireEvent.keyDown(group, { key: "ArrowDown" });
    expect(address()).toBe("lab.example:7443");
    expect(focused()).toBe(chosen());
    fireEvent.keyDown(group, { key: "ArrowDown" });
    expect(address()).toBe("other");
    fireEvent.keyDown(group, { key: "ArrowDown" });
    expect(address()).toBe("office.example:7443");
    fireEvent.keyDown(group, { key: "ArrowUp" });
    expect(address()).toBe("other");
    fireEvent.keyDown(group, { key: "Home" });
    expect(address()).toBe("office.example:7443");
    const roving = screen.getAllByRole("radio").map((r) => r.tabIndex);
    expect(roving).toEqual([0, -1, -1]);
  });

  const REFUSALS = [
    ...[
      ["badAddress", "That address isn’t valid."],
      ["unreachable", "The server can’t be reached. Check that it’s running and that this PC is on the same network."],
      ["badCode", "That isn’t a valid invitation code. It has 12 letters and digits."],
      ["wrongCode", "This code doesn’t work on this server. It may have expired or been used already."],
      ["nameTaken", "Another device already uses this name. Choose a different one."],
      ["badName", "The name can be up to 64 characters."],
      ["notInvited", "The server couldn’t be verified. Try again."],
      ["busy", "This PC tried too many times. Wait a minute, then try again."],
      ["keychain", "The connection couldn’t be saved in Credential Manager. Try again."],
      ["failed", "This PC couldn’t join the server. Try again."],
      ["notInPlan", "This PC couldn’t join the server. Try again."],
      ["invalid args `code` for command `join_by_invitation`", "This PC couldn’t join the server. Try again."],
    ].map(([why, words]) => ({ what: `by code, ${why}`, code: "ABCD-EFGH-JKLM", why, words })),
    ...[
      ["badAddress", "That address isn’t valid."],
      ["unreachable", "The server can’t be reached. Check that it’s running and that this PC is on the same network."],
      ["nameTaken", "Another device already uses this name. Choose a different one."],
      ["badName", "The name can be up to 64 characters."],
      ["notTheServer", "The server couldn’t be verified. Try again."],
      ["busy", "The server has too many pending requests. Try again in a minute."],
      ["turnedAway", "The admin declined the request."],
      ["ranOut", "The request expired before it was approved. Try again."],
      ["keychain", "The connection couldn’t be saved in Credential Manager. Try again."],
      ["failed", "This PC couldn’t join the server. Try again."],
      ["notInPlan", "This PC couldn’t join the server. Try again."],
      ["notAsked", null],
    ].map(([why, words]) => ({ what: `asked, ${why}`, code: "", why, words })),
  ];

  it.each(REFUSALS)("words a refused join: $what", async ({ code, why, words }) => {
    await openJoin({
      find_servers: FOUND,
      join_by_invitation: new Refusal(why),
      ask_to_join: { serverName: "Office", code: "123456" },
      wait_to_join: new Refusal(why),
    });
    type("server-join-code", code);
    fireEvent.click(field("server-join-submit"));
    await settle();
    const alert = document.querySelector("#server-join [role=alert]");
    expect(alert?.textContent ?? null).toBe(words);
    expect(document.querySelector("[data-waiting]")).toBeNull();
  });
});

// ---------------------------------------------------------------- join links

describe("join links", () => {
  const LINK = { address: "Lab.Example:7443", code: "ABCD-EFGH-JKLM" };
  const LEAVE_FIRST = 'To join Lab.Example:7443, leave "Office" first.';

  it.each([
    { what: "no link", server: null, managed: null, link: null, panel: false, warning: false },
    { what: "a managed join under way", server: null, managed: { address: "policy.example:7443", state: { kind: "joining" } }, link: LINK, panel: false, warning: false },
    { what: "paired with the same address in other case", server: { ...PAIRED, address: "lab.example:7443" }, managed: null, link: LINK, panel: false, warning: false },
    { what: "paired with another address", server: PAIRED, managed: null, link: LINK, panel: false, warning: true },
    { what: "a managed pairing with another address", server: { ...PAIRED, managed: true }, managed: null, link: LINK, panel: false, warning: false },
    { what: "not paired", server: null, managed: null, link: LINK, panel: true, warning: false },
  ])("taken on open: $what", async ({ server, managed, link, panel, warning }) => {
    await open({ library_server: server, managed_join: managed, opened_join_link: link, find_servers: FOUND });
    expect(calls("opened_join_link")).toHaveLength(1);
    expect(!!document.getElementById("server-join")).toBe(panel);
    expect(text(LEAVE_FIRST)).toBe(warning);
    if (panel) {
      expect(chosen()?.textContent).toBe("Another server");
      expect(field("server-join-address").value).toBe("Lab.Example:7443");
      expect(field("server-join-code").value).toBe("ABCD-EFGH-JKLM");
      expect(field("server-join-submit").textContent).toBe("Join");
    }
    expect(calls("join_by_invitation")).toEqual([]);
    expect(calls("ask_to_join")).toEqual([]);
  });

  it("takes each announced link, opens the library section for it, and joins only when asked", async () => {
    let link: unknown = null;
    await open({ ...NOT_PAIRED, opened_join_link: () => link, join_by_invitation: PAIRED, app_language: { chosen: "system", inUse: "en", system: "en", next: "en" } });
    fireEvent.click(screen.getByRole("tab", { name: "General" }));
    await settle();
    link = { address: "lab.example:7443", code: null };
    await act(async () => shell.emit("settings://join-link", null));
    await settle();
    expect(screen.getByRole("tab", { name: "Library" }).getAttribute("aria-selected")).toBe("true");
    expect(field("server-join-address").value).toBe("lab.example:7443");
    expect(field("server-join-code").value).toBe("");
    link = { address: "other.example:7443", code: "WXYZ-WXYZ-WXYZ" };
    await act(async () => shell.emit("settings://join-link", null));
    await settle();
    expect(field("server-join-address").value).toBe("other.example:7443");
    expect(calls("join_by_invitation")).toEqual([]);
    fireEvent.click(field("server-join-submit"));
    await settle();
    expect(calls("join_by_invitation")).toEqual([{ address: "other.example:7443", code: "WXYZ-WXYZ-WXYZ", device: "" }]);
  });
});

// ---------------------------------------------------------------- inviting

describe("the invitation panel", () => {
  const MADE = { code: "ABCD-EFGH-JKLM", link: "quellmark-vorsel://join?address=library.example%3A7443&code=ABCDEFGHJKLM", server: "Office", address: "library.example:7443", hours: 24 };

  it("says it is making one, then shows the code, the address, the note and the link", async () => {
    const made = deferred();
    await open({ library_server: PAIRED, managed_join: null, invite_server: () => made.promise });
    await press("Invite…");
    expect(text("Creating an invitation…")).toBe(true);
    expect(focused()?.getAttribute("aria-label")).toBe("Back");
    made.resolve(MADE);
    await settle();
    expect(text("Creating an invitation…")).toBe(false);
    expect(document.querySelector("[data-copy=code] .qm-server__copy-text")?.textContent).toBe("ABCD-EFGH-JKLM");
    expect(document.querySelector("[data-copy=address] .qm-server__copy-text")?.textContent).toBe("library.example:7443");
    expect(document.querySelector("[data-copy=link] .qm-server__copy-text")?.textContent).toBe(MADE.link);
    expect(document.querySelectorAll("[data-copy] button")).toHaveLength(3);
    expect(
      text('On the other device, choose "Join…" in Settings › Library and enter this code. It works once and expires in 24 hours.'),
    ).toBe(true);
    fireEvent.keyDown(focused() as HTMLElement, { key: "Escape" });
    await settle();
    expect(document.getElementById("server-invite")).toBeNull();
    expect(focused()).toBe(screen.getByRole("button", { name: "Invite…" }));
  });

  it("leaves the link out when it is empty", async () => {
    await open({ library_server: PAIRED, managed_join: null, invite_server: { ...MADE, link: "" } });
    await press("Invite…");
    expect(document.querySelector("[data-copy=code]")).toBeTruthy();
    expect(document.querySelector("[data-copy=link]")).toBeNull();
  });

  it.each([
    { what: "not paired", why: "notPaired", words: "This PC hasn’t joined a library server." },
    { what: "unpaired", why: "unpaired", words: "This PC was disconnected from the server. Leave, then join again." },
    { what: "unreachable", why: "unreachable", words: "The server can’t be reached right now. Try again later." },
    { what: "failed", why: "failed", words: "The invitation couldn’t be created. Try again." },
    { what: "a stray text", why: "boom", words: "The invitation couldn’t be created. Try again." },
  ])("words a refused invitation: $what", async ({ why, words }) => {
    await open({ library_server: PAIRED, managed_join: null, invite_server: new Refusal(why) });
    await press("Invite…");
    expect(document.querySelector("#server-invite [role=alert]")?.textContent).toBe(words);
  });
});
