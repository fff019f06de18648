// The review window's page.

import { startPage } from "../shared/start";
import { Review } from "./review";

startPage("index", <Review />);
