// The editor page: one CodeMirror view showing one of many buffers, driven by
// the application through the global object `qwed` and reporting back through
// the web channel object "qwedHost".
import { EditorState, EditorSelection, Compartment, Transaction } from "@codemirror/state";
import {
  EditorView,
  ViewPlugin,
  closeHoverTooltips,
  keymap,
  placeholder,
  lineNumbers,
  highlightActiveLineGutter,
  highlightSpecialChars,
  drawSelection,
  dropCursor,
  rectangularSelection,
  highlightActiveLine,
  highlightWhitespace,
} from "@codemirror/view";
import { history, historyKeymap, defaultKeymap, indentLess, indentMore, isolateHistory } from "@codemirror/commands";
import {
  indentOnInput,
  bracketMatching,
  foldGutter,
  foldKeymap,
  codeFolding,
  foldEffect,
  foldedRanges,
  indentUnit,
  ensureSyntaxTree,
  syntaxTree,
} from "@codemirror/language";
import { search, searchKeymap, highlightSelectionMatches, getSearchQuery, setSearchQuery, SearchQuery } from "@codemirror/search";
import { forEachDiagnostic, lintGutter, setDiagnostics } from "@codemirror/lint";

import { languageSupport, isLanguage } from "./languages.js";
import { appearanceExtension, backgroundFor, fontTheme } from "./theme.js";
import { lineEnds, tabGuides, fileLinks, fileUrlAt } from "./decorations.js";
import { commands, foldReset } from "./commands.js";
import { chromeVariables, createSearchPanel, panelTheme, phrases, replaceAllKeepsTheCaret } from "./panels.js";
import { spelling, spellingApi } from "./spelling.js";
import { post, connectHost, callTimes } from "./host.js";
import { textOf, isText, stringOf, DocumentText } from "./text.js";
import { setJournalPoster, startJournal, noteChanges, journalMark, journalClean, dropJournal, whenJournalled } from "./journal.js";

// When the bundle's modules had run, the view was made and the channel was
// up (times of the page's clock since the epoch), for the launch timings.
const startup = { modules: performance.timeOrigin + performance.now(), view: 0, connected: 0 };

// ---------------------------------------------------------------- settings

const settings = {
  lineNumbers: true,
  wrap: false,
  invisibles: false,
  tabStops: false,
  indentWithSpaces: true,
  fontSize: 13,
  fontName: "",
  tabWidth: 4,
};
let dark = window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)").matches : false;

const settingsSlot = new Compartment();
const appearanceSlot = new Compartment();
const languageSlot = new Compartment();
const readOnlySlot = new Compartment();

function insertIndent(view) {
  const state = view.state;
  if (state.readOnly) return false;
  if (state.selection.ranges.some((r) => !r.empty)) return indentMore(view);
  const unit = state.facet(indentUnit);
  // Ranges come in order: the column count goes on from the previous cursor
  // on the same line, so many cursors on a long line read it once.
  let line = null;
  let counted = 0;
  let col = 0;
  view.dispatch(
    state.changeByRange((range) => {
      let text = "\t";
      if (unit !== "\t") {
        if (!line || range.head > line.to || range.head < line.from + counted) {
          line = state.doc.lineAt(range.head);
          counted = 0;
          col = 0;
        }
        for (; counted < range.head - line.from; counted++)
          col = line.text.charCodeAt(counted) === 9 ? col + state.tabSize - (col % state.tabSize) : col + 1;
        text = " ".repeat(state.tabSize - (col % state.tabSize));
      }
      return { changes: { from: range.head, insert: text }, range: EditorSelection.cursor(range.head + text.length) };
    }),
    { scrollIntoView: true, userEvent: "input" },
  );
  return true;
}

function settingsExtension() {
  const ext = [
    EditorState.tabSize.of(settings.tabWidth),
    indentUnit.of(settings.indentWithSpaces ? " ".repeat(settings.tabWidth) : "\t"),
    fontTheme(settings.fontSize, settings.fontName),
    EditorView.theme({ ".cm-content": { tabSize: String(settings.tabWidth) } }),
    keymap.of([
      { key: "Tab", run: insertIndent },
      { key: "Shift-Tab", run: indentLess },
    ]),
  ];
  if (settings.lineNumbers) ext.push(lineNumbers(), highlightActiveLineGutter());
  ext.push(foldGutter(), lintGutter());
  if (settings.wrap) ext.push(EditorView.lineWrapping);
  if (settings.invisibles) ext.push(highlightWhitespace(), lineEnds);
  if (settings.tabStops) ext.push(tabGuides(settings.tabWidth));
  return ext;
}

// ---------------------------------------------------------------- buffers

const buffers = new Map();
let current = null; // the buffer shown
let view = null;

