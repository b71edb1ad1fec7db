// Light and dark colours; the application says which one applies.
import { EditorView } from "@codemirror/view";
import { HighlightStyle, syntaxHighlighting, defaultHighlightStyle } from "@codemirror/language";
import { tags as t } from "@lezer/highlight";

const palettes = {
  light: {
    background: "#ffffff",
    foreground: "#1d1d1f",
    gutter: "#f5f5f7",
    gutterText: "#8e8e93",
    gutterBorder: "#e5e5ea",
    // See-through: the selection is drawn beneath the lines, and an opaque
    // active line hid it on the caret's line (#f2f6fc on white, as before).
    activeLine: "rgba(0, 80, 200, 0.051)",
    activeGutter: "#e8edf5",
    selection: "#b4d5fe",
    selectionBlurred: "#dcdcdc",
    cursor: "#000000",
    invisible: "#c0c0c6",
    guide: "#e0e0e6",
    panel: "#f5f5f7",
    match: "#fff3a3",
    link: "#0a58ca",
  },
  dark: {
    background: "#1e1e1e",
    foreground: "#dcdcdc",
    gutter: "#252526",
    gutterText: "#7d7d83",
    gutterBorder: "#333336",
    activeLine: "rgba(130, 155, 190, 0.12)",
    activeGutter: "#303339",
    selection: "#264f78",
    selectionBlurred: "#3a3d41",
    cursor: "#f0f0f0",
    invisible: "#55555c",
    guide: "#3a3a40",
    panel: "#252526",
    match: "#5c4f14",
    link: "#6cb4ff",
  },
};

function baseTheme(p, dark) {
  return EditorView.theme(
    {
      "&": { color: p.foreground, backgroundColor: p.background },
      ".cm-content": { caretColor: p.cursor },
      ".cm-cursor, .cm-dropCursor": { borderLeftColor: p.cursor },
      "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection":
        { backgroundColor: p.selection },
      ".cm-selectionBackground": { backgroundColor: p.selectionBlurred },
      ".cm-gutters": { backgroundColor: p.gutter, color: p.gutterText, borderRight: `1px solid ${p.gutterBorder}` },
      ".cm-activeLine": { backgroundColor: p.activeLine },
      ".cm-activeLineGutter": { backgroundColor: p.activeGutter },
      ".cm-line": { padding: "0 4px 0 6px" },
      ".cm-panels": { backgroundColor: p.panel, color: p.foreground },
      ".cm-searchMatch": { backgroundColor: p.match },
      // The match the selection covers shows as selected, not as one more match.
      ".cm-searchMatch-selected": { outline: `1px solid ${p.link}`, backgroundColor: p.selection },
      ".cm-highlightSpace": { backgroundImage: `radial-gradient(circle at 50% 55%, ${p.invisible} 15%, transparent 5%)` },
      ".cm-highlightTab": {
        backgroundImage: `url('data:image/svg+xml,<svg xmlns="http://www.w3.org/2000/svg" width="200" height="20"><path stroke="${encodeURIComponent(p.invisible)}" stroke-width="1" fill="none" d="M3 10H196L190 5M196 10L190 15"/></svg>')`,
      },
      ".cm-qw-eol": { color: p.invisible, pointerEvents: "none", userSelect: "none" },
      ".cm-qw-guides": {
        backgroundImage: `linear-gradient(to right, ${p.guide} 1px, transparent 1px)`,
        backgroundSize: "calc(var(--qw-tab, 4) * 1ch) 100%",
        backgroundRepeat: "repeat-x",
      },
      ".cm-qw-link": { textDecoration: "underline", textDecorationColor: p.link },
      ".cm-qw-ctrl .cm-qw-link": { color: p.link, cursor: "pointer" },
      ".cm-foldPlaceholder": { backgroundColor: p.gutter, border: `1px solid ${p.gutterBorder}`, color: p.gutterText },
      ".cm-tooltip": { backgroundColor: p.panel, color: p.foreground, border: `1px solid ${p.gutterBorder}` },
    },
    { dark },
  );
}

