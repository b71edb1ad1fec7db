// The comparison behind the diff page: whole lines first, the way people read
// a change (a removed line is one removed line, not characters spliced across
// its neighbours), then the characters inside each changed stretch of lines.
//
// Lines are matched on the lines that occur once on each side, in order
// (the longest increasing run of them), recursively between those anchors;
// small stretches without such lines get an exact line match. Everything is
// close to linear in the size of the texts, so a pair of very different
// texts costs little more than reading them. The character pass has a time
// budget; past it, a stretch is marked as changed as a whole.
import { diff as charDiff } from "@codemirror/merge";

// Stretches at most this big (lines on one side × lines on the other) get an
// exact line match when no anchor splits them.
const exactLimit = 250000;
// Stretches bigger than this (characters on both sides) are not compared
// character by character.
const charLimit = 400000;

// Start offsets of the lines (each with its "\n"), plus the end.
function lineStarts(text) {
  const starts = [0];
  let at = text.indexOf("\n");
  while (at >= 0) {
    starts.push(at + 1);
    at = text.indexOf("\n", at + 1);
  }
  if (starts[starts.length - 1] !== text.length) starts.push(text.length);
  return starts;
}

function lineIds(text, starts, table) {
  const ids = new Int32Array(starts.length - 1);
  for (let i = 0; i < ids.length; i++) {
    const line = text.slice(starts[i], starts[i + 1]);
    let id = table.get(line);
    if (id === undefined) {
      id = table.size;
      table.set(line, id);
    }
    ids[i] = id;
  }
  return ids;
}

// The longest run of pairs increasing in both positions (patience sorting).
function longestIncreasing(pairs) {
  const tails = [];
  const previous = new Int32Array(pairs.length);
  for (let i = 0; i < pairs.length; i++) {
    const b = pairs[i][1];
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (pairs[tails[mid]][1] < b) lo = mid + 1;
      else hi = mid;
    }
    previous[i] = lo > 0 ? tails[lo - 1] : -1;
    tails[lo] = i;
  }
  const run = [];
  for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = previous[i]) run.push(pairs[i]);
  return run.reverse();
}

// Exact longest common subsequence of two short id runs, as matched pairs.
function exactMatch(a, aLo, aHi, b, bLo, bHi) {
  const n = aHi - aLo;
  const m = bHi - bLo;
  const table = new Uint32Array((n + 1) * (m + 1));
  for (let i = n - 1; i >= 0; i--)
    for (let j = m - 1; j >= 0; j--)
      table[i * (m + 1) + j] =
        a[aLo + i] === b[bLo + j]
          ? table[(i + 1) * (m + 1) + j + 1] + 1
          : Math.max(table[(i + 1) * (m + 1) + j], table[i * (m + 1) + j + 1]);
  const pairs = [];
  for (let i = 0, j = 0; i < n && j < m; ) {
    if (a[aLo + i] === b[bLo + j]) {
      pairs.push([aLo + i, bLo + j]);
      i++;
      j++;
    } else if (table[(i + 1) * (m + 1) + j] >= table[i * (m + 1) + j + 1]) i++;
    else j++;
  }
  return pairs;
}