function bufferFor(id) {
  const buffer = buffers.get(id);
  if (!buffer) throw new Error(`no document ${id}`);
  return buffer;
}

function stateFor(buffer) {
  return buffer === current ? view.state : buffer.state;
}

// A number for each text a buffer has held: documents never change in place,
// so an equal stamp means the very same text.
const stamps = new WeakMap();
let nextStamp = 1;
function stampOf(doc) {
  let stamp = stamps.get(doc);
  if (stamp === undefined) {
    stamp = nextStamp++;
    stamps.set(doc, stamp);
  }
  return stamp;
}

function isDirty(buffer) {
  // No saved text known (see forgetSaved): changed until the next save or reload.
  return buffer.saved === null || !stateFor(buffer).doc.eq(buffer.saved);
}

// Every change is reported, so that the application knows the session needs
// saving. A change that flips the state goes out at once, in order with the
// cursor reports; one that leaves it as it was goes out a little later,
// together with all the others made meanwhile.
const dirtyDelay = 100;
const dirtyLater = new Set();
let dirtyTimer = null;

function reportDirty(buffer, always) {
  if (buffer.muted) return;
  const dirty = isDirty(buffer);
  if (always || dirty !== buffer.dirty) {
    buffer.dirty = dirty;
    dirtyLater.delete(buffer);
    post({ type: "dirty", id: buffer.id, dirty });
    // The journal's edits up to here are in the file now (or, untitled, gone).
    if (!dirty) journalClean(buffer);
    return;
  }
  dirtyLater.add(buffer);
  if (dirtyTimer === null) dirtyTimer = setTimeout(reportDirtyLater, dirtyDelay);
}

function reportDirtyLater() {
  dirtyTimer = null;
  for (const buffer of dirtyLater) {
    // A buffer closed (or opened again under its id) meanwhile has nothing to say.
    if (buffers.get(buffer.id) === buffer) post({ type: "dirty", id: buffer.id, dirty: buffer.dirty });
  }
  dirtyLater.clear();
}

function reportCursor() {
  if (!current) return;
  const state = view.state;
  const main = state.selection.main;
  const line = state.doc.lineAt(main.head);
  let selected = 0;
  for (const r of state.selection.ranges) selected += r.to - r.from;
  post({
    type: "cursor",
    id: current.id,
    line: line.number,
    column: main.head - line.from + 1,
    selected,
    ranges: state.selection.ranges.length,
    lines: state.doc.lines,
  });
}

// Applies a transaction to a buffer whether or not it is the one shown.
function apply(buffer, update) {
  if (buffer === current) {
    view.dispatch(update);
    return;
  }
  const tr = buffer.state.update(update);
  buffer.state = tr.state;
  if (tr.docChanged) {
    noteChanges(buffer, tr.changes, tr.startState.doc);
    // Keep the remembered scroll position on the same text.
    if (buffer.scroll) buffer.scroll = buffer.scroll.map(tr.changes);
    if (buffer.reveal) buffer.reveal.pos = tr.changes.mapPos(buffer.reveal.pos);
    buffer.top = tr.changes.mapPos(buffer.top || 0);
    reportDirty(buffer, false);
  }
}

// The change that turns the buffer's text into `text`, touching only the part
// that differs, so selections, folds and scrolling around it stay put.
function replaceAll(doc, text) {
  const old = doc.toString();
  const max = Math.min(old.length, text.length);
  let start = 0;
  while (start < max && old.charCodeAt(start) === text.charCodeAt(start)) start++;
  let end = 0;
  while (end < max - start && old.charCodeAt(old.length - 1 - end) === text.charCodeAt(text.length - 1 - end)) end++;
  return { from: start, to: old.length - end, insert: textOf(text.slice(start, text.length - end)) };
}

function baseExtensions() {
  return [
    highlightSpecialChars(),
    history(),
    drawSelection(),
    dropCursor(),
    EditorState.allowMultipleSelections.of(true),
    indentOnInput(),
    bracketMatching(),
    codeFolding(),
    // Shift+Alt: many desktops move windows with Alt+drag.
    rectangularSelection({ eventFilter: (event) => event.altKey && event.shiftKey && !event.ctrlKey && !event.metaKey }),
    blockCursor,
    highlightActiveLine(),
    highlightSelectionMatches(),
    search({ top: false, createPanel: createSearchPanel }),
    phrases,
    panelTheme,
    replaceAllKeepsTheCaret,
    fileLinks,
    spelling(),
    keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, ...foldKeymap]),
    EditorView.updateListener.of(onUpdate),
    EditorView.domEventHandlers({ mousedown: onMouseDown }),
  ];
}

