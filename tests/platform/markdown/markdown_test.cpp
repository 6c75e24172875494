// Markdown to HTML: the syntax the guides use, heading ids and "[TOC]", raw HTML in the two
// modes, hostile input made inert, and the allow-list on its own.
#include "platform/markdown/markdown.h"
#include "platform/markdown/sanitize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace vx::markdown {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Apart from the two empty inputs, which must give exactly empty output in either mode, the checks
// look for fragments, so markup around them may change without failing the test.
TEST(Markdown, GuideSyntax) {
  EXPECT_EQ(to_html(""), "");
  EXPECT_EQ(to_html("", Mode::untrusted), "");
  // The delimiter row sets the alignment per column: ":-:" centres the second one, so the cell "2"
  // carries align="center", while "a" sits under a plain "---" and its header cell has no
  // attribute.
  const std::string table = to_html("| a | b |\n|---|:-:|\n| 1 | 2 |\n");
  EXPECT_THAT(table, HasSubstr("<table>"));
  EXPECT_THAT(table, HasSubstr("<th>a</th>"));
  EXPECT_THAT(table, HasSubstr("<td align=\"center\">2</td>"));
  // The word after the fence turns into the language class, and "<" inside the block comes out as
  // an entity, so code that contains markup is shown and not interpreted.
  EXPECT_THAT(to_html("```python\nx = 1 < 2\n```\n"), HasSubstr("<pre><code class=\"language-python\">x = 1 &lt; 2\n"));
  const std::string notes = to_html("Text[^1].\n\n[^1]: The note.\n");
  EXPECT_THAT(notes, HasSubstr("href=\"#fn-1\""));
  EXPECT_THAT(notes, HasSubstr("The note."));
  EXPECT_THAT(to_html("**b** and *i* and `c`"), HasSubstr("<strong>b</strong> and <em>i</em> and <code>c</code>"));
}

TEST(Markdown, HeadingIdsAndContents) {
  // The levels run 1, 2, 3, 2, 1, so the contents list has to open two nested lists and close them
  // again. "Filtreler" appears twice to force two headings onto the same base id.
  const std::string html = to_html(
      "[TOC]\n\n# Satış Raporu\n\n## Filtreler\n\n### `SELECT` adımı\n\n## Filtreler\n\n# Son\n\nText\n");
  // The id is folded to ASCII and lowercased with a hyphen for the space ("ş" gives "s", "ı" gives
  // "i"), while the visible heading keeps its own letters.
  EXPECT_THAT(html, HasSubstr("<h1 id=\"satis-raporu\">Satış Raporu</h1>"));
  EXPECT_THAT(html, HasSubstr("<h2 id=\"filtreler\">Filtreler</h2>"));
  // The id comes from the heading's text without its markup: the backticks leave a code element in
  // the heading but no trace in "select-adimi".
  EXPECT_THAT(html, HasSubstr("<h3 id=\"select-adimi\"><code>SELECT</code> adımı</h3>"));
  // A repeated id gets a numbered suffix from its second use on, so the first "Filtreler" keeps
  // its plain id and existing links to it.
  EXPECT_THAT(html, HasSubstr("<h2 id=\"filtreler_1\">Filtreler</h2>"));
  EXPECT_THAT(html, Not(HasSubstr("[TOC]")));
  // Each deeper list sits inside the item of its parent heading: "SELECT adımı" belongs to the
  // first "Filtreler" and is closed before the second one starts. The links must use the same ids
  // as the headings, suffix included, and the labels are plain text without the code element.
  const std::string toc =
      "<div class=\"toc\">\n<ul>\n"
      "<li><a href=\"#satis-raporu\">Satış Raporu</a><ul>\n"
      "<li><a href=\"#filtreler\">Filtreler</a><ul>\n"
      "<li><a href=\"#select-adimi\">SELECT adımı</a></li>\n</ul>\n</li>\n"
      "<li><a href=\"#filtreler_1\">Filtreler</a></li>\n</ul>\n</li>\n"
      "<li><a href=\"#son\">Son</a></li>\n</ul>\n</div>\n";
  EXPECT_THAT(html, HasSubstr(toc));
  EXPECT_EQ(html.find("<div class=\"toc\">"), 0u);  // where the marker stood
  // "[TOC]" inside a sentence stays text; no heading gives an empty list.
  EXPECT_THAT(to_html("See [TOC] here."), HasSubstr("See [TOC] here."));
  // Nothing of "!!!" can be used in an id, so a fixed word stands in and the id is not left empty.
  EXPECT_EQ(heading_id("!!!"), "section");
}

// The same text goes through both modes. It holds a block element and an inline one, because
// Markdown treats raw HTML blocks and raw inline tags as separate constructs.
TEST(Markdown, RawHtmlByMode) {
  const std::string text = "<div class=\"note\">Kept <b>bold</b></div>\n\nand <kbd>inline</kbd>\n";
  EXPECT_THAT(to_html(text), HasSubstr("<div class=\"note\">Kept <b>bold</b></div>"));
  EXPECT_THAT(to_html(text), HasSubstr("<kbd>inline</kbd>"));
  const std::string untrusted = to_html(text, Mode::untrusted);
  EXPECT_THAT(untrusted, Not(HasSubstr("<div")));
  EXPECT_THAT(untrusted, Not(HasSubstr("<kbd")));
  EXPECT_THAT(untrusted, Not(HasSubstr("raw HTML")));  // the converter's comment is dropped too
}

