// Syntax modes by the names the application uses.
import { StreamLanguage } from "@codemirror/language";
import { python } from "@codemirror/lang-python";
import { html } from "@codemirror/lang-html";
import { java } from "@codemirror/lang-java";
import { javascript } from "@codemirror/lang-javascript";
import { php } from "@codemirror/lang-php";
import { css } from "@codemirror/lang-css";
import { json } from "@codemirror/lang-json";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { xml } from "@codemirror/lang-xml";
import { shell } from "@codemirror/legacy-modes/mode/shell";

const makers = {
  text: () => [],
  python: () => python(),
  html: () => html(),
  java: () => java(),
  javascript: () => javascript({ jsx: true }),
  typescript: () => javascript({ typescript: true }),
  php: () => php(),
  css: () => css(),
  json: () => json(),
  markdown: () => markdown({ base: markdownLanguage }),
  xml: () => xml(),
  shell: () => StreamLanguage.define(shell),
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