// Where the last large calls spent their time, step by step (milliseconds
// since the call came in), for the benchmarks: window.qwedTimings.open and
// .replaceRanges; `receiving` tells how the texts came.
const timings = { startup };
Object.defineProperty(window, "qwedTimings", { value: timings });

function timeSteps(fnName) {
  const clock = callTimes(fnName);
  const steps = { called: performance.timeOrigin + clock.called, arguments: clock.arguments - clock.called, receiving: clock.receiving };
  timings[fnName] = steps;
  return (step) => {
    steps[step] = performance.now() - clock.called;
  };
}

function createState(buffer, text, step = () => {}) {
  const doc = textOf(text);
  step("document");
  return EditorState.create({
    doc,
    extensions: [
      baseExtensions(),
      settingsSlot.of(settingsExtension()),
      appearanceSlot.of(appearanceExtension(dark)),
      languageSlot.of(languageSupport(buffer.language)),
      readOnlySlot.of(EditorState.readOnly.of(buffer.readOnly)),
      foldReset.of([]),
    ],
  });
}

function onUpdate(update) {
  if (!current || update.view !== view) return;
  if (update.docChanged) {
    noteChanges(current, update.changes, update.startState.doc);
    reportDirty(current, false);
  }
  if (update.docChanged || update.selectionSet) reportCursor();
  scheduleInset();
}

// ---------------------------------------------------------------- text inset

let lastInset = null;

function scheduleInset() {
  if (!view) return;
  view.requestMeasure({
    key: "qw-inset",
    read: (v) => {
      const line = v.contentDOM.querySelector(".cm-line");
      const pad = line ? parseFloat(getComputedStyle(line).paddingLeft) || 0 : 0;
      return v.contentDOM.getBoundingClientRect().left + pad;
    },
    write: (x) => {
      if (x !== lastInset) {
        lastInset = x;
        post({ type: "textInset", x });
      }
    },
  });
}

// The crosshair while Shift and Alt are held: a drag then selects a block.
const blockCursor = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.view = view;
      this.track = (event) => view.dom.classList.toggle("cm-qw-blockDrag", event.shiftKey && event.altKey && !event.ctrlKey && !event.metaKey);
      this.clear = () => view.dom.classList.remove("cm-qw-blockDrag");
      window.addEventListener("keydown", this.track, true);
      window.addEventListener("keyup", this.track, true);
      window.addEventListener("blur", this.clear);
    }
    destroy() {
      window.removeEventListener("keydown", this.track, true);
      window.removeEventListener("keyup", this.track, true);
      window.removeEventListener("blur", this.clear);
      this.clear();
    }
  },
  { provide: () => EditorView.theme({ "&.cm-qw-blockDrag .cm-content": { cursor: "crosshair" } }) },
);

// ---------------------------------------------------------------- links

function onMouseDown(event, v) {
  if (event.button !== 0 || !(event.ctrlKey || event.metaKey)) return false;
  const pos = v.posAtCoords({ x: event.clientX, y: event.clientY });
  if (pos == null) return false;
  const url = fileUrlAt(v.state, pos);
  if (!url) return false;
  event.preventDefault();
  // The application decides what a file link does; the page itself stays.
  window.location.href = url;
  return true;
}

function trackModifier(event) {
  if (view) view.dom.classList.toggle("cm-qw-ctrl", event.ctrlKey || event.metaKey);
}

// ---------------------------------------------------------------- helpers

function clamp(n, lo, hi) {
  return Math.min(hi, Math.max(lo, n));
}

function requireInt(value, what) {
  if (typeof value !== "number" || !Number.isInteger(value)) throw new Error(`${what} must be an integer`);
  return value;
}

// Finding a short text near a place in a long document, reading it a
// window at a time that doubles as it moves away from the place, so that
// what lies near costs little and nothing is copied whole.
const firstSpan = 1 << 16;

// The first place at or after `at` where `needle` starts, or -1.
function firstStartFrom(doc, needle, at) {
  for (let from = at, span = firstSpan; from <= doc.length - needle.length; from += span, span *= 2) {
    // Holds every start from `from` to just before from + span.
    const end = Math.min(doc.length, from + span + needle.length - 1);
    const found = doc.sliceString(from, end).indexOf(needle);
    if (found >= 0) return from + found;
  }
  return -1;
}

// The last place at or before `at` where `needle` starts, or -1.
function lastStartUpTo(doc, needle, at) {
  for (let to = Math.min(at, doc.length - needle.length), span = firstSpan; to >= 0; to -= span, span *= 2) {
    // Holds every start from to - span + 1 up to `to`.
    const from = Math.max(0, to - span + 1);
    const found = doc.sliceString(from, to + needle.length).lastIndexOf(needle);
    if (found >= 0) return from + found;
  }
  return -1;
}

