// The comparison behind the diff page: whole lines, the way people read a
// change (a removed line is one removed line, not characters spliced across
// its neighbours). Which characters changed inside a stretch of changed lines
// is left to the page, which works it out only for the stretches it draws.
//
// The texts come as their UTF-8 bytes, in pieces. The common start and end
// are found on the bytes as the pieces arrive, without decoding or joining
// them: two long texts differing in one line cost about one pass over their
// bytes. Only the lines between are told apart, by a hash of their bytes
// (no string per line).
//
// Lines are matched by a minimal edit script (the fewest lines removed and
// added) wherever finding one is cheap, which is whenever a stretch differs
// in not too many lines: the middle-snake search of an O(ND) comparison from
// both ends, in memory proportional to the differences. A stretch that
// differs in more is split at the lines that occur once on each side and
// stand next to another such line on both (the longest run of them in the
// same order), or else cut halfway along a minimal script to the furthest
// point the bounded search reached, and each part compared again. Stretches
// with no line in common cost one pass. On seeded pairs of repetitive texts
// the cuts leave the count of changed lines within a few tenths of a per
// cent of a minimal diff's (tests/editor/linediff-minimal.test.mjs); the
// cost is bounded by about searchLimit² steps per cut, so at worst about
// proportional to the lines times the limit (see bench/README.md).
//
// Offsets in the answer are UTF-16 offsets into the texts as the editor holds
// them: it splits lines at CR LF, CR and LF alike and keeps one LF for each.

// How far the minimal search may go in one stretch: this many differences
// (lines removed plus lines added) from each end. A search that gives up costs
// about the square of this, and the stretch is then split without it.
const defaultSearchLimit = 512;

const LF = 10;
const CR = 13;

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

// Scratch for the searches, grown as needed and kept between comparisons (a
// comparison may search thousands of small stretches).
let forward = new Int32Array(64);
let backward = new Int32Array(64);

// The middle snake of a[a0, a1) against b[b0, b1) (both non-empty, first and
// last lines different), searched from both ends at once, at most `limit`
// differences from each. Answers where to split the stretch so that a
// minimal edit script passes through the split point: `[x, y, true]`. When
// the limit is reached first, the point reached furthest from either end,
// which a minimal script to that point passes: `[x, y, false]`. Null when the
// two have no line in common at all (found out only when the search ends).
function middleSnake(a, a0, a1, b, b0, b1, limit) {
  const n = a1 - a0;
  const m = b1 - b0;
  const most = (n + m + 1) >> 1;
  const rounds = Math.min(most, limit);
  // Diagonal k (x − y) is kept at offset + k; the search from the end works
  // on the texts read backwards, its diagonal k meaning (n − x) − (m − y).
  const offset = rounds + 1;
  const size = 2 * offset + 2;
  if (forward.length < size) {
    forward = new Int32Array(size * 2);
    backward = new Int32Array(size * 2);
  }
  const vf = forward;
  const vb = backward;
  vf.fill(-1, 0, size);
  vb.fill(-1, 0, size);
  vf[offset + 1] = 0;
  vb[offset + 1] = 0;
  const delta = n - m;
  // With an odd difference in length the paths meet on a forward step.
  const odd = (delta & 1) !== 0;
  // Diagonals that ran off the rectangle are no longer followed.
  let fStart = 0;
  let fEnd = 0;
  let bStart = 0;
  let bEnd = 0;
  for (let d = 0; d < rounds; d++) {
    for (let k = -d + fStart; k <= d - fEnd; k += 2) {
      const at = offset + k;
      let x = k === -d || (k !== d && vf[at - 1] < vf[at + 1]) ? vf[at + 1] : vf[at - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[a0 + x] === b[b0 + y]) {
        x++;
        y++;
      }
      vf[at] = x;
      if (x > n) fEnd += 2;
      else if (y > m) fStart += 2;
      else if (odd) {
        const other = offset + delta - k;
        if (other >= 0 && other < size && vb[other] !== -1 && x >= n - vb[other]) return [a0 + x, b0 + y, true];
      }
    }
    for (let k = -d + bStart; k <= d - bEnd; k += 2) {
      const at = offset + k;
      let x = k === -d || (k !== d && vb[at - 1] < vb[at + 1]) ? vb[at + 1] : vb[at - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[a1 - 1 - x] === b[b1 - 1 - y]) {
        x++;
        y++;
      }
      vb[at] = x;
      if (x > n) bEnd += 2;
      else if (y > m) bStart += 2;
      else if (!odd) {
        const other = offset + delta - k;
        if (other >= 0 && other < size && vf[other] !== -1) {
          const fx = vf[other];
          if (fx >= n - x) return [a0 + fx, b0 + fx - (delta - k), true];
        }
      }
    }
  }
  if (rounds === most) return null;
  // Given up: the furthest point either search reached, on a diagonal still
  // inside the rectangle.
  let best = -1;
  let bestX = 0;
  let bestY = 0;
  let fromStart = true;
  const d = rounds - 1;
  for (let k = -d + fStart; k <= d - fEnd; k += 2) {
    const x = vf[offset + k];
    const y = x - k;
    if (x >= 0 && x <= n && y >= 0 && y <= m && x + y > best) {
      best = x + y;
      bestX = a0 + x;
      bestY = b0 + y;
    }
  }
  for (let k = -d + bStart; k <= d - bEnd; k += 2) {
    const x = vb[offset + k];
    const y = x - k;
    if (x >= 0 && x <= n && y >= 0 && y <= m && x + y > best) {
      best = x + y;
      bestX = a1 - x;
      bestY = b1 - y;
      fromStart = false;
    }
  }
  return [bestX, bestY, false, fromStart];
}