// Matched line pairs of a[aLo, aHi) and b[bLo, bHi), in order, into `out`.
function matchLines(a, aLo, aHi, b, bLo, bHi, out) {
  // Depth first, left to right: whatever comes before an item on the stack
  // has been written out by the time it is taken.
  const work = [{ range: [aLo, aHi, bLo, bHi] }];
  while (work.length) {
    const item = work.pop();
    if (item.pairs) {
      for (const pair of item.pairs) out.push(pair);
      continue;
    }
    let [a0, a1, b0, b1] = item.range;
    while (a0 < a1 && b0 < b1 && a[a0] === b[b0]) out.push([a0++, b0++]);
    const tail = [];
    while (a0 < a1 && b0 < b1 && a[a1 - 1] === b[b1 - 1]) tail.push([--a1, --b1]);
    if (tail.length) work.push({ pairs: tail.reverse() });
    if (a0 >= a1 || b0 >= b1) continue;
    const seen = new Map();
    for (let i = a0; i < a1; i++) {
      const entry = seen.get(a[i]);
      if (entry) entry.countA++;
      else seen.set(a[i], { countA: 1, posA: i, countB: 0, posB: 0 });
    }
    for (let j = b0; j < b1; j++) {
      const entry = seen.get(b[j]);
      if (entry) {
        entry.countB++;
        entry.posB = j;
      }
    }
    const unique = [];
    for (const entry of seen.values()) if (entry.countA === 1 && entry.countB === 1) unique.push([entry.posA, entry.posB]);
    unique.sort((x, y) => x[0] - y[0]);
    const anchors = longestIncreasing(unique);
    if (anchors.length) {
      const pieces = [];
      let pa = a0;
      let pb = b0;
      for (const [ia, ib] of anchors) {
        pieces.push({ range: [pa, ia, pb, ib] }, { pairs: [[ia, ib]] });
        pa = ia + 1;
        pb = ib + 1;
      }
      pieces.push({ range: [pa, a1, pb, b1] });
      for (let k = pieces.length - 1; k >= 0; k--) work.push(pieces[k]);
    } else if ((a1 - a0) * (b1 - b0) <= exactLimit) {
      for (const pair of exactMatch(a, a0, a1, b, b0, b1)) out.push(pair);
    }
  }
}

// The changes between two texts as a flat list: fromA, toA, fromB, toB for
// each, in order, in UTF-16 offsets.
export function compareTexts(a, b, budgetMs = 3000) {
  const deadline = Date.now() + budgetMs;
  const flat = [];
  // The common start and end, cut back to whole lines, need no splitting.
  const shorter = Math.min(a.length, b.length);
  let prefix = 0;
  while (prefix < shorter && a.charCodeAt(prefix) === b.charCodeAt(prefix)) prefix++;
  if (prefix === a.length && prefix === b.length) return flat;
  // (lastIndexOf from -1 would still look at offset 0.)
  prefix = prefix === 0 ? 0 : a.lastIndexOf("\n", prefix - 1) + 1;
  let suffix = 0;
  while (suffix < shorter - prefix && a.charCodeAt(a.length - 1 - suffix) === b.charCodeAt(b.length - 1 - suffix)) suffix++;
  if (suffix > 0) {
    const cut = a.indexOf("\n", a.length - suffix);
    suffix = cut < 0 || cut + 1 > a.length ? 0 : a.length - (cut + 1);
  }
  const midA = a.slice(prefix, a.length - suffix);
  const midB = b.slice(prefix, b.length - suffix);

  const startsA = lineStarts(midA);
  const startsB = lineStarts(midB);
  const table = new Map();
  const idsA = lineIds(midA, startsA, table);
  const idsB = lineIds(midB, startsB, table);
  table.clear();
  const pairs = [];
  matchLines(idsA, 0, idsA.length, idsB, 0, idsB.length, pairs);
  pairs.push([idsA.length, idsB.length]);

  let lineA = 0;
  let lineB = 0;
  for (const [ia, ib] of pairs) {
    if (ia > lineA || ib > lineB) {
      const fromA = startsA[lineA];
      const toA = startsA[ia];
      const fromB = startsB[lineB];
      const toB = startsB[ib];
      const whole = () => flat.push(prefix + fromA, prefix + toA, prefix + fromB, prefix + toB);
      if (toA === fromA || toB === fromB || toA - fromA + toB - fromB > charLimit || Date.now() > deadline) whole();
      else {
        const inner = charDiff(midA.slice(fromA, toA), midB.slice(fromB, toB), {
          scanLimit: 500,
          timeout: Math.max(1, Math.min(500, deadline - Date.now())),
        });
        for (const change of inner)
          flat.push(prefix + fromA + change.fromA, prefix + fromA + change.toA, prefix + fromB + change.fromB, prefix + fromB + change.toB);
      }
    }
    lineA = ia + 1;
    lineB = ib + 1;
  }
  return flat;
}
