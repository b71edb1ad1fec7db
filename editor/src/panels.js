// The editor's find & replace panel and the look of every panel and dialog
// of the page (find, go to line): the application's font, colours and Title
// Case labels, like the rest of the window.
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import {
  SearchQuery,
  closeSearchPanel,
  findNext,
  findPrevious,
  getSearchQuery,
  replaceAll,
  replaceNext,
  selectMatches,
  setSearchQuery,
} from "@codemirror/search";

// The labels the editor library's panels and dialogs take from the state.
export const phrases = EditorState.phrases.of({
  "Go to line": "Go to Line",
  go: "Go",
  close: "Close",
  Find: "Find",
  Replace: "Replace",
});

function element(tag, attributes = {}, children = []) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
    else if (value === true) node.setAttribute(key, "");
    else if (value !== false && value !== undefined) node.setAttribute(key, value);
  }
  for (const child of children) node.append(child);
  return node;
}

// Find and Replace first, then the buttons, then the options, for the
// keyboard as for the eye; the grid places them in two rows.
export function createSearchPanel(view) {
  let query = getSearchQuery(view.state);
  const field = (name, label, value) =>
    element("input", {
      class: "cm-textfield",
      name,
      form: "",
      "aria-label": label,
      value,
      oninput: commit,
      onchange: commit,
      onkeyup: commit,
    });
  const searchField = field("search", "Find", query.search);
  searchField.setAttribute("main-field", "true");
  const replaceField = field("replace", "Replace", query.replace);
  const checkbox = (name, checked) => element("input", { type: "checkbox", name, form: "", onchange: commit, checked });
  const caseField = checkbox("case", query.caseSensitive);
  const wordField = checkbox("word", query.wholeWord);
  const reField = checkbox("re", query.regexp);
  const button = (name, label, run, area) =>
    element("button", { class: "cm-button", name, type: "button", style: `grid-area: ${area}`, onclick: () => run(view) }, [label]);
  const readOnly = view.state.readOnly;
  const labelFor = (text, input, area) => element("label", { class: "cm-qw-fieldLabel", style: `grid-area: ${area}` }, [text, input]);

  const dom = element("div", { class: "cm-search cm-qw-search", onkeydown: keydown }, [
    labelFor("Find:", searchField, "find"),
    ...(readOnly ? [] : [labelFor("Replace:", replaceField, "replace")]),
    button("next", "Next", findNext, "next"),
    button("prev", "Previous", findPrevious, "prev"),
    button("select", "Select Matches", selectMatches, "select"),
    ...(readOnly
      ? []
      : [button("replace", "Replace", replaceNext, "replaceOne"), button("replaceAll", "Replace All", replaceAll, "replaceAll")]),
    element("div", { class: "cm-qw-options", style: "grid-area: options" }, [
      element("label", {}, [caseField, "Case sensitive"]),
      element("label", {}, [wordField, "Entire word"]),
      element("label", {}, [reField, "Grep (regular expression)"]),
    ]),
    element("button", { name: "close", type: "button", "aria-label": "Close", title: "Close", onclick: () => closeSearchPanel(view), style: "grid-area: close" }, ["×"]),
  ]);

  function commit() {
    const next = new SearchQuery({
      search: searchField.value,
      caseSensitive: caseField.checked,
      regexp: reField.checked,
      wholeWord: wordField.checked,
      replace: replaceField.value,
    });
    if (!next.eq(query)) {
      query = next;
      view.dispatch({ effects: setSearchQuery.of(next) });
    }
  }

  function keydown(event) {
    if (runScopeHandlers(view, event, "search-panel")) {
      event.preventDefault();
    } else if (event.keyCode === 13 && event.target === searchField) {
      event.preventDefault();
      (event.shiftKey ? findPrevious : findNext)(view);
    } else if (event.keyCode === 13 && event.target === replaceField) {
      event.preventDefault();
      replaceNext(view);
    }
  }

  return {
    dom,
    top: false,
    mount() {
      searchField.select();
    },
    update(update) {
      for (const tr of update.transactions)
        for (const effect of tr.effects) {
          if (!effect.is(setSearchQuery) || effect.value.eq(query)) continue;
          query = effect.value;
          searchField.value = query.search;
          replaceField.value = query.replace;
          caseField.checked = query.caseSensitive;
          reField.checked = query.regexp;
          wordField.checked = query.wholeWord;
        }
    },
  };
}

// Replace All leaves the caret where it was (moved along with the text),
// nothing selected: a selection made by the command alone would be replaced
// by the next key the user types.
export const replaceAllKeepsTheCaret = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || !tr.isUserEvent("input.replace.all")) return tr;
  const head = tr.changes.mapPos(tr.startState.selection.main.head, 1);
  return [tr, { selection: EditorSelection.cursor(head), sequential: true }];
});

