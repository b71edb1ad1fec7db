// The editor commands the application's menus name.
import { EditorSelection, Compartment } from "@codemirror/state";
import { Decoration } from "@codemirror/view";
import {
  foldCode,
  unfoldCode,
  foldAll,
  foldable,
  foldEffect,
  foldState,
  foldedRanges,
  ensureSyntaxTree,
  syntaxTree,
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
// Pairs of mismatched kinds looked past around one range before giving up.
const pairLimit = 64;

// 0, 1, 2 for "(", "[", "{"; 3, 4, 5 for their closers; -1 otherwise.
function bracketKind(code) {
  switch (code) {
    case 40:
      return 0;
    case 91:
      return 1;
    case 123:
      return 2;
    case 41:
      return 3;
    case 93:
      return 4;
    case 125:
      return 5;
    default:
      return -1;
  }
}

function isBracketToken(node) {
  return node.to - node.from === 1 && node.name.length === 1 && bracketKind(node.name.charCodeAt(0)) >= 0;
}

// The node whose plain brackets may enclose the range.
function textNode(tree, range) {
  let node = tree.resolveInner(range.from, 1);
  while (node.parent && (node.to < range.to || isBracketToken(node))) node = node.parent;
  return node;
}

// A bracket counts in one of two classes, the way the editor's own bracket
// matching sees it: a bracket token of the syntax tree (class 0), or a plain
// character in the text of some node (plain text, a comment, a string),
// which pairs only with others in that same node. Only the nodes some range
// lies in are of interest; the brackets of any other node are passed over.
class BracketClasses {
  constructor(tree) {
    this.tree = tree;
    this.byStart = new Map();
    this.starts = [0];
    this.count = 1;
    this.top = -1; // the class of everything past the parsed part
  }

  // Where the brackets of a class can begin.
  start(id) {
    return this.starts[id];
  }

  // The class of the plain brackets in the node.
  watch(node) {
    let list = this.byStart.get(node.from);
    if (!list) this.byStart.set(node.from, (list = []));
    let entry = list.find((e) => e.type === node.type && e.to === node.to);
    if (!entry) {
      list.push((entry = { type: node.type, to: node.to, id: this.count++ }));
      this.starts.push(node.from);
      if (!node.parent) this.top = entry.id;
    }
    return entry.id;
  }

  // The class of the bracket `code` at `pos`, or -1 when no range cares.
  of(pos, code) {
    if (pos >= this.tree.length) return this.top;
    const node = this.tree.resolveInner(pos, 1);
    if (node.from === pos && node.to === pos + 1 && node.name.length === 1 && node.name.charCodeAt(0) === code) return 0;
    const list = this.byStart.get(node.from);
    const entry = list && list.find((e) => e.type === node.type && e.to === node.to);
    return entry ? entry.id : -1;
  }
}

// Every bracket opened during a pass, in columns of integers (an object each
// would keep the garbage collector busy on a long run of them): where it is,
// its kind, the one below it on its class's stack (-1: none), and where and
// by which kind it was closed (-1: still open).
class OpenBrackets {
  constructor() {
    this.size = 0;
    this.grow(1024);
  }

  grow(capacity) {
    const column = (old) => {
      const grown = new Int32Array(capacity);
      if (old) grown.set(old);
      return grown;
    };
    this.pos = column(this.pos);
    this.kind = column(this.kind);
    this.below = column(this.below);
    this.closer = column(this.closer);
    this.closerKind = column(this.closerKind);
  }

  push(pos, kind, below) {
    if (this.size === this.pos.length) this.grow(this.size * 2);
    const i = this.size++;
    this.pos[i] = pos;
    this.kind[i] = kind;
    this.below[i] = below;
    this.closer[i] = -1;
    this.closerKind[i] = -1;
    return i;
  }
}

// The innermost bracket pair of each class around each of the ranges (sorted,
// as in a selection): {from, to} are the positions of the opening bracket and
// of the closing one.
function enclosingBracketPairs(state, tree, ranges) {
  const classes = new BracketClasses(tree);
  const watched = ranges.map((range) => [0, classes.watch(textNode(tree, range))]);
  // Most pairs are close by: start a little way back, and go further back only
  // when some range ran out of open brackets that far back.
  const farthest = Math.max(0, ranges[0].from - scanLimit);
  for (let back = 1 << 14; ; back *= 8) {
    const lo = Math.max(farthest, ranges[0].from - back);
    const pass = bracketPass(state, classes, ranges, watched, lo);
    if (lo === farthest || !pass.short) return pass.found;
  }
}

// One pass over the text from `lo` to past the ranges, with a stack of open
// brackets per class, so that neither many unmatched brackets nor many ranges
// make any part of the text be read twice.
function bracketPass(state, classes, ranges, watched, lo) {
  const doc = state.doc;
  const lastTo = ranges[ranges.length - 1].to;
  const hi = Math.min(doc.length, lastTo + scanLimit);
  const watches = ranges.map((range, i) => ({ range, classes: watched[i], heads: null, found: [], steps: 0 }));
  const open = new OpenBrackets();
  const stacks = new Int32Array(classes.count).fill(-1);
  // True once a range found no opener left in a class that may have more
  // before `lo`.
  let short = false;
  // A range sees the brackets opened before its start and still open there.
  let reached = 0;
  const reach = (pos) => {
    for (; reached < watches.length && watches[reached].range.from <= pos; reached++) {
      const watch = watches[reached];
      watch.heads = watch.classes.map((c) => stacks[c]);
    }
  };
  // Goes down a range's stacks past brackets closed inside the range or by
  // the wrong kind; true once every class has its answer. With `final`, a
  // bracket still open will never close. Each range's walk goes on where it
  // stopped, so no bracket is looked at twice for the same range.
  const settle = (watch, final) => {
    let settled = true;
    for (let c = 0; c < watch.heads.length; c++) {
      let i = watch.heads[c];
      if (i === null) continue;
      while (i >= 0 && open.closer[i] >= 0) {
        if (open.closer[i] >= watch.range.to && open.closerKind[i] === open.kind[i]) {
          watch.found.push({ from: open.pos[i], to: open.closer[i] });
          i = null;
        } else if (++watch.steps > pairLimit) {
          i = null;
        } else {
          i = open.below[i];
        }
      }
      if (i === -1) {
        if (classes.start(watch.classes[c]) < lo) short = true;
        i = null;
      }
      watch.heads[c] = i;
      if (i !== null && !final) settled = false;
    }
    return settled;
  };
  let waiting = watches;
  // Past the last range, look whether everything is settled at doubling distances.
  let checkAt = lastTo;
  for (let pos = lo; pos < hi; ) {
    const end = Math.min(hi, pos + 4096);
    const text = doc.sliceString(pos, end);
    for (let i = 0; i < text.length; i++) {
      const code = text.charCodeAt(i);
      const kind = bracketKind(code);
      if (kind < 0) continue;
      const at = pos + i;
      reach(at);
      const c = classes.of(at, code);
      if (c < 0) continue;
      if (kind < 3) {
        stacks[c] = open.push(at, kind, stacks[c]);
      } else if (stacks[c] >= 0) {
        const top = stacks[c];
        open.closer[top] = at;
        open.closerKind[top] = kind - 3;
        stacks[c] = open.below[top];
      }
    }
    pos = end;
    if (pos >= checkAt) {
      reach(pos);
      waiting = waiting.filter((watch) => !settle(watch, false));
      if (!waiting.length) break;
      checkAt = pos + (pos - lastTo) + 4096;
    }
  }
  reach(hi);
  for (const watch of waiting) settle(watch, true);
  return { found: watches.map((watch) => watch.found), short };
}

// The element around the range in markup: its start tag's end and end tag's
// start, and the element itself. The innermost one that strictly contains the
// range is the only one wanted, so the walk up the tree stops there.
function enclosingElement(tree, range) {
  for (let node = tree.resolveInner(range.from, 1); node; node = node.parent) {
    if (node.name !== "Element" || node.to < range.to) continue;
    const open = node.firstChild;
    const close = node.lastChild;
    if (!open || !close || open === close || !/OpenTag|StartTag/.test(open.name) || !/CloseTag|EndTag/.test(close.name))
      continue;
    const option = { inner: { from: open.to, to: close.from }, outer: { from: node.from, to: node.to } };
    if (smallestAround([option], range)) return option;
  }
  return null;
}

// The smallest of the options' regions that strictly contains the range.
function smallestAround(options, range) {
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

// For each range, the smallest balanced region that strictly contains it:
// the inside of the nearest brackets or tags, then the brackets or tags with
// it; null where there is none.
export function balancedRanges(state, ranges) {
  if (!ranges.length) return [];
  // Bracket matching reads the syntax tree; a parse still running in the
  // background (a busy machine, a fresh buffer) must not make balancing fail.
  // The tree it gives is newer than the state's own. The parse is bounded by how
  // far the scan can look, never by time: under load a time budget would make
  // the same command give a different answer.
  const upto = Math.min(state.doc.length, ranges[ranges.length - 1].to + scanLimit);
  let tree = null;
  try {
    tree = ensureSyntaxTree(state, upto, Infinity);
  } catch (error) {
    // The parser gives up on some pathological nesting; what it had stays usable.
  }
  tree ||= syntaxTree(state);
  const pairs = enclosingBracketPairs(state, tree, ranges);
  return ranges.map((range, i) => {
    const options = pairs[i].map((pair) => ({
      inner: { from: pair.from + 1, to: pair.to },
      outer: { from: pair.from, to: pair.to + 1 },
    }));
    const element = enclosingElement(tree, range);
    if (element) options.push(element);
    return smallestAround(options, range);
  });
}

// Selects the balanced region around each range.
export function balanceSelection(state) {
  const found = balancedRanges(state, state.selection.ranges);
  if (!found.some(Boolean)) return null;
  const ranges = state.selection.ranges.map((range, i) => (found[i] ? EditorSelection.range(found[i].from, found[i].to) : range));
  return state.update({ selection: EditorSelection.create(ranges, state.selection.mainIndex), scrollIntoView: true, userEvent: "select" });
}

// Folds the balanced region around each range.
export function balanceFoldSelection(state) {
  const effects = [];
  for (const found of balancedRanges(state, state.selection.ranges)) {
    if (!found) continue;
    // Fold the inside, so the brackets stay visible around the placeholder.
    let target = found;
    const open = openers.indexOf(state.sliceDoc(found.from, found.from + 1));
    if (open >= 0 && closers.indexOf(state.sliceDoc(found.to - 1, found.to)) === open)
      target = { from: found.from + 1, to: found.to - 1 };
    if (target.to > target.from) effects.push(foldEffect.of(target));
  }
  return effects.length ? state.update({ effects }) : null;
}

function dispatching(command) {
  return (view) => {
    const tr = command(view.state);
    if (!tr) return false;
    view.dispatch(tr);
    return true;
  };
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

// Opening folds one by one costs a rebuild of the whole fold set for each of
// them, which on many folds is the square of their number. Instead the fold
// field starts over empty: a new initial value for it, put in this slot by a
// reconfiguration, replaces whatever it held.
export const foldReset = new Compartment();

function unfoldEverything() {
  return foldReset.reconfigure(foldState.init(() => Decoration.none));
}

function unfoldAll(state) {
  return foldedRanges(state).size ? state.update({ effects: unfoldEverything() }) : null;
}

// Folds every foldable region at the given nesting depth (1 = outermost) and
// opens everything else, so the document shows that many levels.
export function foldToLevel(state, level) {
  // The whole document, however long it takes: a time budget would fold a different
  // set of regions on a busy machine.
  ensureSyntaxTree(state, state.doc.length, Infinity);
  const doc = state.doc;
  const stack = [];
  const effects = [];
  for (let n = 1; n <= doc.lines; n++) {
    const line = doc.line(n);
    const range = foldable(state, line.from, line.to);
    if (!range) continue;
    while (stack.length && stack[stack.length - 1].to < range.from) stack.pop();
    const depth = stack.length + 1;
    stack.push(range);
    if (depth === level) effects.push(foldEffect.of(range));
  }
  // The fold field takes the reset before the new folds.
  if (foldedRanges(state).size) effects.unshift(unfoldEverything());
  return effects.length ? state.update({ effects }) : null;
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
  balance: dispatching(balanceSelection),
  balanceFold: dispatching(balanceFoldSelection),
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
  unfoldAll: dispatching(unfoldAll),
  foldLevel1: dispatching((state) => foldToLevel(state, 1)),
  foldLevel2: dispatching((state) => foldToLevel(state, 2)),
  foldLevel3: dispatching((state) => foldToLevel(state, 3)),
};
