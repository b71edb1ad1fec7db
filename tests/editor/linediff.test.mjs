// The diff page's line comparison (editor/src/linediff.js) under node's own
// test runner: texts given as UTF-8 bytes in pieces cut anywhere (inside a
// character, between the CR and LF of a break), the two sides' pieces
// arriving in any order, must give the stretches and offsets the editor's
// documents need.
import assert from "node:assert/strict";
import { test } from "node:test";

import { LineComparison, compareTexts, matchLines } from "../../editor/src/linediff.js";

const encoder = new TextEncoder();

// Every way of handing over the pieces that could matter: whole texts, a
// byte at a time, and cuts at every third byte with the sides interleaved.
function cuttings(text) {
  const bytes = encoder.encode(text);
  const cut = (size) => {
    const pieces = [];
    for (let at = 0; at < bytes.length; at += size) pieces.push(bytes.slice(at, at + size));
    return pieces;
  };
  return { whole: [bytes], bytes: cut(1), threes: cut(3) };
}

function compareInPieces(a, b, way, interleave) {
  const comparison = new LineComparison();
  const pa = cuttings(a)[way];
  const pb = cuttings(b)[way];
  if (interleave) {
    for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
      if (i < pb.length) comparison.add(1, pb[i]);
      if (i < pa.length) comparison.add(0, pa[i]);
    }
  } else {
    for (const piece of pa) comparison.add(0, piece);
    for (const piece of pb) comparison.add(1, piece);
  }
  return comparison.result();
}

function allWays(a, b) {
  const results = [["strings", compareTexts(a, b)]];
  for (const way of ["whole", "bytes", "threes"])
    for (const interleave of [false, true]) results.push([`${way}${interleave ? ", interleaved" : ""}`, compareInPieces(a, b, way, interleave)]);
  return results;
}

test("stretches and offsets where the texts' common start and end fall awkwardly", () => {
  const cases = [
    // name, old, new, chunks (fromA, toA, fromB, toB), added, removed
    ["the common start and end end inside a line", "one\ntwo three\nfour\n", "one\ntwo 3 three\nfour\n", [4, 14, 4, 16], 1, 1],
    ["CR LF against a lone CR is the same text", "one\r\ntwo\r\n", "one\rtwo\r\n", [], 0, 0],
    ["a text ends on a CR the other follows with LF", "x\r", "x\r\n", [], 0, 0],
    ["a removed empty line between CR LFs", "one\r\n\r\ntwo", "one\r\ntwo", [4, 5, 4, 4], 0, 1],
    ["CR LF lines after a two-byte character", "\u00e9\r\nx\r\n", "\u00e9\r\ny\r\n", [2, 4, 2, 4], 1, 1],
    ["characters outside the basic plane sharing three bytes", "😀a\n😀b\n", "😀a\n😁b\n", [4, 8, 4, 8], 1, 1],
    ["a change after characters outside the basic plane", "😀😀x\nend\n", "😀😀y\nend\n", [0, 6, 0, 6], 1, 1],
    ["a leading U+FEFF is a character", "\uFEFFa\nb\n", "\uFEFFa\nc\n", [3, 5, 3, 5], 1, 1],
    ["empty old text", "", "a\nb", [0, 0, 0, 4], 2, 0],
    ["empty new text", "a\n", "", [0, 2, 0, 0], 0, 1],
    ["the old text starts the new one", "a\nb\n", "a\nb\nc\n", [4, 4, 4, 6], 1, 0],
    ["the old last line goes on", "a\nb", "a\nbc", [2, 4, 2, 5], 1, 1],
    ["a last line gains its break", "a\nb", "a\nb\n", [2, 4, 2, 4], 1, 1],
    ["identical texts", "same\n", "same\n", [], 0, 0],
    ["both empty", "", "", [], 0, 0],
  ];
  for (const [name, a, b, chunks, added, removed] of cases)
    for (const [way, found] of allWays(a, b))
      assert.deepEqual({ chunks: [...found.chunks], added: found.added, removed: found.removed }, { chunks, added, removed }, `${name} (${way})`);
});