// The matched line pairs of the id runs `a` and `b` (ids below `idCount`),
// in order, as a flat list: line in a, line in b, and so on. They make a
// minimal edit script unless the texts differ in more than `searchLimit`
// lines in some stretch the unique lines do not split; what a stretch then
// costs is bounded by about searchLimit² steps of the search for each cut
// and a pass over the stretch for its unique lines, and the script found is
// a minimal one between the cuts.
export function matchLines(a, b, idCount, options = {}) {
  const limit = Math.max(2, options.searchLimit ?? defaultSearchLimit);
  // Once a stretch had to be cut, the search goes less far in its parts:
  // such a stretch is cut again and again, and each search costs the square
  // of its limit (a quarter of the limit costs a per cent or so more lines
  // changed on random pairs of few distinct lines, and a third of the time).
  const cutLimit = Math.max(Math.min(limit, 64), limit >> 2);
  const out = [];
  // How often each id occurs in the stretch at hand on each side, and where
  // (the last place): kept in arrays by id and put back to zero after use.
  const countA = new Int32Array(idCount);
  const countB = new Int32Array(idCount);
  const placeB = new Int32Array(idCount);

  // Whether the stretches share any line (a stretch of texts that share none,
  // such as every line changed, is then done in one pass).
  const shareAny = (a0, a1, b0, b1) => {
    for (let i = a0; i < a1; i++) countA[a[i]] = 1;
    let any = false;
    for (let j = b0; j < b1 && !any; j++) any = countA[b[j]] === 1;
    for (let i = a0; i < a1; i++) countA[a[i]] = 0;
    return any;
  };

  // The lines that occur once on each side of the stretches, the longest run
  // of them in the same order on both, as [line in a, line in b] lists.
  const uniqueRun = (a0, a1, b0, b1) => {
    for (let i = a0; i < a1; i++) countA[a[i]]++;
    for (let j = b0; j < b1; j++) {
      countB[b[j]]++;
      placeB[b[j]] = j;
    }
    // Where each line of a that occurs once on each side is in b.
    const partner = new Int32Array(a1 - a0).fill(-1);
    for (let i = a0; i < a1; i++) if (countA[a[i]] === 1 && countB[a[i]] === 1) partner[i - a0] = placeB[a[i]];
    // Only unique lines next to another unique line matched with it: a
    // unique line alone is as likely a line written again somewhere else as
    // the same line, and matching it can cost far more lines than it saves.
    const uniqueA = [];
    const uniqueB = [];
    for (let i = a0; i < a1; i++) {
      const j = partner[i - a0];
      if (j < 0) continue;
      if ((i > a0 && j > b0 && partner[i - 1 - a0] === j - 1) || (i + 1 < a1 && partner[i + 1 - a0] === j + 1)) {
        uniqueA.push(i);
        uniqueB.push(j);
      }
    }
    for (let i = a0; i < a1; i++) countA[a[i]] = 0;
    for (let j = b0; j < b1; j++) countB[b[j]] = 0;
    const run = longestIncreasing(uniqueB, uniqueB.length);
    return [Array.from(run, (k) => uniqueA[k]), Array.from(run, (k) => uniqueB[k])];
  };

  // A point halfway along a minimal edit script of the stretches, which
  // differ in at most about 2 × limit lines; null if there is none to find.
  const halfway = (a0, a1, b0, b1, limit) => {
    while (a0 < a1 && b0 < b1 && a[a0] === b[b0]) {
      a0++;
      b0++;
    }
    while (a0 < a1 && b0 < b1 && a[a1 - 1] === b[b1 - 1]) {
      a1--;
      b1--;
    }
    if (a0 === a1 || b0 === b1) return null;
    const found = middleSnake(a, a0, a1, b, b0, b1, limit);
    return found && found[2] ? found : null;
  };

  // Work to do, last first: a stretch to compare (0, a0, a1, b0, b1), the
  // same for a part of a stretch cut by the bounded search (2, ...), or a
  // run of equal lines to put out (1, a0, length, b0, 0). No recursion: a
  // text may be cut thousands of times, one cut after another.
  const work = [0, 0, a.length, 0, b.length];
  const stretch = (kind, a0, a1, b0, b1) => work.push(kind, a0, a1, b0, b1);
  while (work.length) {
    let b1 = work.pop();
    let b0 = work.pop();
    let a1 = work.pop();
    let a0 = work.pop();
    const kind = work.pop();
    if (kind === 1) {
      for (let k = 0; k < a1; k++) out.push(a0 + k, b0 + k);
      continue;
    }
    while (a0 < a1 && b0 < b1 && a[a0] === b[b0]) out.push(a0++, b0++);
    let tail = 0;
    while (a0 < a1 - tail && b0 < b1 - tail && a[a1 - 1 - tail] === b[b1 - 1 - tail]) tail++;
    a1 -= tail;
    b1 -= tail;
    if (tail) work.push(1, a1, tail, b1, 0);
    if (a0 === a1 || b0 === b1) continue;
    if (a1 - a0 === 1 || b1 - b0 === 1) {
      // One line on a side: it matches the first equal line on the other.
      if (a1 - a0 === 1) {
        for (let j = b0; j < b1; j++) if (a[a0] === b[j]) { out.push(a0, j); break; }
      } else for (let i = a0; i < a1; i++) if (a[i] === b[b0]) { out.push(i, b0); break; }
      continue;
    }
    // A long stretch the search would give up on is often one with nothing
    // in common. The parts of a cut stretch are not looked at again for that
    // or for unique lines: the stretch they come from had none of those, and
    // passing over what is left after each cut would cost the square of it.
    const cut = kind === 2;
    if (!cut && a1 - a0 + b1 - b0 > 2 * limit && !shareAny(a0, a1, b0, b1)) continue;
    const split = middleSnake(a, a0, a1, b, b0, b1, cut ? cutLimit : limit);
    if (!split) continue;
    const [x, y, minimal] = split;
    if (!minimal && !cut) {
      const [inA, inB] = uniqueRun(a0, a1, b0, b1);
      if (inA.length) {
        // Between the unique lines, last first; unique lines next to each
        // other go out as one run.
        let endA = a1;
        let endB = b1;
        for (let k = inA.length - 1; k >= 0; ) {
          let first = k;
          while (first > 0 && inA[first - 1] === inA[first] - 1 && inB[first - 1] === inB[first] - 1) first--;
          const runEnd = inA[k] + 1;
          if (endA > runEnd || endB > inB[k] + 1) stretch(0, runEnd, endA, inB[k] + 1, endB);
          work.push(1, inA[first], k - first + 1, inB[first], 0);
          endA = inA[first];
          endB = inB[first];
          k = first - 1;
        }
        stretch(0, a0, endA, b0, endB);
        continue;
      }
    }
    let cutX = x;
    let cutY = y;
    if (!minimal) {
      // The furthest point reached is where the search knew least about
      // what follows: cut halfway along a minimal script to it instead, and
      // let the next search see past it.
      const half = split[3] ? halfway(a0, x, b0, y, cut ? cutLimit : limit) : halfway(x, a1, y, b1, cut ? cutLimit : limit);
      if (half && (split[3] ? half[0] + half[1] > a0 + b0 : half[0] + half[1] < a1 + b1)) [cutX, cutY] = half;
    }
    // A cut that leaves the whole stretch on one side would never end; the
    // search does not give one, but nothing is matched rather than looping.
    if ((cutX === a0 && cutY === b0) || (cutX === a1 && cutY === b1)) continue;
    const parts = minimal ? kind : 2;
    stretch(parts, cutX, a1, cutY, b1);
    stretch(parts, a0, cutX, b0, cutY);
  }
  return out;
}

