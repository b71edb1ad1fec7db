/*
 * Pins the set of languages and how a text's language is chosen from its file name and opening
 * characters. One test walks the language list beside a table of raw values and titles; the other
 * feeds name and text pairs to detect and compares the result. Together the rows fix the
 * precedence: a known extension or shell dotfile name wins, then the shebang line, then markup at
 * the very start, and plain text is the fallback.
 */
#include "textfile/Language.h"

#include <gtest/gtest.h>

#include <string>

namespace qwed {
namespace {

TEST(Language, CasesRawValuesAndTitles) {
    const std::pair<const char*, const char*> expected[] = {
        {"text", "Text"},     {"python", "Python"}, {"html", "HTML"},         {"java", "Java"},
        {"javascript", "JavaScript"}, {"typescript", "TypeScript"}, {"php", "PHP"}, {"css", "CSS"},
        {"json", "JSON"},     {"markdown", "Markdown"}, {"xml", "XML"},        {"shell", "Shell Script"},
    };
    // Stops the test here if the count differs, since the loop below indexes both tables up to 12.
    // The tables are matched by position, so reordering allCases fails as well.
    ASSERT_EQ(Language::allCases.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        const Language l = Language::allCases[i];
        EXPECT_EQ(l.rawValue(), expected[i].first);
        EXPECT_EQ(l.id(), expected[i].first);
        EXPECT_EQ(l.title(), expected[i].second);
        EXPECT_EQ(Language::fromRawValue(expected[i].first), l);
    }
    // The lookup is exact: other letter case, a trailing space, an empty string and file
    // extensions such as "sh" all give no language.
    for (const char* bad : {"Text", "PYTHON", "", "shell ", "sh", "js"}) EXPECT_FALSE(Language::fromRawValue(bad)) << bad;
}

TEST(Language, Detect) {
    struct Case {
        // Empty for an untitled document, which leaves only the text to judge by.
        std::optional<std::u16string> name;
        std::u16string text;
        Language expected;
    };
    // The two characters of "#!" and 298 fillers use up the 300 characters, so "python" starts at
    // the 301st and must not be found.
    const std::u16string longShebang = u"#!" + std::u16string(298, u'x') + u"python";
    const Case cases[] = {
        {u"Script.PY", u"", Language::python},
        {u"a.pyi", u"", Language::python},
        {u"index.XHTML", u"", Language::html},
        {u"Main.java", u"", Language::java},
        {u"app.mjs", u"", Language::javascript},
        {u"x.tsx", u"", Language::typescript},
        {u"lib.inc", u"", Language::php},
        {u"site.css", u"", Language::css},
        {u"c.jsonc", u"", Language::json},
        {u"README.md", u"", Language::markdown},
        {u"Info.plist", u"", Language::xml},
        {u"run.command", u"", Language::shell},
        {u"archive.tar.sh", u"", Language::shell},
        // The extension decides before the content.
        {u"page.json", u"<?php echo 1;", Language::json},
        {u".bashrc", u"", Language::shell},
        {u".zshrc", u"", Language::shell},
        {u".bash_profile", u"", Language::shell},
        {u".BASHRC", u"", Language::text},
        {u".BASHRC", u"#!/bin/bash\n", Language::shell},
        {u"notes", u"#!/usr/bin/env python3\nprint(1)", Language::python},
        {u"notes.txt", u"#!/usr/bin/env python3\n", Language::python},
        {u"tool", u"#!/bin/zsh -f\n", Language::shell},
        {u"tool", u"#!/bin/sh\n", Language::shell},
        {u"tool", u"#!/usr/bin/env bash\n", Language::shell},
        {u"tool", u"#!/bin/dash\n", Language::text},
        {u"tool", u"#!/usr/bin/env nodejs\n", Language::javascript},
        {u"tool", u"#!/usr/bin/php\n", Language::php},
        {u"tool", u"#!/usr/bin/perl\n<?php", Language::text},
        {u"tool", u"#!/usr/bin/perl\nsh", Language::text},
        {std::nullopt, u"", Language::text},
        {std::nullopt, u"<!DOCTYPE html>\n<html>", Language::html},
        {std::nullopt, u"<HTML><body>", Language::html},
        {std::nullopt, u" <html>", Language::text},
        {std::nullopt, u"<?PHP\necho 1;", Language::php},
        {std::nullopt, u"<?xml version=\"1.0\"?>", Language::xml},
        {std::nullopt, u"\uFEFF<?xml version=\"1.0\"?>", Language::text},
        {std::nullopt, u"plain words", Language::text},
        {u"no.ext.unknown", u"<?xml?>", Language::xml},
        {u"file.", u"<html>", Language::html},
        // Only the first 300 characters are looked at.
        {std::nullopt, longShebang, Language::text},
        {std::nullopt, u"#!" + std::u16string(290, u'x') + u" python", Language::python},
        // Combining marks: 300 grapheme clusters, not code units.
        {std::nullopt, u"#!" + [] {
             std::u16string s;
             // Each round adds one visible character made of two code units. With "#!" and
             // "python" that is 298 clusters but 588 units, so a limit counted in units would end
             // before "python".
             for (int i = 0; i < 290; ++i) s += u"e\u0301";
             return s;
         }() + u"python", Language::python},
    };
    for (const Case& c : cases) {
        // The view borrows the string in the table row, which outlives the call.
        const std::optional<std::u16string_view> name =
            c.name ? std::optional<std::u16string_view>(*c.name) : std::nullopt;
        EXPECT_EQ(Language::detect(name, c.text), c.expected)
            << (c.name ? std::string(c.name->begin(), c.name->end()) : std::string("(untitled)")) << " / "
            << std::string(c.text.begin(), c.text.begin() + std::min<size_t>(c.text.size(), 40));
    }
}

}  // namespace
}  // namespace qwed
