// The page's entry: the guard, then the page logic.
import { launch } from "./frame.js";

launch(window, document);