// The panels in the application's font and colours (set as CSS variables by
// setAppearance; see chromeVariables), with fall-backs for a page on its own.
// Every rule names the editor's class twice: the library's own light and
// dark rules for panels, buttons and fields name two classes, and these
// must win over them.
const panelRules = {
  ".cm-panels": {
    fontFamily: "var(--qw-ui-font, system-ui, sans-serif)",
    fontSize: "var(--qw-ui-size, 13px)",
    backgroundColor: "var(--qw-window, #efefef)",
    color: "var(--qw-window-text, #1d1d1f)",
  },
  ".cm-panels-bottom": { borderTop: "1px solid var(--qw-mid, #c8c8c8)" },
  ".cm-panels-top": { borderBottom: "1px solid var(--qw-mid, #c8c8c8)" },
  ".cm-panel input, .cm-panel button, .cm-panel label": { fontFamily: "inherit", fontSize: "inherit", margin: "0" },
  ".cm-panel.cm-qw-search": {
    display: "grid",
    gridTemplateColumns: "minmax(14em, 28em) auto auto auto 1fr auto",
    gridTemplateAreas: '"find next prev select options close" "replace replaceOne replaceAll . options close"',
    alignItems: "center",
    gap: "5px 6px",
    padding: "6px 8px",
  },
  ".cm-qw-fieldLabel": { display: "flex", alignItems: "center", gap: "6px", whiteSpace: "nowrap" },
  ".cm-qw-fieldLabel input": { flex: "1", minWidth: "0" },
  ".cm-qw-options": { display: "flex", flexWrap: "wrap", alignItems: "center", gap: "4px 12px", paddingLeft: "6px" },
  ".cm-qw-options label": { display: "inline-flex", alignItems: "center", gap: "4px", whiteSpace: "nowrap" },
  ".cm-panel input[type=checkbox]": { margin: "0", accentColor: "var(--qw-highlight, #3584e4)" },
  ".cm-textfield": {
    font: "inherit",
    padding: "3px 5px",
    color: "var(--qw-text, #1d1d1f)",
    backgroundColor: "var(--qw-base, #ffffff)",
    border: "1px solid var(--qw-mid, #b8b8b8)",
    borderRadius: "3px",
    outline: "none",
  },
  ".cm-textfield:focus": { borderColor: "var(--qw-highlight, #3584e4)", boxShadow: "0 0 0 1px var(--qw-highlight, #3584e4)" },
  ".cm-button": {
    font: "inherit",
    padding: "3px 12px",
    color: "var(--qw-button-text, #1d1d1f)",
    backgroundColor: "var(--qw-button, #f4f4f4)",
    backgroundImage: "none",
    border: "1px solid var(--qw-mid, #b8b8b8)",
    borderRadius: "3px",
    whiteSpace: "nowrap",
  },
  ".cm-button:hover": { filter: "brightness(1.05)" },
  ".cm-button:active": { filter: "brightness(0.9)", backgroundImage: "none" },
  ".cm-panel button:focus-visible": { outline: "2px solid var(--qw-highlight, #3584e4)", outlineOffset: "1px" },
  ".cm-panel button[name=close], .cm-dialog-close": {
    font: "inherit",
    fontSize: "130%",
    lineHeight: "1",
    padding: "0 4px",
    color: "var(--qw-window-text, #1d1d1f)",
    backgroundColor: "transparent",
    border: "none",
  },
  ".cm-panel.cm-qw-search button[name=close]": { position: "static", alignSelf: "start" },
  ".cm-panel.cm-dialog": { padding: "6px 34px 6px 8px" },
  ".cm-dialog form": { display: "flex", alignItems: "center", gap: "6px" },
  ".cm-dialog label": { display: "flex", alignItems: "center", gap: "6px", fontSize: "inherit" },
  ".cm-dialog-close": { top: "6px", right: "8px" },
};

const scope = "&.cm-editor.cm-editor ";
export const panelTheme = EditorView.theme(
  Object.fromEntries(
    Object.entries(panelRules).map(([selector, style]) => [
      selector
        .split(",")
        .map((part) => scope + part.trim())
        .join(", "),
      style,
    ]),
  ),
);

// The CSS variables the panel theme reads, from the application's font and
// palette as setAppearance hands them over. Unknown or malformed entries
// are left out, so the theme's fall-backs apply.
export function chromeVariables(chrome) {
  const variables = {};
  if (!chrome || typeof chrome !== "object") return variables;
  const colour = /^#[0-9a-fA-F]{6}$/;
  const names = {
    window: "--qw-window",
    windowText: "--qw-window-text",
    base: "--qw-base",
    text: "--qw-text",
    button: "--qw-button",
    buttonText: "--qw-button-text",
    highlight: "--qw-highlight",
    mid: "--qw-mid",
  };
  for (const [key, variable] of Object.entries(names))
    if (typeof chrome[key] === "string" && colour.test(chrome[key])) variables[variable] = chrome[key];
  if (typeof chrome.font === "string" && chrome.font)
    variables["--qw-ui-font"] = `"${chrome.font.replace(/[\\"]/g, "\\$&").replace(/[\n\r\f]/g, " ")}", system-ui, sans-serif`;
  if (typeof chrome.fontSize === "number" && chrome.fontSize > 0 && chrome.fontSize < 200) variables["--qw-ui-size"] = `${chrome.fontSize}px`;
  return variables;
}
