// Runs in the diff page's worker: compares two texts and answers with the
// changes as a flat list (fromA, toA, fromB, toB for each), which crosses
// back to the page far more cheaply than a list of objects.
import { compareTexts } from "./linediff.js";

self.onmessage = (event) => {
  const { job, a, b, budget } = event.data;
  try {
    const flat = Float64Array.from(compareTexts(a, b, budget));
    self.postMessage({ job, flat }, [flat.buffer]);
  } catch (error) {
    self.postMessage({ job, error: String(error && error.message ? error.message : error) });
  }
};
