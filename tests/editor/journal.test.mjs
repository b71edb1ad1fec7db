// The page's side of the edit journal (editor/src/journal.js) under node's
// own test runner: edits made while typing goes on leave in one batch of
// changed pieces, each batch follows on from the last, the first after a
// clean text says which text it starts from, and the text's hash is the one
// the application computes.
import assert from "node:assert/strict";
import { test } from "node:test";

import { ChangeSet, Text } from "../../editor/node_modules/@codemirror/state/dist/index.js";

import {
  setJournalPoster,
  startJournal,
  noteChanges,
  flush,
  journalMark,
  journalClean,
  hashText,
  whenJournalled,
} from "../../editor/src/journal.js";

const posted = [];
setJournalPoster((message) => posted.push(message));
// The messages posted since the last call.
const taken = () => posted.splice(0);

const docOf = (s) => Text.of(s.split("\n"));

test("the hash is the one the application computes", () => {
  // The same figures are checked in tests/app/session/EditJournalTest.cpp.
  const text = "line one\nline two\n\ud83d\ude00\ud800a";
  assert.deepEqual(hashText(docOf(text)), { length: 22, lo: 1870256277, hi: 1245231632 });
  assert.deepEqual(hashText(docOf("")), { length: 0, lo: 2166136261, hi: 2538058380 });
});

test("edits are composed into one batch of pieces that follows on from the last", async () => {
  taken();
  const buffer = { id: 7 };
  startJournal(buffer);
  let doc = docOf("abc\ndef");
  const type = (change) => {
    const changes = ChangeSet.of(change, doc.length);
    noteChanges(buffer, changes, doc);
    doc = changes.apply(doc);
  };
  type({ from: 3, insert: "X" });
  type({ from: 4, insert: "Y" });
  type({ from: 0, to: 1, insert: "\ud800" });
  await whenJournalled();
  const [first, ...none] = taken();
  assert.equal(none.length, 0);
  assert.equal(first.type, "edits");
  assert.equal(first.seq, 1);
  assert.equal(first.before, 7);
  assert.equal(first.after, 9);
  // The lone surrogate goes as code units; the rest as strings.
  assert.deepEqual(first.changes, [[0, 1, [0xd800]], [3, 3, "XY"]]);
  assert.deepEqual(first.base, hashText(docOf("abc\ndef")));

  type({ from: 9, insert: "\n" });
  assert.deepEqual(journalMark(buffer), { stream: first.stream, seq: 2 });
  const [second] = taken();
  assert.equal(second.seq, 2);
  assert.equal(second.base, undefined);
  assert.equal(second.before, 9);

  // Clean: the next batch names its starting text again.
  journalClean(buffer);
  assert.deepEqual(taken(), [{ type: "journalClean", id: 7, stream: first.stream, seq: 2 }]);
  type({ from: 0, insert: "z" });
  flush(buffer);
  const [third] = taken();
  assert.equal(third.seq, 3);
  assert.deepEqual(third.base, hashText(docOf("\ud800bcXY\ndef\n")));
});

test("every buffer opened is a stream of its own", () => {
  const a = { id: 1 };
  const b = { id: 1 };
  startJournal(a);
  startJournal(b);
  assert.notEqual(journalMark(a).stream, journalMark(b).stream);
});

test("a long text's hash is taken in slices and the first batch waits for it", async () => {
  taken();
  const buffer = { id: 9 };
  startJournal(buffer);
  const line = "0123456789".repeat(10);
  const doc = Text.of(Array.from({ length: 30000 }, (_, i) => line + i));
  const changes = ChangeSet.of({ from: 5, insert: "typed" }, doc.length);
  noteChanges(buffer, changes, doc);
  const later = changes.apply(doc);
  noteChanges(buffer, ChangeSet.of({ from: 10, insert: "!" }, later.length), later);
  await whenJournalled();
  const [batch, ...none] = taken();
  assert.equal(none.length, 0);
  assert.deepEqual(batch.changes, [[5, 5, "typed!"]]);
  // The same figures as hashing it all at once (a text of equal content).
  assert.deepEqual(batch.base, hashText(Text.of(Array.from({ length: 30000 }, (_, i) => line + i))));
});