// CodeMirror moves the view to a requested place only when it next measures the view, which a
// page not on screen does seldom; until then the view's geometry still shows the old place, so
// a restored top line asked for in between would come back as the old one and a switch to
// another document would remember the old place. `viewState.scrollTarget` is that request
// (internal to CodeMirror: the package version is pinned).
const scrollEffect = EditorView.scrollIntoView(0).type;

function pendingScroll() {
  return (view && view.viewState && view.viewState.scrollTarget) || null;
}

function saveView() {
  if (current && view) {
    const pending = pendingScroll();
    current.state = view.state;
    current.top = topPosition(current);
    current.scroll = pending ? scrollEffect.of(pending) : view.scrollSnapshot();
  }
}

function topPosition(buffer) {
  const pending = buffer === current ? pendingScroll() : null;
  if (pending && pending.y === "start") {
    const doc = view.state.doc;
    const line = doc.lineAt(clamp(pending.range.head, 0, doc.length));
    // A remembered place whose top line starts above the edge shows the line after it first.
    const block = view.lineBlockAt(line.from);
    return pending.isSnapshot && pending.yMargin < -1 && block.to < doc.length ? doc.lineAt(block.to + 1).from : line.from;
  }
  if (buffer === current && view) {
    // The first line whose top is in view.
    const edge = view.scrollDOM.getBoundingClientRect().top - view.documentTop;
    const block = view.lineBlockAtHeight(Math.max(0, edge + 1));
    return block.top < edge - 1 && block.to < view.state.doc.length ? view.state.doc.lineAt(block.to + 1).from : block.from;
  }
  return buffer.top || 0;
}

function reveal(buffer, pos) {
  if (buffer === current) view.dispatch({ effects: EditorView.scrollIntoView(pos, { y: "center" }) });
  else buffer.reveal = { pos, y: "center" };
}

function issuesToDiagnostics(doc, list) {
  const out = [];
  for (const item of list) {
    if (!item || typeof item !== "object") continue;
    const lineNo = typeof item.line === "number" ? clamp(Math.floor(item.line), 1, doc.lines) : 1;
    const line = doc.line(lineNo);
    const col = typeof item.column === "number" ? clamp(Math.floor(item.column), 1, line.length + 1) : 1;
    const from = line.from + col - 1;
    let to = from;
    // A bounded piece: many issues on one long line must not each read all of it.
    const rest = line.text.slice(col - 1, col - 1 + 256);
    const word = /^[\w$]+|^\S/.exec(rest);
    if (word) to = from + word[0].length;
    out.push({
      from,
      to,
      severity: item.severity === "error" ? "error" : "warning",
      message: typeof item.message === "string" ? item.message : "",
    });
  }
  return out;
}

function treeErrors(state, limit) {
  const tree = ensureSyntaxTree(state, state.doc.length, 5000) || syntaxTree(state);
  const out = [];
  let lastPos = -1;
  tree.iterate({
    enter: (node) => {
      if (out.length >= limit) return false;
      if (!node.type.isError) return;
      if (node.from === lastPos) return false;
      lastPos = node.from;
      const line = state.doc.lineAt(node.from);
      let message;
      if (node.to > node.from) {
        let text = state.sliceDoc(node.from, Math.min(node.to, node.from + 24));
        text = text.split("\n")[0];
        message = `Unexpected “${text}”`;
      } else if (node.from >= state.doc.length) message = "Unexpected end of text";
      else message = "Syntax error";
      out.push({ line: line.number, column: node.from - line.from + 1, message });
      return false;
    },
  });
  return out;
}

// ---------------------------------------------------------------- panel fields

const fieldCommands = { undo: "undo", redo: "redo", selectAll: "selectAll" };

// The text field of one of the editor's panels that has the focus, if any.
function panelField() {
  const active = document.activeElement;
  if (!view || !active || active.tagName !== "INPUT" || active.type === "checkbox") return null;
  return view.dom.contains(active) && !view.contentDOM.contains(active) ? active : null;
}

// ---------------------------------------------------------------- the API

// ---------------------------------------------------------------- documents on their way

// Documents whose "open" came in while their text is still on its way: a
// switch to one of them shows it empty, "Loading…", at once, not the
// previous document's text under the new document's title until the text
// is all here.
const arriving = new Set();

function callArrived(name, args) {
  const id = args ? args.a0 : undefined;
  if (!Number.isInteger(id)) return;
  if (name === "open") arriving.add(id);
  else if (name === "show" && arriving.has(id) && view) showArriving();
}

function showArriving() {
  saveView();
  current = null;
  view.setState(
    EditorState.create({
      doc: "",
      extensions: [
        appearanceSlot.of(appearanceExtension(dark)),
        EditorState.readOnly.of(true),
        EditorView.editable.of(false),
        placeholder("Loading…"),
      ],
    }),
  );
}

