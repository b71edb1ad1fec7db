// Texts as CodeMirror documents, shared by the pages.
import { Text } from "@codemirror/state";

// CodeMirror splits a new text into lines with a regular expression. Texts
// without CR (nearly all: files arrive with LF breaks only) split several
// times faster on the plain character, into the same lines.
export function textOf(string) {
  return Text.of(string.indexOf("\r") < 0 ? string.split("\n") : string.split(/\r\n?|\n/));
}
