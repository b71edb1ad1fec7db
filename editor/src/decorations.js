// View decorations: line-end marks, tab-stop guides and file links.
import { Decoration, ViewPlugin, WidgetType, MatchDecorator, EditorView } from "@codemirror/view";
import { RangeSetBuilder } from "@codemirror/state";

class LineEndWidget extends WidgetType {
  eq() {
    return true;
  }
  toDOM() {
    const span = document.createElement("span");
    span.className = "cm-qw-eol";
    span.textContent = "\u00ac";
    span.setAttribute("aria-hidden", "true");
    return span;
  }
  ignoreEvent() {
    return false;
  }
}

const lineEnd = Decoration.widget({ widget: new LineEndWidget(), side: 1 });

function lineEndMarks(view) {
  const builder = new RangeSetBuilder();
  const doc = view.state.doc;
  for (const { from, to } of view.visibleRanges) {
    let pos = from;
    while (pos <= to) {
      const line = doc.lineAt(pos);
      // The last line has no line break to show.
      if (line.number < doc.lines) builder.add(line.to, line.to, lineEnd);
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

export const lineEnds = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = lineEndMarks(view);
    }
    update(update) {
      if (update.docChanged || update.viewportChanged) this.decorations = lineEndMarks(update.view);
    }
  },
  { decorations: (v) => v.decorations },
);

const guide = Decoration.mark({ class: "cm-qw-guides" });

function guideMarks(view) {
  const builder = new RangeSetBuilder();
  const doc = view.state.doc;
  for (const { from, to } of view.visibleRanges) {
    let pos = from;
    while (pos <= to) {
      const line = doc.lineAt(pos);
      const text = line.text;
      // Only as far as the visible part: a line of a million blanks is read
      // on every update otherwise.
      const stop = Math.min(text.length, to - line.from);
      let end = 0;
      while (end < stop && (text.charCodeAt(end) === 32 || text.charCodeAt(end) === 9)) end++;
      if (end > 0) builder.add(line.from, line.from + end, guide);
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

export function tabGuides(tabWidth) {
  return [
    ViewPlugin.fromClass(
      class {
        constructor(view) {
          this.decorations = guideMarks(view);
        }
        update(update) {
          if (update.docChanged || update.viewportChanged) this.decorations = guideMarks(update.view);
        }
      },
      { decorations: (v) => v.decorations },
    ),
    EditorView.editorAttributes.of({ style: `--qw-tab: ${tabWidth}` }),
  ];
}

// A file URL runs to the next white space or quoting character; trailing
// sentence punctuation is not part of it.
export const fileUrlPattern = /file:\/\/[^\s"'<>`]+/g;

const trailing = new Set(".,;:!?)]}");

// A loop from the end rather than an anchored pattern: the pattern engine
// would try every start in a long run of punctuation, each to its end.
export function trimUrl(text) {
  let end = text.length;
  while (end > 0 && trailing.has(text[end - 1])) end--;
  return end === text.length ? text : text.slice(0, end);
}

const linkDecorator = new MatchDecorator({
  regexp: fileUrlPattern,
  decorate: (add, from, to, match) => {
    const url = trimUrl(match[0]);
    if (url.length > "file://".length) add(from, from + url.length, Decoration.mark({ class: "cm-qw-link" }));
  },
});

export const fileLinks = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = linkDecorator.createDeco(view);
    }
    update(update) {
      this.decorations = linkDecorator.updateDeco(update, this.decorations);
    }
  },
  { decorations: (v) => v.decorations },
);

// The file URL at a document position, if any.
export function fileUrlAt(state, pos) {
  const line = state.doc.lineAt(pos);
  fileUrlPattern.lastIndex = 0;
  let match;
  while ((match = fileUrlPattern.exec(line.text))) {
    const url = trimUrl(match[0]);
    const from = line.from + match.index;
    if (pos >= from && pos <= from + url.length && url.length > "file://".length) return url;
  }
  return null;
}