const qwed = {
  open(id, text, language, readOnly, untitled) {
    requireInt(id, "id");
    arriving.delete(id);
    if (!isText(text)) text = "";
    const buffer = {
      id,
      language: isLanguage(language) ? language : "text",
      readOnly: readOnly === true,
      untitled: untitled === true,
      state: null,
      saved: null,
      snapshot: null,
      dirty: false,
      scroll: null,
      reveal: null,
      top: 0,
    };
    const step = timeSteps("open");
    buffer.state = createState(buffer, text, step);
    step("state");
    // An untitled document has nothing on disk: only an empty one is clean.
    buffer.saved = buffer.untitled ? EditorState.create({ doc: "" }).doc : buffer.state.doc;
    if (buffers.has(id)) qwed.close(id);
    startJournal(buffer);
    buffers.set(id, buffer);
    buffer.dirty = isDirty(buffer);
    if (buffer.dirty) post({ type: "dirty", id, dirty: true });
  },

  show(id) {
    const buffer = bufferFor(id);
    if (buffer === current) return;
    saveView();
    current = buffer;
    const started = performance.now();
    view.setState(buffer.state);
    timings.show = performance.now() - started;
    if (buffer.reveal) {
      view.dispatch({ effects: EditorView.scrollIntoView(buffer.reveal.pos, { y: buffer.reveal.y, yMargin: buffer.reveal.y === "start" ? 0 : 5 }) });
      buffer.reveal = null;
    } else if (buffer.scroll) {
      view.dispatch({ effects: buffer.scroll });
    }
    buffer.scroll = null;
    reportCursor();
    scheduleInset();
  },

  close(id) {
    const buffer = buffers.get(id);
    if (!buffer) return;
    buffers.delete(id);
    dropJournal(buffer);
    if (buffer === current) {
      current = null;
      view.setState(EditorState.create({ doc: "", extensions: [appearanceSlot.of(appearanceExtension(dark)), EditorState.readOnly.of(true), EditorView.editable.of(false)] }));
    }
  },

  reload(id, text) {
    const buffer = bufferFor(id);
    if (!isText(text)) throw new Error("text must be a string");
    const state = stateFor(buffer);
    // One report, clean, once the new text is the saved one.
    buffer.muted = true;
    try {
      apply(buffer, {
        changes: replaceAll(state.doc, stringOf(text)),
        annotations: [isolateHistory.of("full"), Transaction.userEvent.of("input.reload")],
      });
    } finally {
      buffer.muted = false;
    }
    buffer.saved = stateFor(buffer).doc;
    buffer.snapshot = null;
    reportDirty(buffer, true);
  },

  setLanguage(id, language) {
    const buffer = bufferFor(id);
    buffer.language = isLanguage(language) ? language : "text";
    apply(buffer, { effects: languageSlot.reconfigure(languageSupport(buffer.language)) });
  },

  setReadOnly(id, readOnly) {
    const buffer = bufferFor(id);
    buffer.readOnly = readOnly === true;
    apply(buffer, { effects: readOnlySlot.reconfigure(EditorState.readOnly.of(buffer.readOnly)) });
  },

  setSettings(values) {
    if (!values || typeof values !== "object") throw new Error("settings must be a dictionary");
    for (const key of ["lineNumbers", "wrap", "invisibles", "tabStops", "indentWithSpaces"])
      if (typeof values[key] === "boolean") settings[key] = values[key];
    if (typeof values.fontSize === "number" && values.fontSize > 0 && values.fontSize < 1000) settings.fontSize = values.fontSize;
    if (typeof values.fontName === "string") settings.fontName = values.fontName;
    if (Number.isInteger(values.tabWidth) && values.tabWidth >= 1 && values.tabWidth <= 32) settings.tabWidth = values.tabWidth;
    const effects = settingsSlot.reconfigure(settingsExtension());
    for (const buffer of buffers.values()) apply(buffer, { effects });
    scheduleInset();
  },

  // `chrome` (optional): the application's font and palette for the panels,
  // {font, fontSize (px), window, windowText, base, text, button, buttonText,
  // highlight, mid (#rrggbb)}.
  setAppearance(isDark, chrome) {
    dark = isDark === true;
    document.documentElement.style.setProperty("--qw-background", backgroundFor(dark));
    for (const [name, value] of Object.entries(chromeVariables(chrome))) document.documentElement.style.setProperty(name, value);
    document.documentElement.style.colorScheme = dark ? "dark" : "light";
    const effects = appearanceSlot.reconfigure(appearanceExtension(dark));
    for (const buffer of buffers.values()) apply(buffer, { effects });
    if (!current) view.dispatch({ effects });
  },

  focus() {
    view.focus();
  },

  command(name) {
    if (typeof name !== "string" || !Object.prototype.hasOwnProperty.call(commands, name))
      throw new Error(`unknown command ${name}`);
    // The menu's Undo, Redo and Select All (and their keys) act on a field of
    // the find or go-to-line panel while one has the focus, as they would in
    // any other field of the window.
    const field = panelField();
    if (field && fieldCommands[name]) {
      if (name === "selectAll") field.select();
      else document.execCommand(fieldCommands[name]);
      return true;
    }
    if (!current) return false;
    return commands[name](view) === true;
  },

  goToLine(id, line) {
    const buffer = bufferFor(id);
    requireInt(line, "line");
    const doc = stateFor(buffer).doc;
    const target = doc.line(clamp(line, 1, doc.lines));
    apply(buffer, { selection: EditorSelection.cursor(target.from), userEvent: "select" });
    reveal(buffer, target.from);
  },

  select(id, start, end) {
    const buffer = bufferFor(id);
    requireInt(start, "start");
    requireInt(end, "end");
    const length = stateFor(buffer).doc.length;
    const from = clamp(start, 0, length);
    const to = clamp(end, 0, length);
    apply(buffer, { selection: EditorSelection.single(from, to), userEvent: "select" });
    reveal(buffer, from);
  },

  markSaved(id) {
    const buffer = bufferFor(id);
    // Only the text a snapshot handed out can be on disk now. Without one (the
    // buffer was reloaded, forgot its saved text or was rebuilt while the file
    // was being written) nothing here is known to be saved.
    if (buffer.snapshot) {
      buffer.saved = buffer.snapshot;
      // Edits made while the file was written start from the text now in it.
      if (isDirty(buffer)) journalClean(buffer, buffer.snapshotMark, buffer.snapshot);
    }
    buffer.snapshot = null;
    buffer.snapshotMark = null;
    reportDirty(buffer, true);
  },

  // The file no longer holds any version of this text the buffer knows of (it
  // changed on disk and the user kept their text, or the buffer was rebuilt
  // without its latest edits): the text stays unsaved, even if edits bring
  // it back to what it was, until it is saved or reloaded.
  forgetSaved(id) {
    const buffer = bufferFor(id);
    buffer.saved = null;
    buffer.snapshot = null;
    reportDirty(buffer, true);
  },

  restoreState(id, saved) {
    const buffer = bufferFor(id);
    if (!saved || typeof saved !== "object") throw new Error("state must be a dictionary");
    if (isText(saved.text)) {
      const doc = stateFor(buffer).doc;
      apply(buffer, { changes: replaceAll(doc, stringOf(saved.text)), annotations: isolateHistory.of("full") });
    }
    const state = stateFor(buffer);
    const length = state.doc.length;
    const pair = (v) => Array.isArray(v) && v.length === 2 && v.every((n) => Number.isInteger(n));
    if (Array.isArray(saved.ranges)) {
      const ranges = saved.ranges.filter(pair).map(([a, h]) => EditorSelection.range(clamp(a, 0, length), clamp(h, 0, length)));
      if (ranges.length) {
        const main = Number.isInteger(saved.main) ? clamp(saved.main, 0, ranges.length - 1) : 0;
        apply(buffer, { selection: EditorSelection.create(ranges, main) });
      }
    }
    if (Array.isArray(saved.folds)) {
      const effects = [];
      for (const fold of saved.folds.filter(pair)) {
        const from = clamp(fold[0], 0, length);
        const to = clamp(fold[1], 0, length);
        if (to > from) effects.push(foldEffect.of({ from, to }));
      }
      if (effects.length) apply(buffer, { effects });
    }
    if (Number.isInteger(saved.top)) {
      const top = clamp(saved.top, 0, length);
      if (buffer === current) view.dispatch({ effects: EditorView.scrollIntoView(top, { y: "start", yMargin: 0 }) });
      else {
        buffer.reveal = { pos: top, y: "start" };
        buffer.top = state.doc.lineAt(top).from;
      }
    }
  },

  setIssues(id, list) {
    const buffer = bufferFor(id);
    if (!Array.isArray(list)) list = [];
    const state = stateFor(buffer);
    apply(buffer, setDiagnostics(state, issuesToDiagnostics(state.doc, list)));
  },

  // The marks as they now stand, moved along with the edits since they were set.
  issues(id) {
    const state = stateFor(bufferFor(id));
    const out = [];
    forEachDiagnostic(state, (d, from) => {
      const line = state.doc.lineAt(from);
      out.push({ line: line.number, column: from - line.from + 1, severity: d.severity, message: d.message });
    });
    return out;
  },

  replaceRanges(id, list, whole) {
    const buffer = bufferFor(id);
    if (!Array.isArray(list)) throw new Error("ranges must be a list");
    const state = stateFor(buffer);
    const length = state.doc.length;
    const changes = list.map((item) => {
      if (!item || typeof item !== "object" || !Number.isInteger(item.from) || !Number.isInteger(item.to) || !isText(item.text))
        throw new Error("each range needs integer from and to and a text");
      // Ranges taken from targetRanges are only valid on the very text they
      // were taken from; an edit in between would put the result in the wrong place.
      if (item.stamp !== undefined && item.stamp !== stampOf(state.doc)) throw new Error("the text changed since its ranges were taken");
      if (item.from < 0 || item.to < item.from || item.to > length) throw new Error(`range ${item.from}-${item.to} is outside the text`);
      return { from: item.from, to: item.to, insert: textOf(item.text) };
    });
    const step = timeSteps("replaceRanges");
    step("documents");
    changes.sort((a, b) => a.from - b.from);
    for (let i = 1; i < changes.length; i++) if (changes[i].from < changes[i - 1].to) throw new Error("ranges overlap");
    if (!changes.length) return true;
    const changeSet = state.changes(changes);
    step("changes");
    const update = { changes: changeSet, annotations: [isolateHistory.of("full"), Transaction.userEvent.of("input.replace")] };
    if (whole !== true) {
      // Select what was put in, so the user sees what the command changed.
      let shift = 0;
      const ranges = changes.map((c) => {
        const from = c.from + shift;
        shift += c.insert.length - (c.to - c.from);
        return EditorSelection.range(from, from + c.insert.length);
      });
      update.selection = EditorSelection.create(ranges);
    }
    apply(buffer, update);
    step("applied");
    return true;
  },

  text(id) {
    return new DocumentText(stateFor(bufferFor(id)).doc);
  },

  snapshot(id) {
    const buffer = bufferFor(id);
    const doc = stateFor(buffer).doc;
    buffer.snapshot = doc;
    buffer.snapshotMark = journalMark(buffer);
    return new DocumentText(doc);
  },

  // `stored`: the journal mark of the text the session last stored for this
  // buffer; a dirty text still at that mark is "unchanged" and not sent again.
  sessionState(id, stored) {
    const buffer = bufferFor(id);
    const journal = journalMark(buffer);
    const state = stateFor(buffer);
    const folds = [];
    foldedRanges(state).between(0, state.doc.length, (from, to) => {
      folds.push([from, to]);
    });
    const result = {
      ranges: state.selection.ranges.map((r) => [r.anchor, r.head]),
      main: state.selection.mainIndex,
      top: topPosition(buffer),
      folds,
      journal,
    };
    if (isDirty(buffer)) {
      if (stored && journal && stored.stream === journal.stream && stored.seq === journal.seq) result.unchanged = true;
      else result.text = new DocumentText(state.doc);
    }
    return result;
  },

  // Resolves once every edit made so far went out to the journal.
  whenJournalled() {
    return whenJournalled();
  },

  syntaxErrors(id, limit) {
    const buffer = bufferFor(id);
    const max = Number.isInteger(limit) && limit >= 0 ? limit : 200;
    return treeErrors(stateFor(buffer), max);
  },

  currentSearch(id) {
    const query = getSearchQuery(stateFor(bufferFor(id)));
    return { search: query.search, caseSensitive: query.caseSensitive, wholeWord: query.wholeWord, grep: query.regexp };
  },

  // The counterpart of currentSearch: keys left out keep their value.
  setSearch(id, settings) {
    const buffer = bufferFor(id);
    if (!settings || typeof settings !== "object") throw new Error("search settings must be a dictionary");
    const current = getSearchQuery(stateFor(buffer));
    const pick = (key, value, type) => (typeof settings[key] === type ? settings[key] : value);
    const query = new SearchQuery({
      search: pick("search", current.search, "string"),
      caseSensitive: pick("caseSensitive", current.caseSensitive, "boolean"),
      wholeWord: pick("wholeWord", current.wholeWord, "boolean"),
      regexp: pick("grep", current.regexp, "boolean"),
      replace: current.replace,
    });
    apply(buffer, { effects: setSearchQuery.of(query) });
  },

  // A slice of the text from `from` to the end of the line that holds
  // from + size (its line break included), with the text's length and stamp:
  // a long text can be read a piece at a time.
  textChunk(id, from, size) {
    const doc = stateFor(bufferFor(id)).doc;
    requireInt(from, "from");
    requireInt(size, "size");
    const start = clamp(from, 0, doc.length);
    let end = clamp(start + Math.max(size, 1), 0, doc.length);
    if (end < doc.length) end = Math.min(doc.lineAt(end).to + 1, doc.length);
    return { text: doc.sliceString(start, end), to: end, length: doc.length, stamp: stampOf(doc) };
  },

  // What opening a search result needs to know of the text, instead of the
  // whole of it: where `excerpt` starts nearest to `at` (kept within the
  // text): the last place at or before it and the first at or after it, -1
  // for none; and, when neither exists, the line numbered `line` (the last
  // one when there are fewer), its start and its text.
  around(id, excerpt, at, line) {
    const doc = stateFor(bufferFor(id)).doc;
    if (typeof excerpt !== "string") throw new Error("excerpt must be a string");
    requireInt(at, "at");
    requireInt(line, "line");
    const start = clamp(at, 0, doc.length);
    const result = { length: doc.length, before: -1, after: -1 };
    if (excerpt) {
      result.before = lastStartUpTo(doc, excerpt, start);
      result.after = firstStartFrom(doc, excerpt, start);
    }
    if (result.before < 0 && result.after < 0) {
      const found = doc.line(clamp(line, 1, doc.lines));
      result.lineFrom = found.from;
      result.lineText = found.text;
    }
    return result;
  },

  // The whole text with the stamp replaceRanges checks, so a change made from
  // it is refused once the user edited the text in between.
  stampedText(id) {
    const doc = stateFor(bufferFor(id)).doc;
    return { text: new DocumentText(doc), stamp: stampOf(doc) };
  },

  // With `stamped`, every range carries the stamp of the text it was taken
  // from, and replaceRanges refuses it once that text has changed.
  targetRanges(id, lines, stamped) {
    const state = stateFor(bufferFor(id));
    const doc = state.doc;
    let pieces = state.selection.ranges.filter((r) => !r.empty).map((r) => ({ from: r.from, to: r.to }));
    const stamp = stamped === true ? stampOf(doc) : undefined;
    if (!pieces.length) return { ranges: [{ from: 0, to: doc.length, text: new DocumentText(doc), stamp }], whole: true };
    if (lines === true) {
      pieces = pieces.map(({ from, to }) => {
        const first = doc.lineAt(from);
        // A selection ending at the very start of a line does not take that line.
        let last = doc.lineAt(to);
        if (to === last.from && to > from) last = doc.lineAt(to - 1);
        // A whole line is taken with its line feed: without it, a command
        // that removes lines (blank ones, say) leaves the last one behind,
        // and the transforms keep a final line feed as they find it.
        return { from: first.from, to: last.number < doc.lines ? last.to + 1 : last.to };
      });
    }
    pieces.sort((a, b) => a.from - b.from);
    const merged = [];
    for (const piece of pieces) {
      const prev = merged[merged.length - 1];
      if (prev && piece.from <= prev.to) prev.to = Math.max(prev.to, piece.to);
      else merged.push({ ...piece });
    }
    return { ranges: merged.map((p) => ({ from: p.from, to: p.to, text: new DocumentText(doc, p.from, p.to), stamp })), whole: false };
  },
};