// Whether two texts whose bytes first differ in `x` and `y` may still be the
// same text for the editor there: one has a CR where the other has an LF, or
// after a CR both share, one has the LF of a CR LF.
function breaksDiffer(x, y, afterCR) {
  return afterCR ? x === LF || y === LF : (x === CR && y === LF) || (x === LF && y === CR);
}

// One side's bytes, as the pieces came.
class Bytes {
  constructor() {
    this.pieces = [];
    this.length = 0;
  }

  add(piece) {
    if (!piece.length) return;
    this.pieces.push(piece);
    this.length += piece.length;
  }

  // The piece that holds byte `at`, and where in it.
  locate(at) {
    let p = 0;
    while (at >= this.pieces[p].length) at -= this.pieces[p++].length;
    return [this.pieces[p], at];
  }

  byteAt(at) {
    const [piece, inPiece] = this.locate(at);
    return piece[inPiece];
  }

  // The bytes from `from` to `to` in one array (a view when one piece holds them).
  range(from, to) {
    if (to <= from) return new Uint8Array(0);
    let p = 0;
    let at = 0;
    while (p < this.pieces.length && at + this.pieces[p].length <= from) at += this.pieces[p++].length;
    if (p < this.pieces.length && to - at <= this.pieces[p].length) return this.pieces[p].subarray(from - at, to - at);
    const out = new Uint8Array(to - from);
    for (let filled = 0; filled < out.length; p++) {
      const piece = this.pieces[p];
      const start = Math.max(0, from - at);
      const end = Math.min(piece.length, to - at);
      out.set(piece.subarray(start, end), filled);
      filled += end - start;
      at += piece.length;
    }
    return out;
  }
}

