// What the update dialog shows of release notes from the server: formatting
// kept, anything that could load or run something left out.
#include "updates/ReleaseNotes.h"

#include <gtest/gtest.h>

namespace qwed::test {
namespace {

TEST(ReleaseNotes, OnlyHarmlessFormattingAndHttpsLinksSurvive) {
    struct Case {
        const char* name;
        QString html;
        QString expected;
    };
    // Scripts, styles, iframes and objects go with everything inside them, whereas a refused link
    // loses its tags and keeps its text. References in a target are read before it is judged:
    // jav&#x61;script becomes javascript, and &quot; becomes a real quote, so both links are
    // refused. Text is read the same way and then escaped again, so &lt;img stays visible text and
    // never turns into a tag.
    const Case cases[] = {
        {"formatting is kept, attributes are not",
         "<h2 class=x>New</h2><ul><li onclick=\"steal()\">Faster <b>search</b></li></ul>",
         "<h2>New</h2><ul><li>Faster <b>search</b></li></ul>"},
        {"scripts and styles go with their contents",
         "a<script>alert('<b>x</b>')</script>b<style>p{background:url(https://t.example/p)}</style>c",
         "abc"},
        {"images, frames and forms load nothing",
         "<img src=\"https://t.example/pixel.png\"><iframe src=\"https://t.example\">inner</iframe>"
         "<object data=x>o</object><form action=\"https://t.example\"><input value=v></form>ok",
         "ok"},
        {"https links keep only their target",
         "<a href=\"https://example.org/notes?a=1&amp;b=2\" onclick=\"x()\" style=\"color:red\">notes</a>",
         "<a href=\"https://example.org/notes?a=1&amp;b=2\">notes</a>"},
        {"other links lose their target, not their text",
         "<a href=\"javascript:alert(1)\">one</a> <a href='file:///etc/passwd'>two</a> "
         "<a href=\"http://example.org\">three</a> <a href=\"jav&#x61;script:x\">four</a>",
         "one two three four"},
        {"a quote in a target cannot break out",
         "<a href=\"https://example.org/&quot;onmouseover=&quot;x\">q</a>",
         "q"},
        {"text is escaped after its references are read",
         "1 &lt; 2 &amp;&amp; <code>&lt;img src=x&gt;</code>",
         "1 &lt; 2 &amp;&amp; <code>&lt;img src=x&gt;</code>"},
        {"comments, doctypes and a tag left open disappear",
         "<!doctype html><!-- <script>x</script> -->Text<a href=\"https://e.org\"",
         "Text"},
        {"an anchor left open is closed", "<a href=\"https://e.org\">open", "<a href=\"https://e.org\">open</a>"},
        {"nested dropped elements end together", "<svg><script>x</script><style>y</style></svg>after", "after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole strings are compared, so a stray attribute, space or end tag fails the case.
        EXPECT_EQ(ReleaseNotes::sanitize(c.html), c.expected);
    }
}

TEST(ReleaseNotes, BodiesByTypeAndTheFallbackLink) {
    // The charset parameter doesn't hide the type. Plain text has its markup escaped, and the
    // pre-wrap style keeps its line breaks visible.
    EXPECT_EQ(ReleaseNotes::fromBody("<b>bold</b>\nline", "text/plain; charset=utf-8"),
              "<p style=\"white-space: pre-wrap\">&lt;b&gt;bold&lt;/b&gt;\nline</p>");
    EXPECT_EQ(ReleaseNotes::fromBody("<b>bold</b><script>x</script>", "text/html"), "<b>bold</b>");
    // A body without a type is read as HTML, and so goes through the same filtering.
    EXPECT_EQ(ReleaseNotes::fromBody("<b>bold</b>", QString()), "<b>bold</b>");

    EXPECT_EQ(ReleaseNotes::unavailable(QUrl("https://example.org/notes/1.2.html")),
              "<p>The release notes could not be loaded. Read them at "
              "<a href=\"https://example.org/notes/1.2.html\">https://example.org/notes/1.2.html</a>.</p>");
    // Plain HTTP on loopback may be fetched from, but is shown as text without a link. The tag in
    // the query checks that the address is escaped too; the comparison stops at a= so that the
    // form of escaping is left open.
    const QString plain = ReleaseNotes::unavailable(QUrl("http://127.0.0.1:8/n?a=<b>"));
    EXPECT_TRUE(plain.startsWith("<p>The release notes could not be loaded. They are at http://127.0.0.1:8/n?a="))
        << plain.toStdString();
    EXPECT_FALSE(plain.contains("<b>")) << plain.toStdString();
    EXPECT_FALSE(plain.contains("<a ")) << "only https addresses are links";
}

}  // namespace
}  // namespace qwed::test
