// The diff page: two texts side by side in a read-only merge view, driven by
// the application through the global object `qwedDiff` and reporting back
// through the web channel object "qwedDiff".
//
// The stretches of changed lines are found in a worker (linediff.js), so a
// long comparison never holds up the page; the merge view then takes them as
// they are instead of comparing the texts itself, and which characters
// changed inside a stretch is worked out only when the view draws it.
import { EditorState, Compartment, StateEffect, StateField, RangeSetBuilder, Text } from "@codemirror/state";
import { EditorView, ViewPlugin, Decoration, lineNumbers, highlightSpecialChars, drawSelection, keymap } from "@codemirror/view";
import { defaultKeymap } from "@codemirror/commands";
import { MergeView, Change, Chunk, presentableDiff, uncollapseUnchanged } from "@codemirror/merge";

import { languageSupport, isLanguage } from "./languages.js";
import { diffAppearanceExtension, backgroundFor, fontTheme } from "./theme.js";
import { connectHost, callTimes } from "./host.js";
import { compareTexts } from "./linediff.js";
import { linesOf } from "./text.js";
// The worker's own bundle, as text (see build.mjs).
import { workerSource } from "qwed:diff-worker";

// Stretches bigger than this (characters on both sides) are marked as changed
// as a whole rather than character by character.
const charLimit = 400000;
// How long the character comparison of one stretch may take.
const charTimeout = 50;
// The texts become the editor's documents a slice of about this many
// characters at a time, so the page answers input in between.
const sliceLength = 1 << 20;
const collapseConfig = { margin: 3, minSize: 4 };

let dark = window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)").matches : false;
const appearanceA = new Compartment();
const appearanceB = new Compartment();

let merge = null;
let generation = 0;
let shows = 0;
let given = null; // what the last show was handed
let chunks = [];
let currentChunk = -1;
let totals = { added: 0, removed: 0 };
let collapsing = true;
// Whether the current change was chosen by stepping to it (kept while it is
// in view) or follows the scrolling (the change nearest the top of the view).
let currentByStep = true;
// Bumped by every change of "Collapse unchanged lines": unfolding a long
// pair goes a part at a time, and a newer choice stops an older one.
let collapseRound = 0;
// How the last show went, in milliseconds from the start of showing: the
// texts fetched (before showing starts), the comparison (in the worker), the
// documents made, the view built; and the longest time the page could not
// answer input meanwhile (from the engine's long-task reports).
let timings = {};
let showStarted = 0;
let unfoldStarted = Infinity;

const $ = (id) => document.getElementById(id);

// ---------------------------------------------------------------- the diff

let worker = null;
let workerFailed = false;
let nextJob = 1;
const jobs = new Map();

