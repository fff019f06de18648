// A stand-in for the page's transport, for tests: it records every call and
// subscription and lets the test answer, refuse, send events and channel
// messages. Tests load it with vi.mock("<path>/transport", () => import(...)).

export class Channel<T = unknown> {
  static made: Channel<unknown>[] = [];
  readonly id: number;
  constructor(public onmessage: (message: T) => void = () => {}) {
    this.id = Channel.made.length + 1;
    Channel.made.push(this as Channel<unknown>);
  }
  toJSON(): number {
    return this.id;
  }
}

export interface Invoked {
  name: string;
  args: unknown;
}

export const shell = {
  invoked: [] as Invoked[],
  answer: (_name: string, _args: unknown): unknown => null,
  listeners: new Map<string, Set<(payload: unknown) => void>>(),
  listenFails: false,
  windowCalls: [] as string[],
  setTitle: (_title: string): Promise<null> => Promise.resolve(null),
  reset(): void {
    this.invoked = [];
    this.answer = () => null;
    this.listeners.clear();
    this.listenFails = false;
    this.windowCalls = [];
    this.setTitle = () => Promise.resolve(null);
    Channel.made = [];
  },
  emit(event: string, payload: unknown): void {
    for (const h of [...(this.listeners.get(event) ?? [])]) h(payload);
  },
  last(): Invoked {
    return this.invoked[this.invoked.length - 1];
  },
};

export function invoke<T>(name: string, args: unknown = {}): Promise<T> {
  shell.invoked.push({ name, args });
  try {
    return Promise.resolve(shell.answer(name, args) as T);
  } catch (refusal) {
    return Promise.reject(refusal);
  }
}

export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  if (shell.listenFails) throw "not allowed";
  const set = shell.listeners.get(event) ?? new Set();
  shell.listeners.set(event, set);
  const h = handler as (payload: unknown) => void;
  set.add(h);
  return () => set.delete(h);
}

export const currentWindow = {
  setTitle: (title: string) => {
    shell.windowCalls.push("setTitle");
    return shell.setTitle(title);
  },
  startDragging: () => {
    shell.windowCalls.push("startDrag");
    return Promise.resolve(null);
  },
  toggleMaximize: () => {
    shell.windowCalls.push("toggleMaximize");
    return Promise.resolve(null);
  },
};

export const productName = () => Promise.resolve("Quellmark Vorsel");
export const productVersion = () => Promise.resolve("1.5.1");
export const startAtLogin = {
  enable: () => {
    shell.windowCalls.push("autostart.enable");
    return Promise.resolve(null);
  },
  disable: () => {
    shell.windowCalls.push("autostart.disable");
    return Promise.resolve(null);
  },
  isEnabled: () => Promise.resolve(false),
};
