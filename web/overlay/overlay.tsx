// The overlay page. Its root component comes with the window it belongs to.

import { startPage } from "../shared/start";

startPage("overlay", null);