function startWorker() {
  if (worker || workerFailed) return worker;
  try {
    const url = URL.createObjectURL(new Blob([workerSource], { type: "text/javascript" }));
    worker = new Worker(url);
    worker.onmessage = (event) => {
      const data = event.data || {};
      // An error answers every question the job has open.
      const kinds = data.error ? ["ends", "answer"] : [data.ends ? "ends" : "answer"];
      for (const kind of kinds) {
        const key = `${data.job} ${kind}`;
        const waiting = jobs.get(key);
        if (!waiting) continue;
        jobs.delete(key);
        if (data.error) waiting.reject(new Error(data.error));
        else waiting.resolve(kind === "ends" ? data.ends : data);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      workerFailed = true;
      worker = null;
      for (const waiting of jobs.values()) waiting.reject(new Error("the diff worker failed"));
      jobs.clear();
    };
  } catch (error) {
    workerFailed = true;
    worker = null;
  }
  return worker;
}

// A comparison in the worker: the page hands it each side's text (a string,
// or its UTF-8 bytes a piece at a time, moved over unless kept: the page must
// not use a moved piece afterwards), then asks where the texts' common start
// and end are and for the stretches of changed lines. Each answer is null
// when the worker cannot give it (the page then does the work itself).
function comparison() {
  const w = startWorker();
  if (!w) return null;
  const job = nextJob++;
  let failed = false;
  const send = (message, moved) => {
    if (failed) return;
    try {
      w.postMessage(message, moved);
    } catch (error) {
      failed = true;
    }
  };
  const ask = async (kind, message) => {
    const key = `${job} ${kind}`;
    const reply = new Promise((resolve, reject) => jobs.set(key, { resolve, reject }));
    reply.catch(() => {});
    send(message);
    if (failed) {
      jobs.delete(key);
      return null;
    }
    try {
      return await reply;
    } catch (error) {
      return null;
    }
  };
  return {
    give(side, value, keep) {
      if (typeof value === "string") send({ job, side, text: value });
      else if (!keep && value.byteOffset === 0 && value.byteLength === value.buffer.byteLength) send({ job, side, bytes: value }, [value.buffer]);
      else {
        const copy = value.slice();
        send({ job, side, bytes: copy }, [copy.buffer]);
      }
    },
    ends: () => ask("ends", { job, ends: true }),
    async answer() {
      const found = await ask("answer", { job, compare: true });
      if (found) timings.inWorker = true;
      return found;
    },
    drop() {
      jobs.delete(`${job} ends`);
      jobs.delete(`${job} answer`);
      send({ job, drop: true });
    },
  };
}

// A stretch of changed lines whose changed characters are found when the
// view first asks for them: it asks only for the stretches it draws.
class LazyChunk extends Chunk {
  constructor(docs, fromA, toA, fromB, toB) {
    super(null, fromA, toA, fromB, toB);
    Object.defineProperty(this, "docs", { value: docs });
  }
  get changes() {
    if (!this.found) this.found = changedCharacters(this.docs, this);
    return this.found;
  }
  set changes(value) {
    this.found = value;
  }
}

function changedCharacters(docs, chunk) {
  const lengthA = chunk.toA - chunk.fromA;
  const lengthB = chunk.toB - chunk.fromB;
  if (lengthA && lengthB && lengthA + lengthB <= charLimit) {
    const changes = presentableDiff(docs.a.sliceString(chunk.fromA, chunk.toA), docs.b.sliceString(chunk.fromB, chunk.toB), {
      scanLimit: 500,
      timeout: charTimeout,
    });
    if (changes.length) return changes;
  }
  return [new Change(0, lengthA, 0, lengthB)];
}

// Lets the page answer input; far quicker than a timer, which the engine
// stretches to 4 ms once timers nest.
const yielder = new MessageChannel();
const waiting = [];
yielder.port1.onmessage = () => waiting.shift()();
const pause = () =>
  new Promise((resolve) => {
    waiting.push(resolve);
    yielder.port2.postMessage(null);
  });

// A text (a string, or its UTF-8 bytes as a list of pieces) as the editor's
// document, made a slice at a time; line breaks become single LFs as the
// editor keeps them. Each slice is split into its lines where it lies (no
// slice is joined to the next: only a line cut by the slice's end is carried
// over), and each piece goes to `done` once the document has it.
async function documentOf(value, done) {
  const pieces = typeof value === "string" ? [value] : value instanceof Uint8Array ? [value] : value;
  const decoder = typeof value === "string" ? null : new TextDecoder("utf-8", { ignoreBOM: true });
  let doc = null;
  let carry = "";
  let afterCR = false;
  for (let p = 0; p < pieces.length; p++) {
    const source = pieces[p];
    for (let at = 0; ; ) {
      const end = Math.min(source.length, at + sliceLength);
      const last = p === pieces.length - 1 && end >= source.length;
      let slice = decoder ? decoder.decode(source.subarray(at, end), { stream: !last }) : source.slice(at, end);
      // The LF of a CR LF whose CR ended the slice before: that CR made the break.
      if (afterCR && slice.charCodeAt(0) === 10) slice = slice.slice(1);
      afterCR = slice.length > 0 && slice.charCodeAt(slice.length - 1) === 13;
      const lines = linesOf(slice);
      lines[0] = carry + lines[0];
      // The slice's last line may go on in the next one.
      carry = last ? "" : lines.pop();
      if (lines.length) {
        const part = Text.of(lines);
        doc = doc ? doc.append(lineBreak).append(part) : part;
      }
      at = end;
      if (at >= source.length) break;
      await pause();
    }
    if (done) done(source);
    if (p < pieces.length - 1) await pause();
  }
  return doc || Text.empty;
}
const lineBreak = Text.of(["", ""]);

// The new text's bytes from `from` to `to`, as views into its pieces.
function bytesBetween(pieces, from, to) {
  const out = [];
  for (let p = 0, at = 0; p < pieces.length && at < to; at += pieces[p++].length) {
    const start = Math.max(from - at, 0);
    const end = Math.min(to - at, pieces[p].length);
    if (end > start) out.push(pieces[p].subarray(start, end));
  }
  return out;
}

// The new text's document when it shares its start and end with the old
// one (`ends`, from the worker): those parts of the old document as they are
// (shared, not copied) around the lines between, made from the new text's
// bytes. Null when there is nothing to share or the worker's figures do not
// fit the old document: the page then makes the whole document.
async function sharedDocument(docA, pieces, ends) {
  if (!ends) return null;
  if (ends.same) return docA;
  const { prefix, prefixLines, prefixOffset, suffix, middleLength, middleLines } = ends;
  if (prefix === 0 && suffix === 0) return null;
  const middleEnd = prefixOffset + middleLength;
  const startsLine = (line, at) => line >= 1 && line <= docA.lines && docA.line(line).from === at;
  if (!startsLine(prefixLines + 1, prefixOffset)) return null;
  if (suffix > 0 ? !startsLine(prefixLines + middleLines + 1, middleEnd) : middleEnd !== docA.length) return null;
  const length = pieces.reduce((sum, piece) => sum + piece.length, 0);
  const middle = await documentOf(bytesBetween(pieces, prefix, length - suffix), null);
  const doc = docA.slice(0, prefixOffset).append(middle);
  return suffix > 0 ? doc.append(docA.slice(middleEnd)) : doc;
}

// ---------------------------------------------------------------- current change

// The current change's stretch of lines on each side, as [from, to); its
// lines are marked where the view draws them (a stretch can be a whole long
// text, and marking every line of it would cost a pass over all of them).
const setCurrent = StateEffect.define();
const currentField = StateField.define({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setCurrent)) return effect.value;
    return value && tr.docChanged ? [tr.changes.mapPos(value[0]), tr.changes.mapPos(value[1])] : value;
  },
});
const currentLine = Decoration.line({ class: "cm-qw-currentChunk" });

