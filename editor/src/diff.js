// The diff page: two texts side by side in a read-only merge view, driven by
// the application through the global object `qwedDiff` and reporting back
// through the web channel object "qwedDiff".
//
// The differences are computed in a worker (linediff.js), so a long
// comparison never holds up the page; the merge view then takes the finished
// list instead of computing its own.
import { EditorState, Compartment, StateEffect, StateField, RangeSetBuilder } from "@codemirror/state";
import { EditorView, Decoration, lineNumbers, highlightSpecialChars, drawSelection, keymap } from "@codemirror/view";
import { defaultKeymap } from "@codemirror/commands";
import { MergeView, Change } from "@codemirror/merge";

import { languageSupport, isLanguage } from "./languages.js";
import { diffAppearanceExtension, backgroundFor, fontTheme } from "./theme.js";
import { connectHost } from "./host.js";
import { compareTexts } from "./linediff.js";
import { textOf } from "./text.js";
// The worker's own bundle, as text (see build.mjs).
import { workerSource } from "qwed:diff-worker";

// Marking the changed characters is worth this much time; past it, changed
// lines are marked as a whole.
const workerBudget = 3000;
// Without a worker the page must not freeze for long.
const inPageBudget = 200;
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
// How the last show went: its stages in milliseconds and the longest time the
// page could not answer input meanwhile (from the engine's long-task reports).
let timings = { diff: 0, build: 0, longestTask: 0, inWorker: false };
let showStarted = 0;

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
      const { job, flat, error } = event.data || {};
      const waiting = jobs.get(job);
      if (!waiting) return;
      jobs.delete(job);
      if (error) waiting.reject(new Error(error));
      else waiting.resolve(flat);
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

function toChanges(flat) {
  const changes = [];
  for (let i = 0; i + 3 < flat.length; i += 4) changes.push(new Change(flat[i], flat[i + 1], flat[i + 2], flat[i + 3]));
  return changes;
}

// The raw changes between two strings, from the worker when there is one.
async function computeChanges(a, b) {
  const w = startWorker();
  if (w) {
    try {
      const flat = await new Promise((resolve, reject) => {
        const job = nextJob++;
        jobs.set(job, { resolve, reject });
        w.postMessage({ job, a, b, budget: workerBudget });
      });
      timings.inWorker = true;
      return toChanges(flat);
    } catch (error) {
      // Fall through to the page's own, time-limited comparison.
    }
  }
  return toChanges(compareTexts(a, b, inPageBudget));
}

const pause = () => new Promise((resolve) => setTimeout(resolve, 0));

// ---------------------------------------------------------------- current change

const setCurrent = StateEffect.define();
const currentField = StateField.define({
  create: () => Decoration.none,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setCurrent)) return effect.value;
    return value.map(tr.changes);
  },
  provide: (field) => EditorView.decorations.from(field),
});
const currentLine = Decoration.line({ class: "cm-qw-currentChunk" });

function linesDecoration(doc, from, to) {
  const builder = new RangeSetBuilder();
  if (to > from) {
    const end = Math.min(to - 1, doc.length);
    for (let pos = from; pos <= end; ) {
      const line = doc.lineAt(pos);
      builder.add(line.from, line.from, currentLine);
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

function lineCount(doc, from, to) {
  if (to <= from) return 0;
  return doc.lineAt(Math.min(to - 1, doc.length)).number - doc.lineAt(from).number + 1;
}

function reveal(index) {
  if (!merge || !chunks.length) return;
  currentChunk = Math.max(0, Math.min(chunks.length - 1, index));
  const chunk = chunks[currentChunk];
  merge.a.dispatch({ effects: setCurrent.of(linesDecoration(merge.a.state.doc, chunk.fromA, chunk.toA)) });
  merge.b.dispatch({
    effects: [
      setCurrent.of(linesDecoration(merge.b.state.doc, chunk.fromB, chunk.toB)),
      EditorView.scrollIntoView(Math.min(chunk.fromB, merge.b.state.doc.length), { y: "center" }),
    ],
    selection: { anchor: Math.min(chunk.fromB, merge.b.state.doc.length) },
  });
  updateBar();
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
    EditorState.phrases.of({ "$ unchanged lines": "$ unchanged lines \u2014 click to show them" }),
  ];
}

async function show(oldText, newText, oldTitle, newTitle, language, fontSize) {
  const mine = ++generation;
  shows++;
  const a = typeof oldText === "string" ? oldText : "";
  const b = typeof newText === "string" ? newText : "";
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
  updateBar();
  setStatus("Comparing\u2026");
  showStarted = performance.now();
  timings = { diff: 0, build: 0, longestTask: 0, inWorker: false };

  // The page splits the texts into lines while the worker compares them.
  const splitting = (async () => {
    await pause();
    const docA = textOf(a);
    await pause();
    return [docA, textOf(b)];
  })();
  const changes = await computeChanges(a, b);
  timings.diff = performance.now() - showStarted;
  const [docA, docB] = await splitting;
  await pause();
  if (mine !== generation) return summary();

  merge = new MergeView({
    a: { doc: docA, extensions: sideExtensions(appearanceA, lang, size) },
    b: { doc: docB, extensions: sideExtensions(appearanceB, lang, size) },
    parent: $("merge"),
    gutter: true,
    highlightChanges: true,
    collapseUnchanged: collapsing ? collapseConfig : undefined,
    // The changes are known already; the view only groups them into lines.
    diffConfig: { override: () => changes.slice() },
  });
  chunks = merge.chunks;
  let added = 0;
  let removed = 0;
  for (const chunk of chunks) {
    removed += lineCount(docA, chunk.fromA, chunk.toA);
    added += lineCount(docB, chunk.fromB, chunk.toB);
  }
  totals = { added, removed };
  setStatus("");
  if (chunks.length) reveal(0);
  else updateBar();
  timings.build = performance.now() - showStarted - timings.diff;
  return summary();
}

function setCollapsing(on) {
  collapsing = on === true;
  $("collapse").checked = collapsing;
  if (merge) {
    merge.reconfigure({ collapseUnchanged: collapsing ? collapseConfig : undefined });
    if (currentChunk >= 0) reveal(currentChunk);
  }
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
    currentLineB: merge && currentChunk >= 0 ? merge.b.state.doc.lineAt(Math.min(chunks[currentChunk].fromB, merge.b.state.doc.length)).number : 0,
    collapsed: merge ? merge.dom.querySelectorAll(".cm-collapsedLines").length : 0,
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
        if (entry.startTime + entry.duration >= showStarted) timings.longestTask = Math.max(timings.longestTask, entry.duration);
    }).observe({ entryTypes: ["longtask"] });
  } catch (error) {
    // Without the reports the figure stays 0.
  }
}

function start() {
  watchLongTasks();
  $("next").addEventListener("click", () => next());
  $("previous").addEventListener("click", () => previous());
  $("collapse").addEventListener("change", (event) => setCollapsing(event.target.checked));
  window.addEventListener("keydown", onKey, true);
  setAppearance(dark);
  updateBar();
  connectHost("qwedDiff", qwedDiff, "qwedDiff");
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
