// The run-card page's entry: the page keeps its own look and draws in a
// shadow root of its own (see page.tsx).

import { startRunCardPage } from "./page";

startRunCardPage();
