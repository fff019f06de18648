// Zips the program hands to users. fflate marks every entry as made on
// MS-DOS, and Debian's unzip then reads the names in code page 850 despite
// their UTF-8 flag; marked as made on Unix, with the mode of a plain file
// readable by all, every common unzip shows them as written.

import { type ZipOptions, zipSync } from "fflate";

const MADE_ON_UNIX = 3;
const PLAIN_FILE = 0o100644;

export function zipForUsers(files: Readonly<Record<string, readonly [Uint8Array, { level: 0 | 6 }]>>): Uint8Array {
  const marked: Record<string, [Uint8Array, ZipOptions & { os: number; attrs: number }]> = {};
  for (const [name, [bytes, { level }]] of Object.entries(files)) {
    marked[name] = [bytes, { level, os: MADE_ON_UNIX, attrs: PLAIN_FILE << 16 }];
  }
  return zipSync(marked);
}