// Checks what must be absent and not the exact output, so an input may end up as escaped text, as
// a bare element or as nothing at all.
TEST(Markdown, HostileTextIsInertWhenUntrusted) {
  const char* hostile[] = {
      "<script>alert(1)</script>",
      "Hi <script>alert(1)</script> there",
      "[x](javascript:alert(1))",
      "[x](JaVaScRiPt:alert(1))",
      "[x](  javascript:alert(1) )",
      "<javascript:alert(1)>",
      "[x](vbscript:msgbox)",
      "![i](javascript:alert(1))",
      "<img src=x onerror=alert(1)>",
      "<a href=\"javascript:alert(1)\" onclick=\"alert(1)\">x</a>",
      "<p onmouseover=\"alert(1)\">x</p>",
      "<iframe src=\"https://example.com\"></iframe>",
      "<svg><script>alert(1)</script></svg>",
      "<style>body{background:url(javascript:alert(1))}</style>",
      "[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)",
      "<div style=\"background:url(javascript:alert(1))\">x</div>",
      "[x][r]\n\n[r]: javascript:alert(1)",
  };
  // Matches an "on..." attribute only inside an opened tag: "<p onmouseover=" is found, but
  // "&lt;img src=x onerror=" is not, since escaped text has no "<" before it.
  const std::regex event_attribute("<[^>]*\\son[a-z]+\\s*=", std::regex::icase);
  for (const char* text : hostile) {
    const std::string html = to_html(text, Mode::untrusted);
    std::string low = html;
    // Lowercasing lets one lowercase pattern catch spellings such as "JaVaScRiPt". The cast to
    // unsigned char is needed because std::tolower is undefined for negative values other than
    // EOF.
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_THAT(low, Not(HasSubstr("<script"))) << text;
    EXPECT_THAT(low, Not(HasSubstr("<iframe"))) << text;
    EXPECT_THAT(low, Not(HasSubstr("<svg"))) << text;
    EXPECT_THAT(low, Not(HasSubstr("<style"))) << text;
    EXPECT_THAT(low, Not(HasSubstr("href=\"javascript"))) << text;
    EXPECT_THAT(low, Not(HasSubstr("href=\"vbscript"))) << text;
    EXPECT_THAT(low, Not(HasSubstr("href=\"data:"))) << text;
    EXPECT_THAT(low, Not(HasSubstr("src=\"javascript"))) << text;
    // This looks at text as well as attributes, so for the style element it is not enough to drop
    // the tags: its body, which contains "url(", has to go too.
    EXPECT_THAT(low, Not(HasSubstr("url("))) << text;
    EXPECT_FALSE(std::regex_search(html, event_attribute)) << text << " -> " << html;
  }
  // Safe links and images stay.
  EXPECT_THAT(to_html("[site](https://example.com/a?b=1&c=2) ![logo](/static/logo.png)", Mode::untrusted),
              HasSubstr("<a href=\"https://example.com/a?b=1&amp;c=2\">site</a> <img src=\"/static/logo.png\" alt=\"logo\">"));
}

// Calls the sanitizer directly and compares whole outputs, so a change in quoting, attribute order
// or escaping shows up here even when the result would still be harmless.
TEST(Sanitize, AllowList) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"<p class=\"a\" id=\"b\">x</p>", "<p class=\"a\">x</p>"},
      {"<P CLASS=a>x</P>", "<p class=\"a\">x</p>"},
      {"<b onclick=alert(1)>x</b>", "<b>x</b>"},
      {"<a href=\"https://e.com\" target=_blank>x</a>", "<a href=\"https://e.com\">x</a>"},
      {"<a href=\"mailto:a@b.c\">m</a>", "<a href=\"mailto:a@b.c\">m</a>"},
      {"<a href=\"#top\">t</a>", "<a href=\"#top\">t</a>"},
      {"<a href=\"jav&#x61;script:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"jav&#97script:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"java\tscript:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"javascript&colon;alert(1)\">x</a>", "<a>x</a>"},
      {"<img src=\"data:image/png;base64,AAAA\" alt=a>", "<img src=\"data:image/png;base64,AAAA\" alt=\"a\">"},
      {"<a href=\"data:image/png;base64,AAAA\">x</a>", "<a>x</a>"},
      {"<img src=x onerror=alert(1)>", "<img src=\"x\">"},
      {"<span style=\"color:red;background:URL(x)\">s</span>", "<span style=\"color:red;background:x)\">s</span>"},
      {"<span style=\"width:expr/**/ession(alert(1))\">s</span>", "<span style=\"width:alert(1))\">s</span>"},
      {"<div style=\"@im\\port 'x'\">d</div>", "<div style=\" 'x'\">d</div>"},
      {"a<script>alert('</p>')</script>b", "ab"},
      {"a<SCRIPT src=x></SCRIPT >b", "ab"},
      {"a<script>never closed", "a"},
      {"<form action=x><input name=a>text</form>", "text"},
      {"<!-- c --><!DOCTYPE html><?xml x?>t", "t"},
      {"1 < 2 > 0 & a &amp; &#60; &bogus", "1 &lt; 2 &gt; 0 &amp; a &amp; &#60; &amp;bogus"},
      {"<b title='a\"b'>x</b>", "<b title=\"a&quot;b\">x</b>"},
      {"<b title=\"<script>\">x</b>", "<b title=\"&lt;script&gt;\">x</b>"},
      {"<b class=a class=b>x", "<b class=\"a\">x"},
      {"x<b class=\"unterminated", "x"},
      {"</>x</ y>", "x"},
      {"<br/><br>", "<br><br>"},
      {"<td colspan=2 rowspan=\"3\" align=left>c</td>", "<td colspan=\"2\" rowspan=\"3\" align=\"left\">c</td>"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_html(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vx::markdown
