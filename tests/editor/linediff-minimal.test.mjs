// The diff page's line comparison against a minimal diff worked out the
// plain way, on seeded random pairs of the texts that defeat matching on
// unique lines alone: repeated and blank lines, one line over and over,
// moved blocks, CSV rows, logs, code with braces, a file repeated three
// times (and, for the splitting at unique lines, mostly distinct lines),
// each with CR LF, CR and LF breaks mixed in. Every answer must turn
// the old text into the new one, and change no more lines than a minimal
// diff does (as many, where the comparison is exact; within 5 % where a
// stretch is too different for the exact search and it cuts it instead).
import assert from "node:assert/strict";
import { test } from "node:test";

import { compareTexts, matchLines } from "../../editor/src/linediff.js";

// ---------------------------------------------------------------- references

// Lines removed plus lines added by a minimal diff: from the longest common
// subsequence, by the textbook table (two rows of it).
function minimalByTable(a, b) {
  let previous = new Uint32Array(b.length + 1);
  let row = new Uint32Array(b.length + 1);
  for (let i = 0; i < a.length; i++) {
    for (let j = 0; j < b.length; j++) row[j + 1] = a[i] === b[j] ? previous[j] + 1 : Math.max(previous[j + 1], row[j]);
    [previous, row] = [row, previous];
  }
  return a.length + b.length - 2 * previous[b.length];
}

// The same by the greedy O(ND) search from the start (no bounds, no
// splitting): for pairs too long for the table.
function minimalByPaths(a, b) {
  const n = a.length;
  const m = b.length;
  const offset = n + m + 1;
  const v = new Int32Array(2 * offset + 1);
  for (let d = 0; ; d++)
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) return d;
    }
}

// ---------------------------------------------------------------- texts

function randomness(seed) {
  return (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return Math.floor(((seed >>> 8) * n) / 16777216);
  };
}

// Each kind makes a text's lines (without breaks) of about `size` lines, and
// lines to put in when editing it.
const kinds = {
  "repeated lines": (random, size) => {
    const pool = ["alpha", "beta", "gamma", "delta", "end", "x = 1;", "return;"];
    const line = () => (random(6) ? pool[Math.min(random(pool.length), random(pool.length))] : `unique ${random(1000)}`);
    return { lines: Array.from({ length: size }, line), line };
  },
  "blank lines": (random, size) => {
    const line = () => (random(5) < 2 ? "" : random(3) ? `text ${random(40)}` : "    ");
    return { lines: Array.from({ length: size }, line), line };
  },
  "a single repeated line": (random, size) => {
    const line = () => (random(12) ? "same line" : "other line");
    return { lines: Array.from({ length: size }, line), line };
  },
  "shuffled blocks": (random, size) => {
    const block = () => [`block ${random(20)}`, ...Array.from({ length: 1 + random(5) }, () => ["  a", "  b", "", "}"][random(4)])];
    const blocks = [];
    for (let count = 0; count < size; ) {
      blocks.push(block());
      count += blocks[blocks.length - 1].length;
    }
    // The new text moves whole blocks about (the edits come on top).
    const moved = blocks.slice();
    for (let swaps = 1 + random(4); swaps > 0; swaps--) {
      const from = random(moved.length);
      const [taken] = moved.splice(from, 1);
      moved.splice(random(moved.length + 1), 0, taken);
    }
    return { lines: blocks.flat(), newLines: moved.flat(), line: () => ["  a", "", "}", `block ${random(20)}`][random(4)] };
  },
  "CSV rows": (random, size) => {
    const row = () => `${random(8)},${["north", "south", "east"][random(3)]},${random(4) * 25},${random(2) ? "yes" : "no"}`;
    return { lines: ["id,region,amount,paid", ...Array.from({ length: size - 1 }, row)], line: row };
  },
  logs: (random, size) => {
    const entry = () =>
      `2026-12-18 10:0${random(3)} ${["INFO", "INFO", "WARN", "ERROR"][random(4)]} ${["auth", "db", "web"][random(3)]}: ${["request served", "retrying", "connection reset", "cache miss"][random(4)]}`;
    return { lines: Array.from({ length: size }, entry), line: entry };
  },
  "code with braces": (random, size) => {
    const statement = () => ["{", "}", "", "    }", "    return value;", "    if (ready) {", "        count++;", "  }"][random(8)];
    const line = () => (random(10) ? statement() : `function f${random(30)}() {`);
    return { lines: Array.from({ length: size }, line), line };
  },
  // Mostly lines that occur once, with blank lines and braces between: what
  // the unique lines split when the search gives up.
  "distinct lines": (random, size) => {
    const line = () => (random(4) ? `statement ${random(1 << 30)};` : ["", "}"][random(2)]);
    return { lines: Array.from({ length: size }, line), line };
  },
  "a file repeated three times": (random, size) => {
    const part = Array.from({ length: Math.max(1, Math.floor(size / 3)) }, (_, i) => `line ${i} of the part`);
    return { lines: [...part, ...part, ...part], line: () => `line ${random(size)} of the part` };
  },
};