// The lines of a stretch of bytes: where each one's content starts and ends,
// whether it has a line break, a hash of both, and where it starts in the
// editor's UTF-16 offsets (from `firstOffset`; one more entry, for the end).
function linesOf(bytes, firstOffset) {
  const n = bytes.length;
  let count = 0;
  for (let i = bytes.indexOf(LF); i >= 0; i = bytes.indexOf(LF, i + 1)) count++;
  if (bytes.indexOf(CR) >= 0) for (let i = bytes.indexOf(CR); i >= 0; i = bytes.indexOf(CR, i + 1)) if (bytes[i + 1] !== LF) count++;
  if (n > 0 && bytes[n - 1] !== LF && bytes[n - 1] !== CR) count++;
  const from = new Int32Array(count);
  const to = new Int32Array(count);
  const broken = new Uint8Array(count);
  const hashes = new Int32Array(count);
  const offsets = new Float64Array(count + 1);
  let offset = firstOffset;
  for (let line = 0, i = 0; i < n; line++) {
    const start = i;
    let hash = 0x811c9dc5 | 0;
    let units = 0;
    for (; i < n; i++) {
      const c = bytes[i];
      if (c <= CR && (c === LF || c === CR)) break;
      hash = Math.imul(hash ^ c, 16777619);
      // UTF-16 units: one for each byte that starts a character, two for
      // the four-byte ones (outside the basic plane).
      if (c < 0x80) units++;
      else if (c >= 0xc0) units += c >= 0xf0 ? 2 : 1;
    }
    const hasBreak = i < n;
    from[line] = start;
    to[line] = i;
    broken[line] = hasBreak ? 1 : 0;
    hashes[line] = Math.imul(hash ^ (hasBreak ? 0x5bd1e995 : 0x1b873593), 16777619);
    offsets[line] = offset;
    offset += units + (hasBreak ? 1 : 0);
    if (hasBreak && bytes[i] === CR && bytes[i + 1] === LF) i++;
    i++;
  }
  offsets[count] = offset;
  return { bytes, from, to, broken, hashes, offsets, count };
}

