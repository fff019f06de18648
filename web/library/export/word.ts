import type { Maker } from "./make";

export const makeWord: Maker = async () => {
  throw new Error("This format is not made yet");
};
