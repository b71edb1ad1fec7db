// The edit journal's page side: each buffer's changes go to the application
// in numbered batches, so that a crash costs under a second of typing. The
// changes made while typing goes on are composed into one batch, sent at most
// `batchDelay` after the first of them; a batch holds only the changed pieces,
// never the whole text, so a long document types as fast as a short one.
//
// Messages (see EditorBridge.h):
//   {type: "edits", id, stream, seq, before, after, changes: [[from, to, text], ...], base?}
//     `stream` is new for every buffer opened; `seq` counts its batches from 1.
//     Pieces replace [from, to) of the text before the batch (`before` units
//     long), in order; `text` is a string, or a list of UTF-16 code units when
//     it holds a lone surrogate. `base` ({length, lo, hi}: the text's length and
//     hash, hashText below) is the text the batch starts from; it comes with a
//     stream's first batch and the first after "journalClean".
//   {type: "journalClean", id, stream, seq, base?}
//     after batch `seq` the buffer's text was the file's (or, for an untitled
//     buffer, empty): a save or a reload, or edits back to the saved text.
//     `base` (the hash of that text) comes when batches were sent since, which
//     start from it (typing went on while the file was written).
const batchDelay = 250;

// Where the messages go: the page's host channel (main.js sets it).
let post = () => {};
export function setJournalPoster(poster) {
  post = poster;
}

// Streams are told apart across pages loaded again during one run.
const pageNonce = `${Date.now().toString(36)}${Math.floor(Math.random() * 2 ** 32).toString(36)}`;
let streamCount = 0;

const waiting = new Set();
const hashWaiting = new Set(); // buffers whose first batch waits for its text's hash
let timer = null;
let idleWaiters = [];

// Two 32-bit lanes over the UTF-16 code units; the application computes the
// same (EditJournal::hashOf). Kept per text: a document never changes in place.
const hashes = new WeakMap();

// Hashes the text a slice at a time: `budget` code units, then `pause(next)`
// (none: all at once); `done` gets the result.
function hashing(doc, budget, pause, done) {
  let h1 = 0x811c9dc5 | 0;
  let h2 = 0x9747b28c | 0;
  const iter = doc.iter();
  const step = () => {
    let left = budget;
    while (left > 0 && !iter.next().done) {
      const s = iter.value;
      for (let i = 0; i < s.length; i++) {
        const c = s.charCodeAt(i);
        h1 = Math.imul(h1 ^ c, 16777619);
        h2 = Math.imul(h2 ^ c, 0x5bd1e995);
        h2 ^= h2 >>> 15;
      }
      left -= s.length + 1;
    }
    if (!iter.done) return pause(step);
    const known = { length: doc.length, lo: h1 >>> 0, hi: h2 >>> 0 };
    hashes.set(doc, known);
    done(known);
  };
  step();
}

export function hashText(doc) {
  const known = hashes.get(doc);
  if (known) return known;
  let result = null;
  hashing(doc, Infinity, null, (h) => (result = h));
  return result;
}

// A long text is hashed in slices between other work, so typing never waits
// for it; `done` runs once the hash is known.
const hashSlice = 1 << 20;
const hashingNow = new WeakMap();
function hashSoon(doc, done) {
  if (hashes.has(doc)) return done();
  const waiting = hashingNow.get(doc);
  if (waiting) return waiting.push(done);
  hashingNow.set(doc, [done]);
  hashing(doc, hashSlice, (next) => setTimeout(next, 0), () => {
    const all = hashingNow.get(doc);
    hashingNow.delete(doc);
    for (const f of all) f();
  });
}

function wire(text) {
  if (!/\p{Cs}/u.test(text)) return text;
  const units = new Array(text.length);
  for (let i = 0; i < text.length; i++) units[i] = text.charCodeAt(i);
  return units;
}

export function startJournal(buffer) {
  buffer.journal = { stream: `${pageNonce}-${++streamCount}`, seq: 0, pending: null, before: null, needBase: true };
}

// `changes` (a ChangeSet) turned `startDoc` into the buffer's text.
export function noteChanges(buffer, changes, startDoc) {
  const j = buffer.journal;
  if (!j || changes.empty) return;
  if (j.pending) j.pending = j.pending.compose(changes);
  else {
    j.pending = changes;
    j.before = startDoc;
  }
  waiting.add(buffer);
  if (timer === null) timer = setTimeout(flushAll, batchDelay);
}

export function flush(buffer) {
  const j = buffer.journal;
  waiting.delete(buffer);
  if (!j || !j.pending) return;
  const pending = j.pending;
  const before = j.before;
  j.pending = null;
  j.before = null;
  const changes = [];
  pending.iterChanges((fromA, toA, fromB, toB, inserted) => {
    changes.push([fromA, toA, wire(inserted.toString())]);
  });
  if (!changes.length) return;
  j.seq++;
  const message = { type: "edits", id: buffer.id, stream: j.stream, seq: j.seq, before: pending.length, after: pending.newLength, changes };
  if (j.needBase) {
    message.base = hashText(before);
    j.needBase = false;
  }
  post(message);
}

function flushAll() {
  timer = null;
  for (const buffer of [...waiting]) {
    const j = buffer.journal;
    // The first batch names the hash of its starting text: until that is
    // known the batch waits (and grows); then it goes at once.
    if (j && j.pending && j.needBase && !hashes.has(j.before)) {
      waiting.delete(buffer);
      hashWaiting.add(buffer);
      hashSoon(j.before, () => {
        hashWaiting.delete(buffer);
        if (buffer.journal !== j || !j.pending) return flushAll();
        waiting.add(buffer);
        if (timer === null) timer = setTimeout(flushAll, 0);
      });
      continue;
    }
    flush(buffer);
  }
  if (!waiting.size && !hashWaiting.size) for (const resolve of idleWaiters.splice(0)) resolve();
}

// Where the buffer's text stands in its stream, every change before sent.
export function journalMark(buffer) {
  flush(buffer);
  const j = buffer.journal;
  return j ? { stream: j.stream, seq: j.seq } : null;
}

// The buffer's text after batch `mark` (by default: now) is the file's, or
// for an untitled buffer the empty text; `cleanDoc` is that text. Batches
// made since then start from it, and the message says so with its hash.
export function journalClean(buffer, mark = null, cleanDoc = null) {
  const j = buffer.journal;
  if (!j) return;
  flush(buffer);
  if (!mark || mark.stream !== j.stream || mark.seq === j.seq || !cleanDoc) {
    post({ type: "journalClean", id: buffer.id, stream: j.stream, seq: j.seq });
    j.needBase = true;
    return;
  }
  post({ type: "journalClean", id: buffer.id, stream: j.stream, seq: mark.seq, base: hashText(cleanDoc) });
}

export function dropJournal(buffer) {
  waiting.delete(buffer);
  hashWaiting.delete(buffer);
  buffer.journal = null;
}

// Resolves once every change made so far has gone out in its batch, at the
// moment it would have anyway (for tests and benchmarks).
export function whenJournalled() {
  if (!waiting.size && !hashWaiting.size) return Promise.resolve(true);
  return new Promise((resolve) => idleWaiters.push(() => resolve(true)));
}
