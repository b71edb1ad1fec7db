// Texts as CodeMirror documents, shared by the pages.
import { Text } from "@codemirror/state";

// A long text as it arrived from the application: already split into its
// lines (at CR LF, CR and LF, as CodeMirror splits), so a document is built
// from it without the whole text ever being one string.
export class LineList {
  constructor(lines) {
    this.lines = lines;
  }
}

export function isText(value) {
  return typeof value === "string" || value instanceof LineList;
}

// The text as one string, its lines joined by LF, as a document holds them.
export function stringOf(value) {
  return value instanceof LineList ? value.lines.join("\n") : value;
}

// CodeMirror splits a new text into lines with a regular expression. Texts
// without CR (nearly all: files arrive with LF breaks only) split several
// times faster on the plain character, into the same lines.
export function linesOf(string) {
  return string.indexOf("\r") < 0 ? string.split("\n") : string.split(/\r\n?|\n/);
}

export function textOf(value) {
  return Text.of(value instanceof LineList ? value.lines : linesOf(value));
}
