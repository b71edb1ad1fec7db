// Spelling as you type: the page finds the words worth checking on the
// visible lines (all of a plain text or Markdown document; only comments and
// strings in code, never identifiers or keywords), asks the application
// about the ones it has no verdict for, and underlines those it is told are
// misspelled. The application holds the dictionaries; the page only
// remembers verdicts until it is told to forget them (a word learnt or
// ignored, another language).

import { StateEffect, RangeSetBuilder } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin } from "@codemirror/view";
import { syntaxTree } from "@codemirror/language";

const wordPattern = /[\p{L}\p{M}\p{N}_]+(?:['’][\p{L}\p{M}]+)*/gu;
const proseLanguages = new Set(["text", "markdown"]);
// Markdown's code, links and markup are not prose.
const markdownSkipped = /Code|URL|HTML|LinkLabel|Autolink|CodeText|CodeInfo/;
const codeChecked = /Comment|String|Docstring|Template/i;

let enabled = { prose: false, code: false };
const verdicts = new Map(); // word -> true when correct
const asked = new Set();
let languageOf = () => "text";
let poster = () => {};
let views = () => [];

const refresh = StateEffect.define();
const misspelled = Decoration.mark({ class: "cm-qw-misspelled" });

// Words a checker can judge: letters, perhaps with apostrophes inside; no
// digits or underscores (names and numbers), not one letter alone.
function checkable(word) {
  return word.length > 1 && !/[\p{N}_]/u.test(word);
}

function wordsIn(text, offset, out) {
  wordPattern.lastIndex = 0;
  for (let m; (m = wordPattern.exec(text)); ) {
    if (checkable(m[0])) out.push({ word: m[0], from: offset + m.index });
  }
}

// The stretches of [from, to) whose words are checked.
function checkedRanges(state, language, from, to) {
  if (language === "text") return [{ from, to }];
  const out = [];
  const tree = syntaxTree(state);
  if (language === "markdown") {
    let at = from;
    tree.iterate({
      from,
      to,
      enter: (node) => {
        if (!markdownSkipped.test(node.name)) return;
        if (node.from > at) out.push({ from: at, to: Math.min(node.from, to) });
        at = Math.max(at, node.to);
        return false;
      },
    });
    if (at < to) out.push({ from: at, to });
    return out;
  }
  tree.iterate({
    from,
    to,
    enter: (node) => {
      if (!codeChecked.test(node.name)) return;
      out.push({ from: Math.max(node.from, from), to: Math.min(node.to, to) });
      return false;
    },
  });
  return out;
}

function isOn(language) {
  return proseLanguages.has(language) ? enabled.prose : enabled.code;
}

// The checked words of [from, to) in order; a word cut by `from` or `to` is
// taken whole only when it starts inside.
function wordsBetween(state, language, from, to) {
  const words = [];
  for (const range of checkedRanges(state, language, from, to)) {
    const lineStart = state.doc.lineAt(range.from).from;
    const start = Math.max(lineStart, range.from - 64);
    const end = Math.min(state.doc.length, range.to + 64);
    const found = [];
    wordsIn(state.sliceDoc(start, end), start, found);
    for (const w of found) {
      const wordEnd = w.from + w.word.length;
      // Whole words only: one that runs outside a comment or string is not its word.
      if (w.from < range.from || w.from >= range.to) continue;
      if (wordEnd > range.to && !(proseLanguages.has(language) && range.to === to)) continue;
      words.push(w);
    }
  }
  return words;
}

function decorate(view) {
  const builder = new RangeSetBuilder();
  const language = languageOf();
  if (!isOn(language)) return { decorations: builder.finish(), unknown: [] };
  const unknown = new Set();
  for (const { from, to } of view.visibleRanges) {
    for (const w of wordsBetween(view.state, language, from, to)) {
      const verdict = verdicts.get(w.word);
      if (verdict === undefined) {
        if (!asked.has(w.word)) unknown.add(w.word);
      } else if (!verdict) builder.add(w.from, w.from + w.word.length, misspelled);
    }
  }
  return { decorations: builder.finish(), unknown: [...unknown] };
}

function ask(words) {
  if (!words.length) return;
  for (const w of words) asked.add(w);
  poster({ type: "spelling", words });
}

const plugin = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.tree = syntaxTree(view.state);
      this.build(view);
    }
    update(update) {
      const tree = syntaxTree(update.state);
      const refreshed = update.transactions.some((tr) => tr.effects.some((e) => e.is(refresh)));
      if (update.docChanged || update.viewportChanged || refreshed || tree !== this.tree || update.geometryChanged) {
        this.tree = tree;
        this.build(update.view);
      }
    }
    build(view) {
      const { decorations, unknown } = decorate(view);
      this.decorations = decorations;
      // Posting from inside an update is fine: the answer comes back later.
      ask(unknown);
    }
  },
  { decorations: (p) => p.decorations },
);

