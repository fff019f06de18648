import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Channel, invoke, listen } from "./index";

type Receiver = { receive(kind: string, name: string, id: number, json: string): void };
const transport = () => (globalThis as unknown as { __quellmarkTransport: Receiver }).__quellmarkTransport;

let posted: Record<string, unknown>[];
let answer: (m: Record<string, unknown>) => unknown;

beforeEach(() => {
  posted = [];
  answer = () => ({ ok: true, json: "null" });
  (globalThis as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      quellmark: {
        postMessage: async (m: Record<string, unknown>) => {
          posted.push(m);
          return answer(m);
        },
      },
    },
  };
});
afterEach(() => vi.unstubAllGlobals());

describe("transport", () => {
  it("resolves answers, rejects with the refusal itself, and names the channels of a call", async () => {
    answer = (m) => (m.name === "save" ? { ok: false, json: '"nothingToSave"' } : { ok: true, json: m.json as string });
    const channel = new Channel();
    await expect(invoke("echo", { a: [1, { phases: channel }] })).resolves.toEqual({ a: [1, { phases: channel.id }] });
    expect(posted[0]).toMatchObject({ op: "invoke", name: "echo", channels: [channel.id] });
    await expect(invoke("save")).rejects.toBe("nothingToSave");
  });

  it("hands events to listeners until dropped and channel messages in order", async () => {
    const heard: unknown[] = [];
    const drop = await listen("session://step", (p) => heard.push(p));
    transport().receive("event", "session://step", 0, '{"seq":1}');
    transport().receive("event", "library://changed", 0, "null");
    drop();
    transport().receive("event", "session://step", 0, '{"seq":2}');
    expect(heard).toEqual([{ seq: 1 }]);
    expect(posted.map((m) => m.op)).toEqual(["listen", "unlisten"]);

    const got: unknown[] = [];
    const channel = new Channel((m) => got.push(m));
    for (const i of [0, 1, 2]) transport().receive("channel", "", channel.id, JSON.stringify({ i }));
    expect(got).toEqual([{ i: 0 }, { i: 1 }, { i: 2 }]);
  });

  it("sends raw bytes as a request body and reads raw answers as bytes", async () => {
    const fetched: [string, RequestInit | undefined][] = [];
    vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => {
      fetched.push([url, init]);
      return new Response(new Uint8Array([255, 0, 7]), {
        headers: { "X-Quellmark-Outcome": "ok", "Content-Type": "application/octet-stream" },
      });
    });
    const sent = new Uint8Array([1, 2, 3]);
    await expect(invoke("write_export", sent)).resolves.toEqual(new Uint8Array([255, 0, 7]));
    expect(fetched[0][0]).toBe("http://ipc.localhost/invoke?name=write_export");
    expect(fetched[0][1]).toMatchObject({ method: "POST", body: sent });

    answer = () => ({ ok: true, ticket: 4 });
    await expect(invoke("export_source", { id: "g" })).resolves.toEqual(new Uint8Array([255, 0, 7]));
    expect(fetched[1][0]).toBe("http://ipc.localhost/answer/4");
  });
});