// Line ids for both sides' lines: equal lines (content and break) get the
// same id. An open hash table over the lines' hashes; equal hashes are
// checked byte by byte.
function lineIds(sides) {
  const total = sides[0].count + sides[1].count;
  let size = 1024;
  while (size < total * 2) size *= 2;
  const mask = size - 1;
  const table = new Int32Array(size).fill(-1);
  const firstSide = new Uint8Array(total);
  const firstLine = new Int32Array(total);
  const idHash = new Int32Array(total);
  let ids = 0;
  const same = (x, i, y, j) => {
    const length = x.to[i] - x.from[i];
    if (y.to[j] - y.from[j] !== length || x.broken[i] !== y.broken[j]) return false;
    const p = x.from[i];
    const q = y.from[j];
    for (let k = 0; k < length; k++) if (x.bytes[p + k] !== y.bytes[q + k]) return false;
    return true;
  };
  const out = sides.map((lines, side) => {
    const result = new Int32Array(lines.count);
    for (let i = 0; i < lines.count; i++) {
      const hash = lines.hashes[i];
      let slot = (hash ^ (hash >>> 15)) & mask;
      for (;;) {
        const id = table[slot];
        if (id < 0) {
          table[slot] = ids;
          firstSide[ids] = side;
          firstLine[ids] = i;
          idHash[ids] = hash;
          result[i] = ids++;
          break;
        }
        if (idHash[id] === hash && same(sides[firstSide[id]], firstLine[id], lines, i)) {
          result[i] = id;
          break;
        }
        slot = (slot + 1) & mask;
      }
    }
    return result;
  });
  return { a: out[0], b: out[1], count: ids };
}

// A comparison of two texts given as their UTF-8 bytes, a piece at a time
// on either side (0 old, 1 new), in order on each. The common start is
// followed as pieces come in; `result()` once both sides are complete.
export class LineComparison {
  constructor() {
    this.sides = [new Bytes(), new Bytes()];
    // The common start so far: where each side's reading stands (piece,
    // offset), the bytes matched, and whether a difference was met.
    this.at = [0, 0];
    this.inPiece = [0, 0];
    this.matched = 0;
    this.differ = false;
    // The end of the last whole line break in the common start, in bytes and
    // in the editor's UTF-16 offsets; the UTF-16 units so far; whether the
    // last byte read was a CR (a CR LF is one break, one unit).
    this.lineEnd = 0;
    this.lineEndOffset = 0;
    this.lineEndLines = 0;
    this.units = 0;
    this.afterCR = false;
    // Set when the texts differ in line break bytes only where they stop
    // being the same (a CR LF on one side, a CR or LF on the other): they may
    // still be the same text for the editor, so neither end can be taken
    // off on the bytes alone.
    this.mixedBreaks = false;
  }

