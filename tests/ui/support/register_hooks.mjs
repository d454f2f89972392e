// Loaded with `node --import`: lets node read the front end's .js files as ES modules, as the
// web view does (ui/ carries no package.json of its own, since everything there ships).
import { register } from "node:module";

register("./ui_module_hooks.mjs", import.meta.url);
