// Runs in the diff page's worker: compares two texts and answers with the
// stretches of changed lines as a flat list (fromA, toA, fromB, toB for
// each), which crosses back to the page far more cheaply than a list of
// objects.
//
// A job's texts come in messages, side by side (0 old, 1 new): short texts
// as strings, long ones as their UTF-8 bytes in pieces, each moved over (not
// copied) once the page has made its own document of it. The comparison
// follows the texts' common start as the pieces come, so little is left to
// do when `compare` asks for the answer; `drop` forgets a job the page no
// longer waits for.
import { LineComparison } from "./linediff.js";

const jobs = new Map();
const encoder = new TextEncoder();

function jobFor(id) {
  let job = jobs.get(id);
  if (!job) {
    job = new LineComparison();
    jobs.set(id, job);
  }
  return job;
}

self.onmessage = (event) => {
  const { job: id, side, text, bytes, compare, drop } = event.data;
  try {
    if (drop) {
      jobs.delete(id);
      return;
    }
    const job = jobFor(id);
    if (side === 0 || side === 1) {
      if (typeof text === "string") job.add(side, encoder.encode(text));
      else if (bytes instanceof Uint8Array) job.add(side, bytes);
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