const darkHighlight = HighlightStyle.define([
  { tag: t.meta, color: "#9b9b9b" },
  { tag: t.link, textDecoration: "underline" },
  { tag: t.heading, textDecoration: "underline", fontWeight: "bold", color: "#6cb4ff" },
  { tag: t.emphasis, fontStyle: "italic" },
  { tag: t.strong, fontWeight: "bold" },
  { tag: t.strikethrough, textDecoration: "line-through" },
  { tag: t.keyword, color: "#fc5fa3" },
  { tag: [t.atom, t.bool, t.url, t.contentSeparator, t.labelName], color: "#d0a8ff" },
  { tag: [t.literal, t.inserted], color: "#b5cea8" },
  { tag: [t.string, t.deleted], color: "#fc6a5d" },
  { tag: [t.regexp, t.escape, t.special(t.string)], color: "#ff8170" },
  { tag: t.definition(t.variableName), color: "#67b7a4" },
  { tag: t.local(t.variableName), color: "#9cdcfe" },
  { tag: [t.typeName, t.namespace], color: "#5dd8ff" },
  { tag: t.className, color: "#5dd8ff" },
  { tag: [t.special(t.variableName), t.macroName], color: "#fd8f3f" },
  { tag: t.definition(t.propertyName), color: "#67b7a4" },
  { tag: t.comment, color: "#7f8c98", fontStyle: "italic" },
  { tag: t.number, color: "#d9c97c" },
  { tag: t.tagName, color: "#fc5fa3" },
  { tag: t.attributeName, color: "#d0a8ff" },
  { tag: t.attributeValue, color: "#fc6a5d" },
  { tag: t.propertyName, color: "#9cdcfe" },
  { tag: t.invalid, color: "#ff5555" },
]);

export function appearanceExtension(dark) {
  return dark
    ? [baseTheme(palettes.dark, true), syntaxHighlighting(darkHighlight)]
    : [baseTheme(palettes.light, false), syntaxHighlighting(defaultHighlightStyle)];
}

// The font the application chose, at its size; the family falls back to the
// system's monospace face.
function cssString(text) {
  return '"' + text.replace(/[\\"]/g, "\\$&").replace(/[\n\r\f]/g, " ") + '"';
}

export function fontTheme(fontSize, fontName) {
  const family = fontName ? `${cssString(fontName)}, monospace` : "monospace";
  return EditorView.theme({
    "&": { fontSize: `${fontSize}px` },
    ".cm-scroller": { fontFamily: family, lineHeight: "1.35" },
  });
}

// Colours of a comparison: the old side in red, the new side in green, the
// changed characters themselves stronger than their lines.
const diffPalettes = {
  light: {
    removedLine: "#ffecec",
    removedText: "#ffb6b6",
    removedGutter: "#e5534b",
    addedLine: "#e6ffec",
    addedText: "#abf2bc",
    addedGutter: "#2da44e",
    spacer: "#f6f8fa",
    spacerStripe: "#eaeef2",
    collapsed: "#eef3fb",
    collapsedText: "#47607f",
  },
  dark: {
    removedLine: "#3c1f22",
    removedText: "#7d2b30",
    removedGutter: "#f85149",
    addedLine: "#1b3324",
    addedText: "#23633a",
    addedGutter: "#3fb950",
    spacer: "#232427",
    spacerStripe: "#2b2d31",
    collapsed: "#25303d",
    collapsedText: "#9fb7d4",
  },
};

function diffTheme(d, dark) {
  return EditorView.theme(
    {
      "&.cm-merge-a .cm-changedLine, .cm-deletedChunk": { backgroundColor: d.removedLine },
      "&.cm-merge-b .cm-changedLine": { backgroundColor: d.addedLine },
      "&.cm-merge-a .cm-changedText, .cm-deletedChunk .cm-deletedText": { background: d.removedText, borderRadius: "2px" },
      "&.cm-merge-b .cm-changedText": { background: d.addedText, borderRadius: "2px" },
      "&.cm-merge-a .cm-changedLineGutter, .cm-deletedLineGutter": { background: d.removedGutter },
      "&.cm-merge-b .cm-changedLineGutter": { background: d.addedGutter },
      ".cm-changeGutter": { width: "4px", paddingLeft: "0" },
      ".cm-mergeSpacer": {
        backgroundImage: `repeating-linear-gradient(-45deg, ${d.spacer} 0 6px, ${d.spacerStripe} 6px 8px)`,
      },
      ".cm-collapsedLines": {
        color: d.collapsedText,
        background: d.collapsed,
        fontFamily: "system-ui, sans-serif",
        fontSize: "90%",
        padding: "3px 10px",
        borderTop: `1px solid ${d.spacerStripe}`,
        borderBottom: `1px solid ${d.spacerStripe}`,
      },
      ".cm-collapsedLines:hover": { textDecoration: "underline" },
      // The stock marks are a character many fonts lack.
      ".cm-collapsedLines:before": { content: '"\\2195"', marginInlineEnd: "6px" },
      ".cm-collapsedLines:after": { content: '""', marginInlineStart: "0" },
      ".cm-qw-currentChunk": { boxShadow: `inset 3px 0 0 ${dark ? "#e3b341" : "#bf8700"}` },
    },
    { dark },
  );
}

export function diffAppearanceExtension(dark) {
  return [appearanceExtension(dark), diffTheme(dark ? diffPalettes.dark : diffPalettes.light, dark)];
}

export function backgroundFor(dark) {
  return dark ? palettes.dark.background : palettes.light.background;
}