function currentLines(view) {
  const range = view.state.field(currentField);
  const builder = new RangeSetBuilder();
  if (range && range[1] > range[0]) {
    const doc = view.state.doc;
    const end = Math.min(range[1] - 1, doc.length);
    for (const visible of view.visibleRanges) {
      const from = Math.max(range[0], visible.from);
      const to = Math.min(end, visible.to);
      for (let pos = from; pos <= to; ) {
        const line = doc.lineAt(pos);
        builder.add(line.from, line.from, currentLine);
        pos = line.to + 1;
      }
    }
  }
  return builder.finish();
}

const currentMarks = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = currentLines(view);
    }
    update(update) {
      if (update.viewportChanged || update.docChanged || update.state.field(currentField) !== update.startState.field(currentField))
        this.decorations = currentLines(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

function markCurrent(index, scroll) {
  currentChunk = index;
  const chunk = chunks[currentChunk];
  merge.a.dispatch({ effects: setCurrent.of([chunk.fromA, chunk.toA]) });
  const at = Math.min(chunk.fromB, merge.b.state.doc.length);
  merge.b.dispatch({
    effects: scroll ? [setCurrent.of([chunk.fromB, chunk.toB]), EditorView.scrollIntoView(at, { y: "center" })] : setCurrent.of([chunk.fromB, chunk.toB]),
    selection: scroll ? { anchor: at } : undefined,
  });
  updateBar();
}

function reveal(index) {
  if (!merge || !chunks.length) return;
  currentByStep = true;
  markCurrent(Math.max(0, Math.min(chunks.length - 1, index)), true);
}

// ---------------------------------------------------------------- following the scrolling

// Where change `index` is drawn, as [top, bottom] in pixels from the top of
// the documents (both sides are aligned, so either side's figures serve; a
// change with no lines on one side is measured on the other).
function changeSpan(index) {
  const chunk = chunks[index];
  const onB = chunk.toB > chunk.fromB || chunk.toA === chunk.fromA;
  const view = onB ? merge.b : merge.a;
  const from = Math.min(onB ? chunk.fromB : chunk.fromA, view.state.doc.length);
  const to = Math.min(Math.max(from, (onB ? chunk.toB : chunk.toA) - 1), view.state.doc.length);
  return [view.lineBlockAt(from).top, view.lineBlockAt(to).bottom];
}

// The part of the documents in view, in the same pixels.
function viewSpan() {
  const box = merge.dom.getBoundingClientRect();
  const top = box.top - merge.b.documentTop;
  return [top, top + box.height];
}

// The change nearest the top of the view: the first one reaching below the
// top, unless the one before it ends closer above it.
function nearestToTop() {
  const [top] = viewSpan();
  let lo = 0;
  let hi = chunks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (changeSpan(mid)[1] <= top) lo = mid + 1;
    else hi = mid;
  }
  if (lo === chunks.length) return chunks.length - 1;
  if (lo > 0 && top - changeSpan(lo - 1)[1] < changeSpan(lo)[0] - top) return lo - 1;
  return lo;
}

// A change stepped to stays current while it is in view (the view scrolls
// to it, and scrolling a little should not take it away); otherwise the
// count follows the scrolling.
function followScrolling() {
  if (!merge || !chunks.length || currentChunk < 0) return;
  if (currentByStep) {
    const [top, bottom] = viewSpan();
    const [from, to] = changeSpan(currentChunk);
    if (to > top && from < bottom) return;
  }
  currentByStep = false;
  const nearest = nearestToTop();
  if (nearest !== currentChunk) markCurrent(nearest, false);
}

function scrolled() {
  followScrolling();
  drawViewBox();
}

// ---------------------------------------------------------------- the overview strip

// Beside the scroll bar: where the changes are over the whole length of the
// documents, and the part in view. A click goes to the change nearest the
// place clicked.
let stripSpans = null; // [top, bottom] pairs, flat, for every change
let stripHeight = 0; // the scrolled height they were measured against
let stripScheduled = false;

function scheduleStrip() {
  if (stripScheduled) return;
  stripScheduled = true;
  requestAnimationFrame(() => {
    stripScheduled = false;
    drawStrip();
  });
}

function drawStrip() {
  const canvas = $("overview");
  const strip = $("strip");
  const ready = merge !== null && chunks.length > 0;
  strip.hidden = !ready;
  document.body.classList.toggle("withStrip", ready);
  if (!ready) return;
  // Measured as the scroll bar measures: over the scrolled height, from its top.
  const scroller = merge.dom;
  stripHeight = Math.max(1, scroller.scrollHeight);
  const offset = merge.b.documentTop - scroller.getBoundingClientRect().top + scroller.scrollTop;
  stripSpans = new Float64Array(chunks.length * 2);
  for (let i = 0; i < chunks.length; i++) {
    const [top, bottom] = changeSpan(i);
    stripSpans[2 * i] = top + offset;
    stripSpans[2 * i + 1] = bottom + offset;
  }
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(strip.clientWidth * ratio));
  const height = Math.max(1, Math.round(strip.clientHeight * ratio));
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const context = canvas.getContext("2d");
  context.clearRect(0, 0, width, height);
  const styles = getComputedStyle(strip);
  const colours = {
    added: styles.getPropertyValue("--qw-added").trim() || "#1a7f37",
    removed: styles.getPropertyValue("--qw-removed").trim() || "#cf222e",
    changed: styles.getPropertyValue("--qw-changed").trim() || "#bf8700",
  };
  const scale = height / stripHeight;
  const least = Math.max(3, Math.round(3 * ratio));
  for (let i = 0; i < chunks.length; i++) {
    const chunk = chunks[i];
    context.fillStyle = chunk.toA === chunk.fromA ? colours.added : chunk.toB === chunk.fromB ? colours.removed : colours.changed;
    const y = Math.floor(stripSpans[2 * i] * scale);
    context.fillRect(0, Math.min(y, height - least), width, Math.max(least, Math.ceil(stripSpans[2 * i + 1] * scale) - y));
  }
  drawViewBox();
}

