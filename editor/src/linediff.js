// The comparison behind the diff page: whole lines, the way people read a
// change (a removed line is one removed line, not characters spliced across
// its neighbours). Which characters changed inside a stretch of changed lines
// is left to the page, which works it out only for the stretches it draws.
//
// Lines are matched on the lines that occur once on each side, in order
// (the longest increasing run of them), recursively between those anchors;
// small stretches without such lines get an exact line match. Everything is
// close to linear in the size of the texts, so a pair of very different
// texts costs little more than reading them.

// Stretches at most this big (lines on one side × lines on the other) get an
// exact line match when no anchor splits them.
const exactLimit = 250000;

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

// Of the pairs (inA[k], inB[k]), given in increasing inA order, the longest
// run increasing in both (patience sorting), as indices k in order.
function longestIncreasing(inB, count) {
  const tails = new Int32Array(count);
  let length = 0;
  const previous = new Int32Array(count);
  for (let k = 0; k < count; k++) {
    const b = inB[k];
    let lo = 0;
    let hi = length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (inB[tails[mid]] < b) lo = mid + 1;
      else hi = mid;
    }
    previous[k] = lo > 0 ? tails[lo - 1] : -1;
    tails[lo] = k;
    if (lo === length) length++;
  }
  const run = new Int32Array(length);
  for (let k = length ? tails[length - 1] : -1, at = length - 1; k >= 0; k = previous[k]) run[at--] = k;
  return run;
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

// Stretches nested deeper than this between anchors are left as they are.
const maxDepth = 2000;

// The matched line pairs of the id runs `a` and `b` (ids below `idCount`),
// in order, as a flat list: line in a, line in b, and so on.
function matchLines(a, b, idCount) {
  const out = [];
  // How often each id occurs in the stretch at hand on each side, and where
  // (the last place): kept in arrays by id and put back to zero after use.
  const countA = new Int32Array(idCount);
  const countB = new Int32Array(idCount);
  const placeB = new Int32Array(idCount);

  const match = (a0, a1, b0, b1, depth) => {
    while (a0 < a1 && b0 < b1 && a[a0] === b[b0]) out.push(a0++, b0++);
    let tail = 0;
    while (a0 < a1 - tail && b0 < b1 - tail && a[a1 - 1 - tail] === b[b1 - 1 - tail]) tail++;
    a1 -= tail;
    b1 -= tail;
    if (a0 < a1 && b0 < b1) between(a0, a1, b0, b1, depth);
    for (let k = 0; k < tail; k++) out.push(a1 + k, b1 + k);
  };

  const between = (a0, a1, b0, b1, depth) => {
    for (let i = a0; i < a1; i++) countA[a[i]]++;
    for (let j = b0; j < b1; j++) {
      countB[b[j]]++;
      placeB[b[j]] = j;
    }
    // The lines that occur once on each side, in the order of a.
    const uniqueA = [];
    const uniqueB = [];
    for (let i = a0; i < a1; i++) {
      const id = a[i];
      if (countA[id] === 1 && countB[id] === 1) {
        uniqueA.push(i);
        uniqueB.push(placeB[id]);
      }
    }
    for (let i = a0; i < a1; i++) countA[a[i]] = 0;
    for (let j = b0; j < b1; j++) countB[b[j]] = 0;
    const anchors = depth < maxDepth ? longestIncreasing(uniqueB, uniqueB.length) : [];
    if (anchors.length) {
      let pa = a0;
      let pb = b0;
      for (const k of anchors) {
        const ia = uniqueA[k];
        const ib = uniqueB[k];
        if (ia > pa && ib > pb) match(pa, ia, pb, ib, depth + 1);
        out.push(ia, ib);
        pa = ia + 1;
        pb = ib + 1;
      }
      if (a1 > pa && b1 > pb) match(pa, a1, pb, b1, depth + 1);
    } else if ((a1 - a0) * (b1 - b0) <= exactLimit) {
      for (const [ia, ib] of exactMatch(a, a0, a1, b, b0, b1)) out.push(ia, ib);
    }
  };

  match(0, a.length, 0, b.length, 0);
  return out;
}

// The editor splits lines at CR LF, CR and LF alike and keeps one line break
// for each; offsets into the compared texts must be offsets into its lines.
export function withLineFeeds(text) {
  return text.indexOf("\r") < 0 ? text : text.replace(/\r\n?/g, "\n");
}

// Where a stretch of lines ends in the editor's terms: one past the line
// break of its last line, or one past the end of the text when the last line
// has none.
function stretchEnd(text, starts, line) {
  const end = starts[line];
  return end === text.length && text.charCodeAt(end - 1) !== 10 ? end + 1 : end;
}

// The stretches of changed lines between two texts (with LF line breaks
// only), in order: `chunks` holds fromA, toA, fromB, toB for each, in UTF-16
// offsets, each stretch from the start of its first line to one past the
// line break of its last (toA equals fromA when only B has lines there, and
// the other way round). `added` and `removed` count the lines.
export function compareLines(a, b) {
  const chunks = [];
  let added = 0;
  let removed = 0;
  // The common start and end, cut back to whole lines, need no splitting.
  const shorter = Math.min(a.length, b.length);
  let prefix = 0;
  while (prefix < shorter && a.charCodeAt(prefix) === b.charCodeAt(prefix)) prefix++;
  if (prefix === a.length && prefix === b.length) return { chunks, added, removed };
  // (lastIndexOf from -1 would still look at offset 0.)
  prefix = prefix === 0 ? 0 : a.lastIndexOf("\n", prefix - 1) + 1;
  let suffix = 0;
  while (suffix < shorter - prefix && a.charCodeAt(a.length - 1 - suffix) === b.charCodeAt(b.length - 1 - suffix)) suffix++;
  if (suffix > 0) {
    const cut = a.indexOf("\n", a.length - suffix);
    suffix = cut < 0 || cut + 1 > a.length ? 0 : a.length - (cut + 1);
  }
  // Offsets into the middle parts are offsets into the whole texts from `prefix` on.
  const startsA = lineStarts(a.slice(prefix, a.length - suffix)).map((at) => at + prefix);
  const startsB = lineStarts(b.slice(prefix, b.length - suffix)).map((at) => at + prefix);
  const table = new Map();
  const idsA = lineIds(a, startsA, table);
  const idsB = lineIds(b, startsB, table);
  const pairs = matchLines(idsA, idsB, table.size);
  table.clear();
  pairs.push(idsA.length, idsB.length);

  let lineA = 0;
  let lineB = 0;
  for (let k = 0; k < pairs.length; k += 2) {
    const ia = pairs[k];
    const ib = pairs[k + 1];
    if (ia > lineA || ib > lineB) {
      const fromA = startsA[lineA];
      const fromB = startsB[lineB];
      chunks.push(fromA, ia > lineA ? stretchEnd(a, startsA, ia) : fromA, fromB, ib > lineB ? stretchEnd(b, startsB, ib) : fromB);
      removed += ia - lineA;
      added += ib - lineB;
    }
    lineA = ia + 1;
    lineB = ib + 1;
  }
  return { chunks, added, removed };
}
