// Bundles the editor page into the folder given as the only argument.
import * as esbuild from "esbuild";
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
  console.error("usage: node build.mjs OUTPUT_DIR");
  process.exit(2);
}
mkdirSync(out, { recursive: true });

await esbuild.build({
  entryPoints: [join(here, "src/main.js")],
  bundle: true,
  format: "iife",
  // The Chromium inside Qt WebEngine 6.4.
  target: ["chrome102"],
  minify: true,
  sourcemap: false,
  legalComments: "none",
  outfile: join(out, "editor.js"),
  logLevel: "warning",
});
copyFileSync(join(here, "src/editor.css"), join(out, "editor.css"));
copyFileSync(join(here, "editor.html"), join(out, "editor.html"));
