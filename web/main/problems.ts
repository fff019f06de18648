// The words of an editing command's refusal.

import { type EditRefusal } from "../commands/recorder";
import { page_word } from "../words";

export function refusalWords(kind: keyof typeof EditRefusal | null): string {
  if (kind === null) return page_word("review.editFailed");
  return page_word(`review.problem${kind.charAt(0).toUpperCase()}${kind.slice(1)}`);
}
