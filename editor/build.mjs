// Bundles the editor page and the diff page into the folder given as the
// only argument. Both pages share their modules (themes, languages, the
// channel to the application) from src/.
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

const common = {
  bundle: true,
  // The Chromium inside Qt WebEngine 6.4.
  target: ["chrome102"],
  minify: true,
  sourcemap: false,
  legalComments: "none",
  logLevel: "warning",
};

// A package that a page requires (rather than imports), so that it starts
// only when first needed, is still taken in its ES module form: the CommonJS
// form of a CodeMirror package would bring a second copy of the packages it
// shares with the rest of the page, whose extensions the first copy does not
// recognise.
const modulesWhenRequired = {
  name: "modules-when-required",
  setup(build) {
    build.onResolve({ filter: /^@(codemirror|lezer)\// }, (args) =>
      args.kind === "require-call"
        ? build.resolve(args.path, { kind: "import-statement", resolveDir: args.resolveDir })
        : undefined,
    );
  },
};
common.plugins = [modulesWhenRequired];

// The diff page starts its worker from a blob (a page loaded from a file may
// not start one from a file), so the worker's bundle goes into the page's
// script as text, under the module name "qwed:diff-worker".
const worker = await esbuild.build({
  ...common,
  entryPoints: [join(here, "src/diff-worker.js")],
  format: "iife",
  write: false,
  outfile: "diff-worker.js",
});
const workerSource = {
  name: "worker-source",
  setup(build) {
    build.onResolve({ filter: /^qwed:diff-worker$/ }, (args) => ({ path: args.path, namespace: "qwed" }));
    build.onLoad({ filter: /.*/, namespace: "qwed" }, () => ({
      contents: `export const workerSource = ${JSON.stringify(worker.outputFiles[0].text)};`,
      loader: "js",
    }));
  },
};

await Promise.all([
  esbuild.build({ ...common, entryPoints: [join(here, "src/main.js")], format: "iife", outfile: join(out, "editor.js") }),
  esbuild.build({
    ...common,
    entryPoints: [join(here, "src/diff.js")],
    format: "iife",
    outfile: join(out, "diff.js"),
    plugins: [...common.plugins, workerSource],
  }),
]);
for (const file of ["src/editor.css", "src/diff.css", "editor.html", "diff.html"])
  copyFileSync(join(here, file), join(out, file.replace(/^src\//, "")));