// A text and an edited copy: a few runs of lines taken out, put in or
// replaced, with breaks of the three kinds (the editor counts a CR LF, a CR
// and an LF alike, so only where they fall changes nothing).
function pairOf(kind, random, size, edits) {
  const { lines, newLines, line } = kinds[kind](random, size);
  const b = (newLines || lines).slice();
  for (let e = edits; e > 0; e--) b.splice(random(b.length + 1), random(4), ...Array.from({ length: random(4) }, line));
  const breaks = random(3);
  const join = (list) => {
    let text = "";
    for (const l of list) text += l + (breaks === 0 ? "\n" : breaks === 1 ? ["\n", "\r\n", "\r"][random(3)] : "\r\n");
    // Sometimes the last line goes without a break.
    return random(4) ? text : text.replace(/(\r\n|\r|\n)$/, "");
  };
  return [join(lines), join(b)];
}

// The lines as the editor holds them: every break one LF, kept with its line.
const editorText = (text) => text.replace(/\r\n?/g, "\n");
const linesOf = (text) => editorText(text).match(/[^\n]*\n|[^\n]+$/g) || [];

// Checks that the answer turns the old text into the new one: the text
// outside the stretches is the same on both sides, the stretches are in
// order and start and end at line starts, and their line counts add up to
// the figures given. Answers the number of lines changed.
function checkScript(a, b, found, name) {
  const oldText = editorText(a);
  const newText = editorText(b);
  const flat = [...found.chunks];
  let atA = 0;
  let atB = 0;
  let rebuilt = "";
  let removed = 0;
  let added = 0;
  const lineCount = (text) => (text.match(/\n/g) || []).length + (text && !text.endsWith("\n") ? 1 : 0);
  const startsLine = (text, at) => at === 0 || at > text.length || text[at - 1] === "\n";
  for (let k = 0; k < flat.length; k += 4) {
    const [fromA, toA, fromB, toB] = flat.slice(k, k + 4);
    assert.ok(fromA >= atA && toA >= fromA && fromB >= atB && toB >= fromB, `${name}: stretch ${k / 4} out of order`);
    assert.ok(fromA > atA || fromB > atB || k === 0, `${name}: stretches ${k / 4 - 1} and ${k / 4} touch`);
    for (const [text, at] of [[oldText, fromA], [oldText, toA], [newText, fromB], [newText, toB]]) assert.ok(startsLine(text, at), `${name}: a stretch cuts a line`);
    assert.equal(oldText.slice(atA, fromA), newText.slice(atB, fromB), `${name}: unchanged text before stretch ${k / 4} differs`);
    rebuilt += newText.slice(atB, toB);
    removed += lineCount(oldText.slice(fromA, toA));
    added += lineCount(newText.slice(fromB, toB));
    atA = toA;
    atB = toB;
  }
  assert.equal(oldText.slice(atA), newText.slice(atB), `${name}: unchanged text after the last stretch differs`);
  assert.equal(rebuilt + newText.slice(atB), newText, `${name}: the script does not make the new text`);
  assert.deepEqual([found.removed, found.added], [removed, added], `${name}: line counts`);
  return removed + added;
}

// ---------------------------------------------------------------- tests

