import type { Maker } from "./make";

export const makeWebPage: Maker = async () => {
  throw new Error("This format is not made yet");
};
