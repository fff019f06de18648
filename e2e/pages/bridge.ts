// Drives the shell from inside a page and hands what it saw back to the
// test with the command "report".
import { Channel, invoke, listen, productName, currentWindow } from "../../web/transport/index";

const results: Record<string, unknown> = {};
const violations: string[] = [];
document.addEventListener("securitypolicyviolation", (e) => {
  violations.push(`${e.violatedDirective} ${e.blockedURI}`);
});

function image(src: string): Promise<string> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(`loaded ${img.naturalWidth}x${img.naturalHeight}`);
    img.onerror = () => resolve("blocked");
    img.src = src;
    document.body.appendChild(img);
  });
}

async function attempt<T>(f: () => Promise<T>): Promise<unknown> {
  try {
    return { resolved: await f() };
  } catch (e) {
    return { rejected: e };
  }
}

async function main() {
  results.inlineRan = (window as unknown as { __inlineRan?: boolean }).__inlineRan === true;
  results.language = (globalThis as unknown as { __QUELLMARK_LANGUAGE__?: string }).__QUELLMARK_LANGUAGE__ ?? null;
  results.echo = await attempt(() => invoke("echo", { text: "grüße", n: 3 }));
  results.refused = await attempt(() => invoke("refuse", {}));
  results.unknown = await attempt(() => invoke("no_such_command", {}));

  const made = (await invoke("make_bytes", { n: 4 })) as unknown;
  results.madeBytes = made instanceof Uint8Array ? Array.from(made) : String(Object.prototype.toString.call(made)) + JSON.stringify(made);
  const sent = new Uint8Array(256);
  for (let i = 0; i < 256; i++) sent[i] = i;
  const back = (await invoke("reverse_bytes", sent)) as Uint8Array;
  results.bytes = back instanceof Uint8Array && back.length === 256 && back.every((b, i) => b === 255 - i);

  const pings: unknown[] = [];
  const unlisten = await listen("test://ping", (p) => pings.push(p));
  await invoke("emit_ping", { n: 1 });
  unlisten();
  await invoke("emit_ping", { n: 2 });
  await invoke("settle", {});
  results.pings = pings;

  const streamed: unknown[] = [];
  const channel = new Channel<unknown>((m) => streamed.push(m));
  await invoke("stream", { onPicture: channel, count: 3 });
  await invoke("settle", {});
  results.streamed = streamed;

  const late: string[] = [];
  await invoke("answer_then_send", { onMoment: new Channel<string>((m) => late.push(m)) });
  for (let waited = 0; late.length < 2 && waited < 5000; waited += 20) await new Promise((r) => setTimeout(r, 20));
  results.late = late.sort();

  results.picture = await image("http://qmframe.localhost/frame-1");
  results.remote = await image("http://example.com/remote.png");
  results.name = await attempt(() => productName());
  results.title = await attempt(() => currentWindow.setTitle("bridge ok"));
  results.violations = violations;
  document.getElementById("status")!.textContent = "done";
  await invoke("report", results);
}

main().catch((e) => invoke("report", { failed: String(e) }));