  add(side, bytes) {
    this.sides[side].add(bytes);
    this.follow();
  }

  follow() {
    if (this.differ) return;
    const [a, b] = this.sides;
    while (this.at[0] < a.pieces.length && this.at[1] < b.pieces.length) {
      const x = a.pieces[this.at[0]];
      const y = b.pieces[this.at[1]];
      const i = this.inPiece[0];
      const j = this.inPiece[1];
      const n = Math.min(x.length - i, y.length - j);
      let k = 0;
      while (k < n && x[i + k] === y[j + k]) k++;
      this.count(x, i, i + k);
      if (k < n) {
        this.differ = true;
        this.mixedBreaks = breaksDiffer(x[i + k], y[j + k], this.afterCR);
        return;
      }
      this.inPiece[0] += k;
      this.inPiece[1] += k;
      if (this.inPiece[0] === x.length) {
        this.at[0]++;
        this.inPiece[0] = 0;
      }
      if (this.inPiece[1] === y.length) {
        this.at[1]++;
        this.inPiece[1] = 0;
      }
    }
  }

  // Takes in matched bytes: the units they make and the line breaks among them.
  count(bytes, from, to) {
    let units = this.units;
    let afterCR = this.afterCR;
    const at = this.matched - from;
    for (let i = from; i < to; i++) {
      const c = bytes[i];
      if (c > CR) {
        // Neither CR nor LF (nearly every byte).
        if (afterCR) {
          afterCR = false;
          this.lineEnd = at + i;
          this.lineEndOffset = units;
          this.lineEndLines++;
        }
        if (c < 0x80) units++;
        else if (c >= 0xc0) units += c >= 0xf0 ? 2 : 1;
        continue;
      }
      if (afterCR) {
        afterCR = false;
        // The break before this byte is whole: a CR LF ends after the LF.
        if (c === LF) {
          this.lineEnd = at + i + 1;
          this.lineEndOffset = units;
          this.lineEndLines++;
          continue;
        }
        this.lineEnd = at + i;
        this.lineEndOffset = units;
        this.lineEndLines++;
      }
      units++;
      if (c === LF) {
        this.lineEnd = at + i + 1;
        this.lineEndOffset = units;
        this.lineEndLines++;
      } else if (c === CR) afterCR = true;
    }
    this.units = units;
    this.afterCR = afterCR;
    this.matched += to - from;
  }

  // Where the texts stop being the same and start being the same again
  // (both ends at line starts), and the old text's lines between: worked
  // out once, when both texts are complete.
  cut() {
    if (this.cutMade) return this.cutMade;
    const [a, b] = this.sides;
    // One text ends on a CR where the other goes on: the other's may be a CR LF.
    if (!this.differ && this.afterCR) this.mixedBreaks = true;
    let prefix = 0;
    let suffix = 0;
    if (!this.mixedBreaks) {
      prefix = this.lineEnd;
      suffix = this.commonEnd(prefix);
      if (this.mixedBreaks) prefix = 0;
    }
    const firstOffset = prefix ? this.lineEndOffset : 0;
    this.cutMade = { prefix, suffix, firstOffset, prefixLines: prefix ? this.lineEndLines : 0, linesA: linesOf(a.range(prefix, a.length - suffix), firstOffset) };
    return this.cutMade;
  }

  identical() {
    return !this.differ && this.sides[0].length === this.sides[1].length;
  }

  // What the page needs to make the new text's document out of the old
  // one's: the common start (bytes, lines, UTF-16 length), the common end
  // (bytes), and the old text's lines between (UTF-16 length, line breaks).
  ends() {
    if (this.identical()) return { same: true };
    const { prefix, suffix, firstOffset, prefixLines, linesA } = this.cut();
    const lastBroken = linesA.count > 0 && linesA.broken[linesA.count - 1] === 1;
    return {
      same: false,
      prefix,
      prefixLines,
      prefixOffset: firstOffset,
      suffix,
      middleLength: linesA.offsets[linesA.count] - firstOffset,
      middleLines: linesA.count - (linesA.count > 0 && !lastBroken ? 1 : 0),
    };
  }

