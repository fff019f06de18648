// The product's pictures: the application icon and the long word mark, in
// a dark variant for the light appearance and a white one for the dark.

import icon from "./pictures/icon.png";
import wordMark from "./pictures/logo-long.png";
import wordMarkWhite from "./pictures/logo-long-white.png";

export const appIcon: string = icon;

export function wordMarkFor(dark: boolean): string {
  return dark ? wordMarkWhite : wordMark;
}