Object.assign(
  qwed,
  spellingApi({
    post,
    language: () => (current ? current.language : "text"),
    views: () => (view && current ? [view] : []),
    bufferFor,
    stateFor,
    languageOfBuffer: (buffer) => buffer.language,
  }),
);

// ---------------------------------------------------------------- start

function start() {
  setJournalPoster(post);
  view = new EditorView({
    parent: document.getElementById("editor"),
    state: EditorState.create({ doc: "", extensions: [appearanceSlot.of(appearanceExtension(dark)), EditorView.editable.of(false)] }),
  });
  startup.view = performance.timeOrigin + performance.now();
  window.qwedView = () => view;
  window.addEventListener("keydown", trackModifier, true);
  window.addEventListener("keyup", trackModifier, true);
  window.addEventListener("resize", scheduleInset);
  // The pointer left the page (for the status bar, the document list, another
  // window): no issue tooltip stays behind. The gutter's tooltips go when
  // the pointer moves away from their mark, which it now can no longer be
  // seen doing; the text's own tooltips close with the effect.
  document.documentElement.addEventListener("mouseleave", () => {
    window.dispatchEvent(new MouseEvent("mousemove", { clientX: -1e5, clientY: -1e5 }));
    if (view) view.dispatch({ effects: closeHoverTooltips });
  });
  // Long texts for these arrive split into lines.
  const connected = () => {
    startup.connected = performance.timeOrigin + performance.now();
    scheduleInset();
  };
  connectHost("qwed", qwed, "qwedHost", connected, {
    lines: ["open", "reload", "restoreState", "replaceRanges"],
    arrived: callArrived,
  });
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
