// The editor commands the application's menus name.
import { EditorSelection } from "@codemirror/state";
import {
  foldCode,
  unfoldCode,
  foldAll,
  unfoldAll,
  foldable,
  foldEffect,
  unfoldEffect,
  foldedRanges,
  ensureSyntaxTree,
  syntaxTree,
  matchBrackets,
} from "@codemirror/language";
import { undo, redo, selectAll, indentLess, indentMore, addCursorAbove, addCursorBelow, simplifySelection } from "@codemirror/commands";
import {
  openSearchPanel,
  findNext,
  findPrevious,
  gotoLine,
  getSearchQuery,
  setSearchQuery,
  SearchQuery,
} from "@codemirror/search";
import { countColumn, findColumn } from "@codemirror/state";

const openers = "([{";
const closers = ")]}";
const scanLimit = 1 << 20;

// Bracket pairs around `pos`, innermost first: {from, to} are the positions of
// the opening bracket and of the closing one.
function* enclosingBrackets(state, pos) {
  const doc = state.doc;
  let depth = 0;
  const stop = Math.max(0, pos - scanLimit);
  let chunkEnd = pos;
  while (chunkEnd > stop) {
    const chunkStart = Math.max(stop, chunkEnd - 4096);
    const text = doc.sliceString(chunkStart, chunkEnd);
    for (let i = text.length - 1; i >= 0; i--) {
      const ch = text[i];
      if (closers.includes(ch)) depth++;
      else if (openers.includes(ch)) {
        if (depth > 0) {
          depth--;
          continue;
        }
        const at = chunkStart + i;
        const match = matchBrackets(state, at, 1, { maxScanDistance: scanLimit });
        if (match && match.matched && match.end) yield { from: at, to: match.end.from };
      }
    }
    chunkEnd = chunkStart;
  }
}

// Elements around the range in markup: the start tag's end and the end tag's start.
function* enclosingElements(state, from, to) {
  const tree = syntaxTree(state);
  for (let node = tree.resolveInner(from, 1); node; node = node.parent) {
    if (node.name !== "Element") continue;
    const open = node.firstChild;
    const close = node.lastChild;
    if (!open || !close || open === close || !/OpenTag|StartTag/.test(open.name) || !/CloseTag|EndTag/.test(close.name))
      continue;
    yield { inner: { from: open.to, to: close.from }, outer: { from: node.from, to: node.to } };
  }
}

// The smallest balanced region that strictly contains the range: the inside of
// the nearest brackets or tags, then the brackets or tags with it.
export function balancedRange(state, range) {
  // Bracket matching reads the syntax tree; a parse still running in the
  // background (a busy machine, a fresh buffer) must not make balancing fail.
  ensureSyntaxTree(state, Math.min(state.doc.length, range.to + scanLimit), 1000);
  const options = [];
  let count = 0;
  for (const pair of enclosingBrackets(state, range.from)) {
    options.push({ inner: { from: pair.from + 1, to: pair.to }, outer: { from: pair.from, to: pair.to + 1 } });
    if (++count > 64 || pair.to >= range.to) break;
  }
  for (const element of enclosingElements(state, range.from, range.to)) options.push(element);
  let best = null;
  for (const option of options) {
    for (const candidate of [option.inner, option.outer]) {
      const contains = candidate.from <= range.from && candidate.to >= range.to;
      const same = candidate.from === range.from && candidate.to === range.to;
      if (!contains || same) continue;
      if (!best || candidate.to - candidate.from < best.to - best.from) best = candidate;
    }
  }
  return best;
}

function balance(view) {
  const state = view.state;
  const ranges = [];
  let changed = false;
  for (const range of state.selection.ranges) {
    const found = balancedRange(state, range);
    if (found) changed = true;
    ranges.push(found ? EditorSelection.range(found.from, found.to) : range);
  }
  if (!changed) return false;
  view.dispatch({ selection: EditorSelection.create(ranges, state.selection.mainIndex), scrollIntoView: true, userEvent: "select" });
  return true;
}