  // The stretches of changed lines, in order: `chunks` holds fromA, toA,
  // fromB, toB for each, in UTF-16 offsets into the editor's texts, each
  // stretch from the start of its first line to one past the line break of
  // its last (one past the end of the text when the last line has none;
  // toA equals fromA when only B has lines there, and the other way round).
  // `added` and `removed` count the lines.
  result() {
    const chunks = [];
    if (this.identical()) return { chunks, added: 0, removed: 0 };
    const { prefix, suffix, firstOffset, linesA } = this.cut();
    const b = this.sides[1];
    const lines = [linesA, linesOf(b.range(prefix, b.length - suffix), firstOffset)];
    const ids = lineIds(lines);
    const pairs = matchLines(ids.a, ids.b, ids.count);
    const [la, lb] = lines;
    pairs.push(la.count, lb.count);
    // Where a stretch ends that runs to the end of the text, and the text's
    // last line has no break: one past its end.
    const stretchEnd = (side, line) =>
      side.offsets[line] + (suffix === 0 && line === side.count && line > 0 && !side.broken[line - 1] ? 1 : 0);
    let added = 0;
    let removed = 0;
    let lineA = 0;
    let lineB = 0;
    for (let k = 0; k < pairs.length; k += 2) {
      const ia = pairs[k];
      const ib = pairs[k + 1];
      if (ia > lineA || ib > lineB) {
        const fromA = la.offsets[lineA];
        const fromB = lb.offsets[lineB];
        chunks.push(fromA, ia > lineA ? stretchEnd(la, ia) : fromA, fromB, ib > lineB ? stretchEnd(lb, ib) : fromB);
        removed += ia - lineA;
        added += ib - lineB;
      }
      lineA = ia + 1;
      lineB = ib + 1;
    }
    return { chunks, added, removed };
  }

  // How many bytes both texts end with, from the start of a line on both
  // sides, not reaching back into the first `prefix` bytes.
  commonEnd(prefix) {
    const [a, b] = this.sides;
    const limit = Math.min(a.length, b.length) - prefix;
    let p = a.pieces.length - 1;
    let q = b.pieces.length - 1;
    let i = p >= 0 ? a.pieces[p].length : 0;
    let j = q >= 0 ? b.pieces[q].length : 0;
    let same = 0;
    while (same < limit) {
      if (i === 0) i = a.pieces[--p].length;
      if (j === 0) j = b.pieces[--q].length;
      const x = a.pieces[p];
      const y = b.pieces[q];
      const n = Math.min(i, j, limit - same);
      let k = 0;
      while (k < n && x[i - 1 - k] === y[j - 1 - k]) k++;
      same += k;
      i -= k;
      j -= k;
      if (k < n) {
        // Read backwards: the byte after a CR decides what it is.
        const after = same > 0 ? a.byteAt(a.length - same) : -1;
        if (breaksDiffer(x[i - 1], y[j - 1], false) || (after === LF && (x[i - 1] === CR || y[j - 1] === CR))) {
          this.mixedBreaks = true;
          return 0;
        }
        break;
      }
    }
    if (same === 0) return 0;
    // Forward to just after the first whole line break in it.
    for (let at = a.length - same; at < a.length; ) {
      const [piece, inPiece] = a.locate(at);
      for (let k = inPiece; k < piece.length; k++) {
        const c = piece[k];
        if (c === LF || c === CR) {
          const end = at + (k - inPiece) + 1;
          return a.length - (c === CR && end < a.length && a.byteAt(end) === LF ? end + 1 : end);
        }
      }
      at += piece.length - inPiece;
    }
    return 0;
  }
}

// Two texts given whole as strings.
export function compareTexts(a, b) {
  const encoder = new TextEncoder();
  const comparison = new LineComparison();
  comparison.add(0, encoder.encode(a));
  comparison.add(1, encoder.encode(b));
  return comparison.result();
}
