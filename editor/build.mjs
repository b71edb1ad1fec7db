// Bundles the editor page and the diff page into the folder given as the
// only argument. Both pages share their modules (themes, languages, the
// channel to the application) from src/.
import * as esbuild from "esbuild";
import { copyFileSync, mkdirSync, readFileSync } from "node:fs";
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

// The merge view marks every line of a changed stretch that reaches into
// the view, however long the stretch: with two texts different on every line
// that is every line of both, again at each scroll. Only the lines in the
// view are drawn, so only they are marked. A new version of the package that
// no longer has these lines stops the build rather than losing this quietly.
const mergeMarksInView = {
  name: "merge-marks-in-view",
  setup(build) {
    build.onLoad({ filter: /@codemirror[\\/]merge[\\/]dist[\\/]index\.js$/ }, (args) => {
      let source = readFileSync(args.path, "utf8");
      const edits = [
        [
          "function buildChunkDeco(chunk, doc, isA, highlight, builder, gutterBuilder) {",
          "function buildChunkDeco(chunk, doc, isA, highlight, builder, gutterBuilder, viewFrom = 0, viewTo = Infinity) {",
        ],
        [
          "for (let iter = doc.iterRange(from, to - 1), pos = from; !iter.next().done;) {",
          "let start = viewFrom > from ? doc.lineAt(Math.min(viewFrom, to - 1)).from : from;\n" +
            "        if (start > from) {\n" +
            "            builder.add(start, start, changedLine);\n" +
            "            if (gutterBuilder)\n" +
            "                gutterBuilder.add(start, start, changedLineGutterMarker);\n" +
            "        }\n" +
            "        for (let iter = doc.iterRange(start, Math.max(start, Math.min(to - 1, viewTo))), pos = start; !iter.next().done;) {",
        ],
        [
          "buildChunkDeco(chunk, view.state.doc, isA, highlightChanges, builder, gutterBuilder);",
          "buildChunkDeco(chunk, view.state.doc, isA, highlightChanges, builder, gutterBuilder, from, to);",
        ],
      ];
      for (const [before, after] of edits) {
        if (!source.includes(before)) throw new Error(`@codemirror/merge changed: cannot find "${before}"`);
        source = source.replace(before, after);
      }
      return { contents: source, loader: "js" };
    });
  },
};

await Promise.all([
  esbuild.build({ ...common, entryPoints: [join(here, "src/main.js")], format: "iife", outfile: join(out, "editor.js") }),
  esbuild.build({
    ...common,
    entryPoints: [join(here, "src/diff.js")],
    format: "iife",
    outfile: join(out, "diff.js"),
    plugins: [workerSource, mergeMarksInView],
  }),
]);
for (const file of ["src/editor.css", "src/diff.css", "editor.html", "diff.html"])
  copyFileSync(join(here, file), join(out, file.replace(/^src\//, "")));
