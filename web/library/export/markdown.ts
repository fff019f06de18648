import type { Maker } from "./make";

export const makeMarkdown: Maker = async () => {
  throw new Error("This format is not made yet");
};
