import type { Maker } from "./make";

export const makePdf: Maker = async () => {
  throw new Error("This format is not made yet");
};
