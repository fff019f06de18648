// Whether the tray shows the program's icon. Where no tray host is on the
// desktop the tray's menu is out of reach, and the windows that would send
// the user there say what to do instead.

import { useEffect, useState } from "preact/hooks";

import { useAlive, whileAlive } from "../bridge/component";
import { trayShown } from "../commands/recorder";

// Taken as shown until the answer comes, and when the question fails.
export function useTrayShown(): boolean {
  const alive = useAlive();
  const [shown, setShown] = useState(true);
  useEffect(() => {
    whileAlive(alive, trayShown(), (answer) => setShown(answer !== false)).catch(() => {});
  }, []);
  return shown;
}