test("small pairs of every kind: the changes make the new text and are as few as a minimal diff's", () => {
  let seed = 20261218;
  for (const kind of Object.keys(kinds)) {
    const random = randomness(seed++);
    for (let round = 0; round < 2000; round++) {
      const [a, b] = pairOf(kind, random, 1 + random(90), random(12));
      const name = `${kind} #${round}: ${JSON.stringify(a)} → ${JSON.stringify(b)}`;
      const changed = checkScript(a, b, compareTexts(a, b), name);
      assert.equal(changed, minimalByTable(linesOf(a), linesOf(b)), name);
    }
  }
});

// Line ids of two texts, the way the comparison numbers equal lines.
function idsOf(la, lb) {
  const table = new Map();
  const ids = (list) => Int32Array.from(list, (line) => (table.has(line) ? table.get(line) : table.set(line, table.size).get(line)));
  return { a: ids(la), b: ids(lb), count: table.size };
}

// The matched pairs must be equal lines, in order on both sides.
function checkPairs(a, b, pairs, name) {
  for (let k = 0; k < pairs.length; k += 2) {
    assert.equal(a[pairs[k]], b[pairs[k + 1]], `${name}: unequal lines matched`);
    if (k) assert.ok(pairs[k] > pairs[k - 2] && pairs[k + 1] > pairs[k - 1], `${name}: matches out of order`);
  }
  return a.length + b.length - pairs.length;
}

// Stretches too different for the exact search: the search made short, so
// that the unique lines and the cuts at the furthest point reached do the
// work they do on long texts.
test("where the exact search gives up, the changes stay within 5 % of a minimal diff's", () => {
  let seed = 7000;
  for (const kind of Object.keys(kinds)) {
    const random = randomness(seed++);
    let found = 0;
    let minimal = 0;
    for (let round = 0; round < 40; round++) {
      const [a, b] = pairOf(kind, random, 1500 + random(1500), 100 + random(200));
      const { a: ia, b: ib, count } = idsOf(linesOf(a), linesOf(b));
      const name = `${kind} #${round}`;
      const pairs = matchLines(ia, ib, count, { searchLimit: 64 });
      const changed = checkPairs(ia, ib, pairs, name);
      const least = minimalByPaths(ia, ib);
      assert.ok(changed >= least, `${name}: fewer changes than a minimal diff`);
      assert.ok(changed <= least * 1.05, `${name}: ${changed} lines changed against ${least}`);
      found += changed;
      minimal += least;
    }
    assert.ok(found <= minimal * 1.02, `${kind}: ${found} lines changed in all against ${minimal}`);
  }
});

test("long pairs of every kind through the whole comparison", () => {
  let seed = 90210;
  for (const kind of Object.keys(kinds)) {
    const random = randomness(seed++);
    for (let round = 0; round < 2; round++) {
      const [a, b] = pairOf(kind, random, 12000, round ? 1200 : 20);
      const name = `${kind}, long #${round}`;
      const changed = checkScript(a, b, compareTexts(a, b), name);
      const { a: ia, b: ib } = idsOf(linesOf(a), linesOf(b));
      const least = minimalByPaths(ia, ib);
      assert.ok(changed >= least && changed <= least * 1.05, `${name}: ${changed} lines changed against ${least}`);
    }
  }
});

test("pairs that defeat matching on unique lines", () => {
  const lines = (count, line) => Array.from({ length: count }, line);
  const text = (list) => list.map((l) => `${l}\n`).join("");
  const cases = [
    // name, old lines, new lines, lines changed by a minimal diff
    ["unique lines swapped around repeated ones", ["u1", ...lines(3000, () => "x"), "u2"], ["u2", ...lines(3000, () => "x"), "u1"], 4],
    ["3,001 CSV rows with 3 changed", lines(3001, (_, i) => `${i % 50},r${i % 7},${i % 3}`), lines(3001, (_, i) => (i % 1000 === 500 ? "changed,row,1" : `${i % 50},r${i % 7},${i % 3}`)), 6],
    ["nothing in common", lines(5000, (_, i) => `old ${i}`), lines(5000, (_, i) => `new ${i}`), 10000],
    ["one line against many", ["x"], lines(4000, (_, i) => (i === 3999 ? "x" : "y")), 3999],
  ];
  for (const [name, la, lb, least] of cases) {
    const a = text(la);
    const b = text(lb);
    assert.equal(checkScript(a, b, compareTexts(a, b), name), least, name);
  }
});
