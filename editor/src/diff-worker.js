// Runs in the diff page's worker: compares two texts and answers with the
// stretches of changed lines as a flat list (fromA, toA, fromB, toB for
// each), which crosses back to the page far more cheaply than a list of
// objects. A text comes as a string or, when it is long, as its UTF-8 bytes,
// which the page hands over without copying and which are decoded here, off
// the page's thread.
import { compareLines, withLineFeeds } from "./linediff.js";

const utf8 = new TextDecoder("utf-8", { ignoreBOM: true });
const asText = (value) => withLineFeeds(typeof value === "string" ? value : utf8.decode(value));

self.onmessage = (event) => {
  const { job, a, b } = event.data;
  try {
    const found = compareLines(asText(a), asText(b));
    const chunks = Float64Array.from(found.chunks);
    self.postMessage({ job, chunks, added: found.added, removed: found.removed }, [chunks.buffer]);
  } catch (error) {
    self.postMessage({ job, error: String(error && error.message ? error.message : error) });
  }
};
