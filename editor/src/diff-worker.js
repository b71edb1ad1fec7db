// Runs in the diff page's worker: compares two texts and answers with the
// stretches of changed lines as a flat list (fromA, toA, fromB, toB for
// each), which crosses back to the page far more cheaply than a list of
// objects.
//
// A job's texts come in messages, side by side (0 old, 1 new): short texts
// as strings, long ones as their UTF-8 bytes in pieces. The comparison
// follows the texts' common start as the pieces come, so little is left to
// do once both are complete: `ends` asks where the texts stop and start being
// the same (the page makes the new document out of the old one's parts),
// `compare` for the answer; `drop` forgets a job the page no longer waits for.
import { LineComparison } from "./linediff.js";

const jobs = new Map();
const encoder = new TextEncoder();

self.onmessage = (event) => {
  const { job: id, side, text, bytes, ends, compare, drop } = event.data;
  try {
    if (drop) {
      jobs.delete(id);
      return;
    }
    let job = jobs.get(id);
    if (side === 0 || side === 1) {
      if (!job) jobs.set(id, (job = new LineComparison()));
      if (typeof text === "string") job.add(side, encoder.encode(text));
      else if (bytes instanceof Uint8Array) job.add(side, bytes);
      return;
    }
    // A job that failed is gone: asking again must not compare nothing.
    if (!job) throw new Error("no such comparison");
    if (ends) {
      self.postMessage({ job: id, ends: job.ends() });
      return;
    }
    if (!compare) return;
    jobs.delete(id);
    const found = job.result();
    const chunks = Float64Array.from(found.chunks);
    self.postMessage({ job: id, chunks, added: found.added, removed: found.removed }, [chunks.buffer]);
  } catch (error) {
    jobs.delete(id);
    self.postMessage({ job: id, error: String(error && error.message ? error.message : error) });
  }
};