// The comparison spelled out on strings: the editor's lines, ids by equal
// text, the same line matching, offsets added up line by line.
function reference(a, b) {
  const lines = (text) => text.replace(/\r\n?/g, "\n").match(/[^\n]*\n|[^\n]+$/g) || [];
  const la = lines(a);
  const lb = lines(b);
  const table = new Map();
  const idsOf = (list) => Int32Array.from(list, (line) => (table.has(line) ? table.get(line) : table.set(line, table.size).get(line)));
  const ida = idsOf(la);
  const idb = idsOf(lb);
  const offsets = (list) => list.reduce((starts, line) => (starts.push(starts[starts.length - 1] + line.length), starts), [0]);
  const oa = offsets(la);
  const ob = offsets(lb);
  const end = (list, starts, line) => starts[line] + (line === list.length && !list[line - 1].endsWith("\n") ? 1 : 0);
  const pairs = matchLines(ida, idb, table.size);
  pairs.push(la.length, lb.length);
  const chunks = [];
  let added = 0;
  let removed = 0;
  for (let k = 0, i = 0, j = 0; k < pairs.length; i = pairs[k] + 1, j = pairs[k + 1] + 1, k += 2) {
    if (pairs[k] > i || pairs[k + 1] > j) {
      chunks.push(oa[i], pairs[k] > i ? end(la, oa, pairs[k]) : oa[i], ob[j], pairs[k + 1] > j ? end(lb, ob, pairs[k + 1]) : ob[j]);
      removed += pairs[k] - i;
      added += pairs[k + 1] - j;
    }
  }
  return { chunks, added, removed };
}

// Seeded pairs of short texts full of what goes wrong: CR, LF and CR LF
// breaks mixed, repeated lines, two-byte and four-byte characters, U+FEFF;
// the new text mostly the old one with a few edits.
function* randomPairs() {
  let seed = 20261215;
  const random = (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 8) % n;
  };
  const alphabets = [
    ["a", "b", "\n", "\n", "\r", "\r\n", "\u00e9", "😀", "\uFEFF"],
    ["x\n", "y\n", "x\r\n", "\n", "\r", "z", "\r\n", "😀\n"],
  ];
  for (const alphabet of alphabets) {
    const text = (length) => Array.from({ length }, () => alphabet[random(alphabet.length)]).join("");
    for (let round = 0; round < 3000; round++) {
      const a = text(random(24));
      // Edits by whole characters: the application's texts reach the page
      // as UTF-8, which holds no half characters.
      const b = [...a];
      if (random(4) === 0) b.splice(0, b.length, text(random(24)));
      else for (let edits = 1 + random(3); edits > 0; edits--) b.splice(random(b.length + 1), random(3), text(random(3)));
      yield [a, b.join("")];
    }
  }
}

test("pairs with mixed line breaks, repeated lines and wide characters compare as spelled out on strings", () => {
  for (const [a, b] of randomPairs()) {
    const want = reference(a, b);
    for (const [way, found] of allWays(a, b))
      assert.deepEqual({ chunks: [...found.chunks], added: found.added, removed: found.removed }, want, `${JSON.stringify(a)} → ${JSON.stringify(b)} (${way})`);
  }
});

// The page makes the new document out of the old one's common start and end
// around the new text's lines between; those must make the new text exactly.
test("the common start and end rebuild the new text around its lines between", () => {
  const editors = (text) => text.replace(/\r\n?/g, "\n");
  const breaks = (text) => text.split("\n").length - 1;
  const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
  for (const [a, b] of randomPairs()) {
    const bytesB = encoder.encode(b);
    for (const way of ["whole", "bytes"]) {
      const comparison = new LineComparison();
      for (const piece of cuttings(b)[way]) comparison.add(1, piece);
      for (const piece of cuttings(a)[way]) comparison.add(0, piece);
      const ends = comparison.ends();
      const name = `${JSON.stringify(a)} → ${JSON.stringify(b)} (${way})`;
      const oldText = editors(a);
      if (ends.same) {
        assert.equal(editors(b), oldText, name);
        continue;
      }
      const start = oldText.slice(0, ends.prefixOffset);
      const between = oldText.slice(ends.prefixOffset, ends.prefixOffset + ends.middleLength);
      const newBetween = editors(decoder.decode(bytesB.subarray(ends.prefix, bytesB.length - ends.suffix)));
      assert.equal(start + newBetween + oldText.slice(ends.prefixOffset + ends.middleLength), editors(b), name);
      assert.equal(ends.prefixLines, breaks(start), name);
      assert.equal(ends.middleLines, breaks(between), name);
      // Both ends fall at line starts, as the page checks against its document.
      assert.ok(start === "" || start.endsWith("\n"), name);
      if (ends.suffix > 0) assert.ok(between === "" || between.endsWith("\n"), name);
      // The answer after it is the same as without it.
      const found = comparison.result();
      assert.deepEqual({ chunks: [...found.chunks], added: found.added, removed: found.removed }, reference(a, b), name);
    }
  }
});
