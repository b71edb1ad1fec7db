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

// A stretch of a document, handed back to the application as it stands: the
// way out reads it a slice at a time, so its lines are never joined into one
// string (for tens of megabytes, fresh memory the engine must also flatten).
// Short ones become plain strings.
export class DocumentText {
  constructor(doc, from = 0, to = doc.length) {
    this.doc = doc;
    this.from = from;
    this.to = to;
  }

  get length() {
    return this.to - this.from;
  }

  // Code units `from` to `to` of this stretch, as a string.
  slice(from, to) {
    return this.doc.sliceString(this.from + from, this.from + to);
  }

  toString() {
    return this.doc.sliceString(this.from, this.to);
  }
}
