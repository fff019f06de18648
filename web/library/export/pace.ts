// Long makings give the page a turn between steps, so the progress bar and
// the cancel button stay live, and stop there once aborted.

export function abortError(): DOMException {
  return new DOMException("Export cancelled", "AbortError");
}

export function throwIfAborted(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw abortError();
}

// A macrotask, then the abort check.
export async function nextTurn(signal: AbortSignal | undefined): Promise<void> {
  throwIfAborted(signal);
  await new Promise<void>((resolve) => setTimeout(resolve, 0));
  throwIfAborted(signal);
}

export const isAbort = (error: unknown): boolean => error instanceof Error && error.name === "AbortError";
