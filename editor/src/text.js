// Texts as CodeMirror documents, shared by the pages.
import { Text } from "@codemirror/state";

// A long text as it arrived from the application: already a document, built
// from its lines (split at CR LF, CR and LF, as CodeMirror splits) while the
// rest of it was still on its way, and never one string.
export class LineList {
  constructor(doc) {
    this.doc = doc;
  }
}

// Builds a document from its lines as they come, a batch at a time: each
// batch becomes a tree of its own, added at the end of the ones before (which
// shares their nodes, so the cost of a batch does not grow with the document).
export class DocumentBuilder {
  constructor() {
    this.doc = null;
  }

  // Whole lines, each with a line break after it, given as a list whose last
  // item is an empty string (the list is used up).
  add(batch) {
    if (batch.length < 2) return;
    const text = Text.of(batch);
    this.doc = this.doc ? this.doc.append(text) : text;
  }

  // The document, ending with `last` (the line after the last break).
  finish(last) {
    const tail = Text.of([last]);
    return this.doc ? this.doc.append(tail) : tail;
  }
}

export function isText(value) {
  return typeof value === "string" || value instanceof LineList;
}

// The text as one string, its lines joined by LF, as a document holds them.
export function stringOf(value) {
  return value instanceof LineList ? value.doc.toString() : value;
}

// CodeMirror splits a new text into lines with a regular expression. Texts
// without CR (nearly all: files arrive with LF breaks only) split several
// times faster on the plain character, into the same lines.
export function linesOf(string) {
  return string.indexOf("\r") < 0 ? string.split("\n") : string.split(/\r\n?|\n/);
}

export function textOf(value) {
  return value instanceof LineList ? value.doc : Text.of(linesOf(value));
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
