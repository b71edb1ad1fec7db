// The diff page's line comparison (editor/src/linediff.js) alone, under node,
// on generated pairs of the kinds that cost it most: how many lines it calls
// changed and its CPU time (the least of three runs). With a second module path, the same pairs through
// that module too (an older linediff.js, to compare with).
//
//   node bench/linediff.mjs [MB] [other-linediff.js]      (default: 5)
import { compareTexts } from "../editor/src/linediff.js";

const mb = Number(process.argv[2] || 5);
const other = process.argv[3] ? await import(new URL(process.argv[3], `file://${process.cwd()}/`).href) : null;

let seed = 11;
const random = (n) => {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return Math.floor(((seed >>> 8) * n) / 16777216);
};
const words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet", "kilo", "lima", "mike"];
const line = () => {
  let text = "";
  while (text.length < 66) text += `${words[random(words.length)]} `;
  return text + random(100000);
};
const count = Math.round((mb * 1e6) / 72);
const join = (lines) => lines.join("\n") + "\n";
const changedAt = (lines, changes, make) => {
  const b = lines.slice();
  for (let i = 0; i < changes; i++) b[random(b.length)] = make(i);
  return b;
};

const pairs = {
  // Lines that each occur once, 10,000 of them changed in place.
  scattered: () => {
    const a = Array.from({ length: count }, line);
    return [a, changedAt(a, 10000, () => `CHANGED ${line()}`)];
  },
  // A third of the text three times over (no line occurs once), 22 lines changed.
  thrice: () => {
    const part = Array.from({ length: Math.round(count / 3) }, line);
    const a = [...part, ...part, ...part];
    return [a, changedAt(a, 22, (i) => `edited ${i}`)];
  },
  // CSV rows that repeat every 60 rows, 3 changed.
  "csv rows": () => {
    const a = Array.from({ length: count }, (_, i) => `${i % 60},${["north", "south", "east", "west"][i % 4]},${(i % 9) * 25},${i % 2 ? "yes" : "no"}`);
    return [a, changedAt(a, 3, (i) => `changed,row,${i}`)];
  },
  // Service logs: a few hundred distinct lines in all, 2,000 changed.
  logs: () => {
    const entry = () => `10:0${random(6)} ${["INFO", "WARN", "ERROR"][random(3)]} ${["auth", "db", "web", "queue"][random(4)]}: ${["request served", "retrying", "connection reset", "cache miss", "slow query"][random(5)]} ${random(20)}`;
    const a = Array.from({ length: count }, entry);
    return [a, changedAt(a, 2000, entry)];
  },
  // The costly case: lines drawn from 8 at random, 10,000 changed in place,
  // so many differences and no line that occurs once.
  "8 lines at random": () => {
    const pool = Array.from({ length: 8 }, line);
    const a = Array.from({ length: count }, () => pool[random(8)]);
    return [a, changedAt(a, 10000, () => pool[random(8)])];
  },
  // The same with the new text drawn afresh: differences everywhere.
  "8 lines, unrelated": () => {
    const pool = Array.from({ length: 8 }, line);
    return [Array.from({ length: count }, () => pool[random(8)]), Array.from({ length: count }, () => pool[random(8)])];
  },
  // Every line different.
  "every line": () => [Array.from({ length: count }, line), Array.from({ length: count }, () => `other ${line()}`)],
};

// The least CPU time of three runs (the first also pays for compiling).
const cpu = (run) => {
  let result = null;
  let least = Infinity;
  for (let round = 0; round < 3; round++) {
    const start = process.cpuUsage();
    result = run();
    const used = process.cpuUsage(start);
    least = Math.min(least, (used.user + used.system) / 1000);
  }
  return [result, least];
};

console.log(`| Pair (${mb} MB) | Lines | Changed lines | CPU |${other ? " Before: changed lines | Before: CPU |" : ""}`);
console.log(`|---|---|---|---|${other ? "---|---|" : ""}`);
for (const [name, make] of Object.entries(pairs)) {
  const [la, lb] = make();
  const a = join(la);
  const b = join(lb);
  const [found, ms] = cpu(() => compareTexts(a, b));
  let row = `| ${name} | ${la.length.toLocaleString("en-US")} | ${(found.added + found.removed).toLocaleString("en-US")} (${found.chunks.length / 4} changes) | ${Math.round(ms)} ms |`;
  if (other) {
    const [before, beforeMs] = cpu(() => other.compareTexts(a, b));
    row += ` ${(before.added + before.removed).toLocaleString("en-US")} (${before.chunks.length / 4} changes) | ${Math.round(beforeMs)} ms |`;
  }
  console.log(row);
}
