// How the editor page can best turn a large document into frames of UTF-8:
// the whole text joined first, or slices of it of several sizes, each encoded
// into one reused buffer. Runs under node on the page's own CodeMirror.
//
//   node bench/page_slices.mjs [MB] [short|long]      (default: 50 short)
import { Text } from "../editor/node_modules/@codemirror/state/dist/index.js";

const mb = Number(process.argv[2] || 50);
const long = process.argv[3] === "long";
const words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "theta", "kappa", "lambda"];
const lines = [];
let size = 0;
let seed = 1;
while (size < mb * 1e6) {
  let line = "";
  const target = long ? 20000 : 40 + (seed % 80);
  while (line.length < target) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    line += words[seed % words.length] + " ";
  }
  lines.push(line);
  size += line.length + 1;
}
const doc = Text.of(lines);
lines.length = 0;

const encoder = new TextEncoder();
const frameUnits = 256 * 1024;
const buffer = new Uint8Array(3 * frameUnits + 1);
const anySurrogate = /[\uD800-\uDFFF]/;
let total = 0;

function joined() {
  const text = doc.toString();
  for (let at = 0; at < text.length; at += frameUnits)
    total += encoder.encodeInto(text.slice(at, Math.min(text.length, at + frameUnits)), buffer).written;
}

function slices(units) {
  return () => {
    let at = 0;
    while (at < doc.length) {
      let written = 0;
      const end = Math.min(doc.length, at + frameUnits);
      while (at < end) {
        const to = Math.min(end, at + units);
        const slice = doc.sliceString(at, to);
        anySurrogate.test(slice);
        written += encoder.encodeInto(slice, buffer.subarray(written)).written;
        at = to;
      }
      total += written;
    }
  };
}

const ways = [["joined, then 256 Ki-unit slices", joined]];
for (const units of [16, 32, 48, 64, 128]) ways.push([`slices of ${units} Ki units`, slices(units * 1024)]);
console.log(`${mb} MB, ${doc.lines} lines; CPU of three rounds`);
for (const [name, way] of ways) {
  const rounds = [];
  for (let r = 0; r < 3; r++) {
    const start = process.cpuUsage();
    way();
    const used = process.cpuUsage(start);
    rounds.push(Math.round((used.user + used.system) / 1000));
  }
  console.log(`| ${name} | ${rounds.join(" / ")} ms |`);
}