const theme = EditorView.baseTheme({
  ".cm-qw-misspelled": {
    textDecoration: "underline wavy #e0302a",
    textDecorationSkipInk: "none",
    textUnderlineOffset: "2px",
  },
});

// The extension every buffer gets.
export function spelling() {
  return [plugin, theme];
}

function redraw() {
  for (const view of views()) view.dispatch({ effects: refresh.of(null) });
}

// `hooks`: post (to the application), language() of the shown buffer,
// views() to redraw, bufferFor(id), stateFor(buffer), languageOfBuffer(buffer).
export function spellingApi(hooks) {
  poster = hooks.post;
  languageOf = hooks.language;
  views = hooks.views;
  const stateOf = (id) => hooks.stateFor(hooks.bufferFor(id));
  return {
    spellingSetup(settings) {
      enabled = { prose: settings?.prose === true, code: settings?.code === true };
      redraw();
      return true;
    },
    spellingVerdicts(wrong, right) {
      for (const w of Array.isArray(wrong) ? wrong : []) if (typeof w === "string") verdicts.set(w, false);
      for (const w of Array.isArray(right) ? right : []) if (typeof w === "string") verdicts.set(w, true);
      redraw();
      return true;
    },
    spellingForget() {
      verdicts.clear();
      asked.clear();
      redraw();
      return true;
    },
    spellingCaret(id) {
      const range = stateOf(id).selection.main;
      return { from: range.from, to: range.to };
    },
    // Up to `limit` checked words from `from` on (before `until` when it is
    // not negative), whatever the typing setting; `next` is where to go on,
    // or -1 at the end.
    spellingWords(id, from, limit, until) {
      const buffer = hooks.bufferFor(id);
      const state = hooks.stateFor(buffer);
      const language = hooks.languageOfBuffer(buffer);
      const length = state.doc.length;
      const stop = Number.isInteger(until) && until >= 0 ? Math.min(until, length) : length;
      let at = Math.max(0, Math.min(Number.isInteger(from) ? from : 0, stop));
      const max = Number.isInteger(limit) && limit > 0 ? limit : 1000;
      const words = [];
      while (at < stop && words.length < max) {
        // A line at a time, so the search never slices the whole text.
        const line = state.doc.lineAt(at);
        const end = Math.min(line.to, stop);
        for (const w of wordsBetween(state, language, at, end)) if (words.length < max) words.push(w);
        at = line.to + 1;
        if (words.length >= max) at = words[words.length - 1].from + words[words.length - 1].word.length;
      }
      return { words, next: at < stop ? at : -1 };
    },
    spellingWordAt(id, x, y) {
      const buffer = hooks.bufferFor(id);
      const view = hooks.views()[0];
      if (!view || typeof x !== "number" || typeof y !== "number") return null;
      const pos = view.posAtCoords({ x, y });
      if (pos == null) return null;
      const state = view.state;
      const line = state.doc.lineAt(pos);
      for (const w of wordsBetween(state, hooks.languageOfBuffer(buffer), line.from, line.to)) {
        if (pos >= w.from && pos <= w.from + w.word.length) return { word: w.word, from: w.from, to: w.from + w.word.length };
      }
      return null;
    },
    spellingSlice(id, from, to) {
      const state = stateOf(id);
      if (!Number.isInteger(from) || !Number.isInteger(to) || from < 0 || to < from || to > state.doc.length) return "";
      return state.sliceDoc(from, to);
    },
    // The words the page underlines now, in order, as drawn (for tests and checks).
    spellingMarks() {
      const view = hooks.views()[0];
      if (!view) return [];
      return [...view.contentDOM.querySelectorAll(".cm-qw-misspelled")].map((el) => el.textContent);
    },
    // Where a document position is drawn, in CSS pixels of the page.
    spellingCoords(id, pos) {
      const view = hooks.views()[0];
      if (!view || !Number.isInteger(pos)) return null;
      const box = view.coordsAtPos(pos);
      return box ? { x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 } : null;
    },
  };
}
