// The words of an editing command's refusal, by kind.

import { type EditRefusal } from "../commands/recorder";
import { page_word } from "../words";

const WORDS: Record<keyof typeof EditRefusal, string> = {
  noSuchStep: "review.problemNoSuchStep",
  frameNotDeleted: "review.problemFrameNotDeleted",
  nothingToEdit: "review.problemNothingToEdit",
  uploaded: "review.problemUploaded",
  noSuchBox: "review.problemNoSuchBox",
  tooManyBoxes: "review.problemTooManyBoxes",
  frameNotCovered: "review.problemFrameNotCovered",
  noText: "review.problemNoText",
  tooMany: "review.problemTooMany",
  linkNotAllowed: "review.problemLinkNotAllowed",
  noTitle: "review.problemNoTitle",
};

// Any other refusal, such as the command layer's text for a bad argument,
// is a general failure.
export function refusalWords(kind: keyof typeof EditRefusal | null): string {
  return page_word(kind === null ? "review.editFailed" : WORDS[kind]);
}
