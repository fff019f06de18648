// Long makings give the page a turn between steps, so the progress bar and
// the cancel button stay live, and stop there once aborted.

export function abortError(): DOMException {
  return new DOMException("Export cancelled", "AbortError");
}

export function throwIfAborted(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw abortError();
}

// A macrotask through a message port: unlike a zero timeout, which the web
// view clamps to 4 ms once nested, it costs next to nothing per step.
function macrotask(): Promise<void> {
  if (typeof MessageChannel !== "function") return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// A macrotask, then the abort check.
export async function nextTurn(signal: AbortSignal | undefined): Promise<void> {
  throwIfAborted(signal);
  await macrotask();
  throwIfAborted(signal);
}

export const isAbort = (error: unknown): boolean => error instanceof Error && error.name === "AbortError";