function drawViewBox() {
  const box = $("viewBox");
  if (!merge || !stripSpans) return;
  const scale = $("strip").clientHeight / stripHeight;
  box.style.top = `${merge.dom.scrollTop * scale}px`;
  box.style.height = `${Math.max(4, merge.dom.clientHeight * scale)}px`;
}

function stripClicked(event) {
  if (!merge || !chunks.length || !stripSpans) return;
  const strip = $("strip");
  const y = ((event.clientY - strip.getBoundingClientRect().top) / strip.clientHeight) * stripHeight;
  // The first change ending below the place, or the one before if nearer.
  let lo = 0;
  let hi = chunks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (stripSpans[2 * mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  if (lo === chunks.length || (lo > 0 && y - stripSpans[2 * lo - 1] < stripSpans[2 * lo] - y)) lo--;
  reveal(lo);
}

function next() {
  if (chunks.length) reveal(currentChunk < 0 ? 0 : Math.min(currentChunk + 1, chunks.length - 1));
  return summary();
}

function previous() {
  if (chunks.length) reveal(currentChunk < 0 ? 0 : Math.max(currentChunk - 1, 0));
  return summary();
}

// ---------------------------------------------------------------- the bar

function updateBar() {
  const n = chunks.length;
  $("added").textContent = `+${totals.added.toLocaleString("en-US")}`;
  $("removed").textContent = `\u2212${totals.removed.toLocaleString("en-US")}`;
  $("counts").hidden = !merge || n === 0;
  $("nav").hidden = !merge || n === 0;
  $("collapseToggle").hidden = !merge || n === 0;
  $("identical").hidden = !merge || n !== 0;
  $("position").textContent =
    n === 0 ? "" : currentChunk < 0 ? `${n.toLocaleString("en-US")} ${n === 1 ? "change" : "changes"}` : `Change ${(currentChunk + 1).toLocaleString("en-US")} of ${n.toLocaleString("en-US")}`;
  $("previous").disabled = currentChunk <= 0;
  $("next").disabled = currentChunk >= n - 1;
}

function setStatus(text) {
  $("status").textContent = text;
  $("status").hidden = !text;
}

// ---------------------------------------------------------------- showing

function sideExtensions(slot, language, fontSize) {
  return [
    lineNumbers(),
    highlightSpecialChars(),
    drawSelection(),
    EditorState.readOnly.of(true),
    keymap.of(defaultKeymap),
    fontTheme(fontSize, ""),
    slot.of(diffAppearanceExtension(dark)),
    languageSupport(language),
    currentField,
    currentMarks,
    EditorView.updateListener.of((update) => {
      if (update.heightChanged) scheduleStrip();
    }),
    EditorState.phrases.of({ "$ unchanged lines": "$ unchanged lines \u2014 click to show them" }),
  ];
}

// Texts come as strings or, when long, as their UTF-8 bytes in pieces.
const isText = (value) =>
  typeof value === "string" ||
  value instanceof Uint8Array ||
  (Array.isArray(value) && value.length > 0 && value.every((piece) => piece instanceof Uint8Array));

// The view would compare the texts once more (after joining each document
// into one string again); it is handed the stretches the worker found.
function mergeViewWith(found, config) {
  const build = Chunk.build;
  Chunk.build = () => found;
  try {
    return new MergeView(config);
  } finally {
    Chunk.build = build;
  }
}

async function show(oldText, newText, oldTitle, newTitle, language, fontSize) {
  const mine = ++generation;
  shows++;
  const a = isText(oldText) ? oldText : "";
  const b = isText(newText) ? newText : "";
  const lang = isLanguage(language) ? language : "text";
  const size = typeof fontSize === "number" && fontSize > 0 && fontSize < 1000 ? fontSize : 13;
  given = { oldTitle: String(oldTitle ?? ""), newTitle: String(newTitle ?? ""), language: lang, fontSize: size };

  $("titleA").textContent = given.oldTitle;
  $("titleB").textContent = given.newTitle;
  $("titleA").title = given.oldTitle;
  $("titleB").title = given.newTitle;
  document.title = `${given.oldTitle} \u2194 ${given.newTitle}`;
  if (merge) {
    merge.destroy();
    merge = null;
  }
  chunks = [];
  currentChunk = -1;
  totals = { added: 0, removed: 0 };
  collapseRound++;
  $("collapse").disabled = false;
  stripSpans = null;
  drawStrip();
  updateBar();
  setStatus("Comparing\u2026");
  showStarted = performance.now();
  unfoldStarted = Infinity;
  const clock = callTimes("show");
  timings = { fetch: clock.arguments - clock.called, compare: 0, documents: 0, view: 0, longestTask: 0, inWorker: false };
  performance.clearMarks("qwed:show");
  performance.clearMeasures("qwed:shown");
  performance.mark("qwed:show");

  // The worker gets the new text at once (copies of its bytes: the page may
  // still need them) and each piece of the old once the page has made its
  // document of it; it follows their common start meanwhile. The new
  // document is then the old one's common start and end around the lines
  // between: two long texts that differ in a few lines cost one document.
  const job = comparison();
  const piecesB = typeof b === "string" ? null : b instanceof Uint8Array ? [b] : b;
  if (job) for (const piece of piecesB || [b]) job.give(1, piece, true);
  const docA = await documentOf(a, job ? (piece) => job.give(0, piece) : null);
  if (mine !== generation) {
    if (job) job.drop();
    return summary();
  }
  let docB = job && piecesB ? await sharedDocument(docA, piecesB, await job.ends()) : null;
  const shared = docB !== null;
  if (!docB) docB = await documentOf(b, null);
  if (mine !== generation) {
    if (job) job.drop();
    return summary();
  }
  timings.documents = performance.now() - showStarted;
  timings.shared = shared;
  let found = job ? await job.answer() : null;
  timings.compare = performance.now() - showStarted;
  if (!found) found = compareTexts(docA.toString(), docB.toString());
  await pause();
  if (mine !== generation) return summary();

  const started = performance.now();
  const docs = { a: docA, b: docB };
  const stretches = [];
  const flat = found.chunks;
  for (let i = 0; i + 3 < flat.length; i += 4) stretches.push(new LazyChunk(docs, flat[i], flat[i + 1], flat[i + 2], flat[i + 3]));
  merge = mergeViewWith(stretches, {
    a: { doc: docA, extensions: sideExtensions(appearanceA, lang, size) },
    b: { doc: docB, extensions: sideExtensions(appearanceB, lang, size) },
    parent: $("merge"),
    gutter: true,
    highlightChanges: true,
    collapseUnchanged: collapsing ? collapseConfig : undefined,
  });
  chunks = merge.chunks;
  merge.dom.addEventListener("scroll", scrolled, { passive: true });
  totals = { added: found.added, removed: found.removed };
  setStatus("");
  if (chunks.length) reveal(0);
  else updateBar();
  timings.view = performance.now() - started;
  timings.total = performance.now() - showStarted;
  scheduleStrip();
  performance.measure("qwed:shown", "qwed:show");
  return summary();
}

// The folded stretches of unchanged lines in a side, as [from, to] in order.
function foldedIn(view) {
  const found = [];
  for (const decorations of view.state.facet(EditorView.decorations)) {
    if (typeof decorations === "function") continue;
    decorations.between(0, view.state.doc.length, (from, to, value) => {
      // The decoration's widget (a field of the view package, whose version is pinned).
      if (value.widget && value.widget.type === "collapsed-unchanged-code") found.push([from, to]);
    });
  }
  return found;
}

// About how many lines are unfolded at a time.
const unfoldLines = 20000;
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
const nextFrame = () => (document.hidden ? pause() : frame());

// Unfolds every folded stretch a part at a time, with a frame between, so
// the view never has to take in all of a long pair's lines at once: the
// short stretches first (folding only the longer ones), then longer ones, so
// that each part opens about `unfoldLines` lines. (Opening folds one by one
// would cost a pass over all of a side's folds for each.) Answers whether it
// went to the end: a newer choice stops it.
async function unfoldGradually(round) {
  const lines = (view, [from, to]) => view.state.doc.lineAt(to).number - view.state.doc.lineAt(from).number + 1;
  const sizes = foldedIn(merge.a).map((fold) => lines(merge.a, fold)).sort((x, y) => x - y);
  if (sizes.reduce((sum, size) => sum + size, 0) <= unfoldLines) return true;
  setStatus("Showing unchanged lines\u2026");
  $("collapse").disabled = true;
  // Painted before the first part.
  await nextFrame();
  if (round !== collapseRound || !merge) return false;
  for (let i = 0, taken = 0; i + 1 < sizes.length; i++) {
    taken += sizes[i];
    if (taken < unfoldLines || sizes[i + 1] === sizes[i]) continue;
    taken = 0;
    merge.reconfigure({ collapseUnchanged: { ...collapseConfig, minSize: sizes[i] + 1 } });
    await nextFrame();
    if (round !== collapseRound || !merge) return false;
  }
  return true;
}

// "Collapse unchanged lines": answers once the view shows them as asked.
async function setCollapsing(on) {
  collapsing = on === true;
  $("collapse").checked = collapsing;
  if (!merge) return summary();
  const round = ++collapseRound;
  const started = performance.now();
  unfoldStarted = started;
  timings.unfoldLongestTask = 0;
  if (!collapsing && !(await unfoldGradually(round))) return summary();
  merge.reconfigure({ collapseUnchanged: collapsing ? collapseConfig : undefined });
  setStatus("");
  $("collapse").disabled = false;
  timings.unfold = performance.now() - started;
  if (currentChunk >= 0) reveal(currentChunk);
  scheduleStrip();
  return summary();
}

function setAppearance(isDark) {
  dark = isDark === true;
  document.documentElement.style.setProperty("--qw-background", backgroundFor(dark));
  document.documentElement.style.colorScheme = dark ? "dark" : "light";
  document.documentElement.classList.toggle("dark", dark);
  if (merge) {
    merge.a.dispatch({ effects: appearanceA.reconfigure(diffAppearanceExtension(dark)) });
    merge.b.dispatch({ effects: appearanceB.reconfigure(diffAppearanceExtension(dark)) });
  }
}

// What the page shows, for the application's checks.
function summary() {
  return {
    shows,
    shown: merge !== null,
    oldTitle: given ? given.oldTitle : "",
    newTitle: given ? given.newTitle : "",
    language: given ? given.language : "",
    fontSize: given ? given.fontSize : 0,
    oldLength: merge ? merge.a.state.doc.length : 0,
    newLength: merge ? merge.b.state.doc.length : 0,
    changes: chunks.length,
    current: currentChunk + 1,
    added: totals.added,
    removed: totals.removed,
    position: $("position").textContent,
    status: $("status").hidden ? "" : $("status").textContent,
    collapseEnabled: !$("collapse").disabled,
    currentLineB: merge && currentChunk >= 0 ? merge.b.state.doc.lineAt(Math.min(chunks[currentChunk].fromB, merge.b.state.doc.length)).number : 0,
    collapsed: merge ? merge.dom.querySelectorAll(".cm-collapsedLines").length : 0,
    folded: merge ? foldedIn(merge.a).length + foldedIn(merge.b).length : 0,
    timings,
  };
}

const qwedDiff = { show, setAppearance, next, previous, setCollapsing, summary };

function onKey(event) {
  const down = event.key === "ArrowDown" || (event.key === "F7" && !event.shiftKey);
  const up = event.key === "ArrowUp" || (event.key === "F7" && event.shiftKey);
  if ((event.altKey && (event.key === "ArrowDown" || event.key === "ArrowUp")) || event.key === "F7") {
    event.preventDefault();
    if (down) next();
    else if (up) previous();
  }
}

function watchLongTasks() {
  if (typeof PerformanceObserver === "undefined") return;
  try {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries())
        if (entry.startTime + entry.duration >= showStarted) {
          timings.longestTask = Math.max(timings.longestTask, entry.duration);
          if (entry.startTime + entry.duration >= unfoldStarted) timings.unfoldLongestTask = Math.max(timings.unfoldLongestTask || 0, entry.duration);
          // Each as [start from the start of showing, length].
          (timings.tasks ||= []).push([Math.round(entry.startTime - showStarted), Math.round(entry.duration)]);
        }
    }).observe({ entryTypes: ["longtask"] });
  } catch (error) {
    // Without the reports the figure stays 0.
  }
}

function start() {
  watchLongTasks();
  // Starting the worker takes a moment; better before the texts arrive.
  startWorker();
  $("next").addEventListener("click", () => next());
  $("previous").addEventListener("click", () => previous());
  $("collapse").addEventListener("change", (event) => setCollapsing(event.target.checked));
  $("strip").addEventListener("mousedown", (event) => {
    event.preventDefault();
    stripClicked(event);
  });
  window.addEventListener("resize", () => scheduleStrip());
  window.addEventListener("keydown", onKey, true);
  setAppearance(dark);
  updateBar();
  // Long texts come as their bytes: the pieces move over to the worker
  // without the page having to copy strings (or bytes) for it.
  connectHost("qwedDiff", qwedDiff, "qwedDiff", undefined, { bytes: true });
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
