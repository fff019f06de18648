// The library page: the Library window's guides, libraries and collections.

import { startPage } from "../shared/start";
import { LibraryPage, askFirstLists } from "./page";

startPage("library", <LibraryPage first={askFirstLists()} />);