function balanceFold(view) {
  const state = view.state;
  const effects = [];
  for (const range of state.selection.ranges) {
    const found = balancedRange(state, range);
    if (!found) continue;
    // Fold the inside, so the brackets stay visible around the placeholder.
    let target = found;
    const open = openers.indexOf(state.sliceDoc(found.from, found.from + 1));
    if (open >= 0 && closers.indexOf(state.sliceDoc(found.to - 1, found.to)) === open)
      target = { from: found.from + 1, to: found.to - 1 };
    if (target.to > target.from) effects.push(foldEffect.of(target));
  }
  if (!effects.length) return false;
  view.dispatch({ effects });
  return true;
}

// Block (column) selection: a rectangle between an anchor and a head, both
// as line and visual column. Kept while the selection is the one we made.
let block = null;

function blockMove(view, dLine, dCol) {
  const state = view.state;
  const doc = state.doc;
  const tab = state.tabSize;
  if (!block || !block.selection.eq(state.selection)) {
    const main = state.selection.main;
    const a = doc.lineAt(main.anchor);
    const h = doc.lineAt(main.head);
    block = {
      anchorLine: a.number,
      anchorCol: countColumn(a.text, tab, main.anchor - a.from),
      headLine: h.number,
      headCol: countColumn(h.text, tab, main.head - h.from),
    };
  }
  block.headLine = Math.min(doc.lines, Math.max(1, block.headLine + dLine));
  block.headCol = Math.max(0, block.headCol + dCol);
  const ranges = [];
  const step = block.headLine >= block.anchorLine ? 1 : -1;
  for (let n = block.anchorLine; ; n += step) {
    const line = doc.line(n);
    const anchor = line.from + findColumn(line.text, block.anchorCol, tab);
    const head = line.from + findColumn(line.text, block.headCol, tab);
    ranges.push(EditorSelection.range(anchor, head));
    if (n === block.headLine) break;
  }
  const selection = EditorSelection.create(ranges, ranges.length - 1);
  view.dispatch({ selection, scrollIntoView: true, userEvent: "select" });
  block.selection = view.state.selection;
  return true;
}

// Folds every foldable region at the given nesting depth (1 = outermost) and
// opens everything else, so the document shows that many levels.
export function foldToLevel(view, level) {
  const state = view.state;
  ensureSyntaxTree(state, state.doc.length, 2000);
  const doc = state.doc;
  const stack = [];
  const effects = [];
  foldedRanges(state).between(0, doc.length, (from, to) => {
    effects.push(unfoldEffect.of({ from, to }));
  });
  for (let n = 1; n <= doc.lines; n++) {
    const line = doc.line(n);
    const range = foldable(state, line.from, line.to);
    if (!range) continue;
    while (stack.length && stack[stack.length - 1].to < range.from) stack.pop();
    const depth = stack.length + 1;
    stack.push(range);
    if (depth === level) effects.push(foldEffect.of(range));
  }
  if (!effects.length) return false;
  view.dispatch({ effects });
  return true;
}

function useSelectionForFind(view) {
  const state = view.state;
  const main = state.selection.main;
  let text = main.empty ? state.wordAt(main.head) && state.sliceDoc(state.wordAt(main.head).from, state.wordAt(main.head).to) : state.sliceDoc(main.from, main.to);
  if (!text) return false;
  const current = getSearchQuery(state);
  if (current.regexp) text = text.replace(/[\\^$.*+?()[\]{}|]/g, "\\$&");
  view.dispatch({
    effects: setSearchQuery.of(
      new SearchQuery({
        search: text,
        caseSensitive: current.caseSensitive,
        wholeWord: current.wholeWord,
        regexp: current.regexp,
        replace: current.replace,
      }),
    ),
  });
  return true;
}

export const commands = {
  undo,
  redo,
  selectAll,
  find: openSearchPanel,
  findNext,
  findPrevious,
  useSelectionForFind,
  gotoLine,
  shiftLeft: indentLess,
  shiftRight: indentMore,
  balance,
  balanceFold,
  addCursorAbove,
  addCursorBelow,
  blockUp: (view) => blockMove(view, -1, 0),
  blockDown: (view) => blockMove(view, 1, 0),
  blockLeft: (view) => blockMove(view, 0, -1),
  blockRight: (view) => blockMove(view, 0, 1),
  singleCursor: simplifySelection,
  fold: foldCode,
  unfold: unfoldCode,
  foldAll,
  unfoldAll,
  foldLevel1: (view) => foldToLevel(view, 1),
  foldLevel2: (view) => foldToLevel(view, 2),
  foldLevel3: (view) => foldToLevel(view, 3),
};
