// Syntax modes by the names the application uses.
//
// Each mode's package is required when a document first needs it, not
// imported: the bundler then starts a package (building its parser tables)
// only on that first call, instead of every one of them while the page loads,
// which the application waits for at launch.
import { StreamLanguage } from "@codemirror/language";

const makers = {
  text: () => [],
  python: () => require("@codemirror/lang-python").python(),
  html: () => require("@codemirror/lang-html").html(),
  java: () => require("@codemirror/lang-java").java(),
  javascript: () => require("@codemirror/lang-javascript").javascript({ jsx: true }),
  typescript: () => require("@codemirror/lang-javascript").javascript({ typescript: true }),
  php: () => require("@codemirror/lang-php").php(),
  css: () => require("@codemirror/lang-css").css(),
  json: () => require("@codemirror/lang-json").json(),
  markdown: () => {
    const { markdown, markdownLanguage } = require("@codemirror/lang-markdown");
    return markdown({ base: markdownLanguage });
  },
  xml: () => require("@codemirror/lang-xml").xml(),
  shell: () => StreamLanguage.define(require("@codemirror/legacy-modes/mode/shell").shell),
};

const cache = new Map();

export function isLanguage(name) {
  return typeof name === "string" && Object.prototype.hasOwnProperty.call(makers, name);
}

// Unknown names fall back to plain text.
export function languageSupport(name) {
  const key = isLanguage(name) ? name : "text";
  if (!cache.has(key)) cache.set(key, makers[key]());
  return cache.get(key);
}
