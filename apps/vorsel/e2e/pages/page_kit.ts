// A page that reaches the program only through the bridge and the command
// modules, as every stored page does, and hands what it saw to the test
// with the command "report". One bundle for all three windows; the page's
// path says which part it plays.
import { call, setPageTitle } from "../../../../web/bridge";
import { exportSource, parseExportError, writeExport } from "../../../../web/commands/app";
import { onTarget, openPrivacyPane, permissionState } from "../../../../web/commands/recorder";

const report = (found: unknown) => call("report", found);

async function refusal(f: () => Promise<unknown>): Promise<{ text: unknown; kind: unknown }> {
  try {
    return { text: { resolved: await f() }, kind: "resolved" };
  } catch (e) {
    return { text: e, kind: parseExportError(e) };
  }
}

async function until(done: () => boolean, ms = 5000): Promise<void> {
  const end = Date.now() + ms;
  while (!done() && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
}

async function settings() {
  const found: Record<string, unknown> = {};
  found.permissions = await permissionState();
  // export_source is the library's alone.
  found.notGranted = await refusal(() => exportSource("local", "g"));

  const heard: unknown[] = [];
  const stop = await onTarget((p) => heard.push(p));
  await report({ step: "subscribed" });
  await until(() => heard.length > 0);
  stop();
  await report({ step: "unsubscribed" });

  const moments: unknown[] = [];
  found.opened = await openPrivacyPane("screenRecording", (m) => moments.push(m));
  await until(() => moments.length >= 12);
  // Time for a stray event after the drop to arrive.
  await new Promise((r) => setTimeout(r, 300));
  found.heard = heard;
  found.moments = moments;
  setPageTitle("Settings retitled");
  found.title = document.title;
  await report(found);
}

async function library() {
  const found: Record<string, unknown> = {};
  found.missing = await refusal(() => exportSource("local", "missing"));
  found.notGranted = await refusal(() => permissionState());
  const sent = new Uint8Array(256);
  for (let i = 0; i < 256; i++) sent[i] = i;
  found.written = await writeExport(sent);
  const back = await exportSource("local", "written");
  found.roundTrip = back.length === 256 && back.every((b, i) => b === i);
  found.back = Array.from(back.slice(0, 4)).concat(Array.from(back.slice(252)));
  await report(found);
}

async function update() {
  setPageTitle("Update retitled");
  await new Promise((r) => setTimeout(r, 300));
  await report({ title: document.title });
}

const parts: Record<string, () => Promise<void>> = {
  "/settings.html": settings,
  "/library.html": library,
  "/update.html": update,
};
parts[location.pathname]().catch((e) => report({ failed: String(e) }));
