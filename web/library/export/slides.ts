import type { Maker } from "./make";

export const makeSlides: Maker = async () => {
  throw new Error("This format is not made yet");
};
