// The viewer page: the Viewer window's slideshow of one library guide.

import { startPage } from "../shared/start";
import { ViewerPage } from "./page";

startPage("viewer", <ViewerPage />);
