// User HTML fragments as report stories: blocks, line breaks, spacers, headings, alignment hints.
#include "delivery/pdf/pdf_exports.h"

#include <gtest/gtest.h>

namespace vx::delivery::pdf {
namespace {

using document::Paragraph;
using document::ParagraphStyle;
using document::Spacer;

// One line per flowable: "S<height>" for a spacer; for a paragraph its markup, then "=" when it
// is set in the default style itself, or the copy's alignment and heading sizes.
std::vector<std::string> describe(const document::Story& story, const document::StylePtr& base) {
  std::vector<std::string> out;
  for (const auto& f : story) {
    if (const auto* s = std::get_if<Spacer>(&f)) {
      EXPECT_EQ(s->width, 1);
      out.push_back("S" + std::to_string(static_cast<int>(s->height)));
    } else if (const auto* p = std::get_if<Paragraph>(&f)) {
      std::string line = p->markup;
      if (p->style == base) {
        line += " =";
      } else {
        line += " a" + std::to_string(p->style->alignment);
        if (p->style->font_size != base->font_size)
          line += " h" + std::to_string(static_cast<int>(p->style->font_size)) + "/" +
                  std::to_string(static_cast<int>(p->style->leading)) + "/" +
                  std::to_string(static_cast<int>(p->style->space_after));
      }
      out.push_back(line);
    } else {
      out.push_back("?");
    }
  }
  return out;
}

struct StoryCase {
  const char* html;
  std::vector<std::string> expected;
};

TEST(HtmlToReportlabStory, Cases) {
  auto base = std::make_shared<ParagraphStyle>();
  base->font_size = 11;
  base->leading = 15;
  const StoryCase cases[] = {
      {"", {}},
      {"   \n ", {}},
      {"word", {"word ="}},
      {"a<br>b", {"a =", "b ="}},
      {"a<br><br>b", {"a =", "S12", "b ="}},
      {"<br>a", {"S12", "a ="}},
      {"a<br>", {"a =", "S12"}},
      {"a<br><br><br><br><br>b", {"a =", "S12", "S12", "b ="}},
      {"a<br>&nbsp;<br>b", {"a =", "b ="}},
      {"<p>a</p>\n<p>b</p>", {"a a0", "b a0"}},
      {"<p>a</p><p></p><p>b</p>", {"a a0", "S12", "S12", "b a0"}},
      {"<h1>T</h1>", {"<b>T</b> a0 h16/20/12"}},
      {"<H2>T</h2>", {"<b>T</b> a0 h14/18/10"}},
      {"<h4>T</h4>", {"<b>T</b> a0 h12/16/8"}},
      {"<h3>&nbsp;</h3>", {"S14"}},
      {"<h3><br></h3>", {"S14"}},
      {"<h3></h3>", {}},
      {"<h2>a<br>b</h2>", {"<b>a\nb</b> a0 h14/18/10"}},
      {"<h1 style=\"text-align:center\">T</h1>", {"<b>T</b> a1 h16/20/12"}},
      {"<p style=\"text-align:right\">a<br>b</p>", {"a a2", "S4", "b a2"}},
      {"<p style=\"text-align:center\">a<br><br>b</p>", {"a a1", "S4", "b a1"}},
      {"<p>a<br>b</p>", {"a<br/>b a0"}},
      {"<p>a<br><br>b</p>", {"a<br/>b a0"}},
      {"<div align=center>x</div>", {"x a1"}},
      {"<center>x</center>", {"x a1"}},
      {"<p style=\"TEXT-ALIGN: JUSTIFY\">x</p>", {"x a4"}},
      {"<p style=\"text-align:  right\">x</p>", {"x a0"}},
      {"<p><span style=\"text-align:right\">x</span></p>", {"x a2"}},
      {"<p style=\"text-align:center\" align=\"right\">x</p>", {"x a1"}},
      {"<p><b></b></p>", {"S12"}},
      {"<p><b></b><br><b></b></p>", {"S12", "S12"}},
      {"a<p>b</p>c", {"a =", "b a0", "c ="}},
      {"<p>a</p><br><br><br><br><br><p>b</p>", {"a a0", "S12", "S12", "S12", "S12", "b a0"}},
      {"<div>a<div>b</div>c</div>", {"ab a0", "c ="}},
      {"<div><p>a</p><p>b</p></div>", {"ab a0"}},
      {"<p>a</p >", {"a ="}},
      {"<pre>x</pre>", {"x ="}},
      {"<p>a\nb</p>", {"a\nb a0"}},
      {"<ul><li>x</li></ul>", {"&nbsp;&nbsp;\u2022 x ="}},
      // Code is dropped; markup a paragraph cannot draw leaves its text and no tag.
      {"<script>alert(1)</script><p>x</p><style>p{}</style>", {"x a0"}},
      {"<p>R&D <font color=red>x</font></p>", {"R&D x a0"}},
      {"<p><b class=\"k\">x</b> <u>y</u></p>", {"x <u>y</u> a0"}},
      // A link prints its text and its address; a quotation is a paragraph of its text.
      {"<p>Bkz. <a href=\"https://example.com/r\">rapor</a></p>", {"Bkz. rapor (https://example.com/r) a0"}},
      {"<a href='https://example.com'>https://example.com</a>", {"https://example.com ="}},
      {"<a>x</a> <a name=\"y\">", {"x ="}},
      {"<blockquote><p>Alıntı</p></blockquote>", {"Alıntı a0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(html_to_reportlab_story(c.html, base), base), c.expected) << c.html;
  EXPECT_TRUE(html_to_reportlab_story(nullptr, base).empty());
  EXPECT_EQ(base->font_size, 11);  // blocks change copies only
  EXPECT_EQ(base->alignment, 0);
}

TEST(HtmlToReportlabStory, LargeFragmentsOfUnclosedTags) {
  // Paragraphs without closing tags are common in pasted HTML: the first closing tag ends the
  // first block, whatever stands between.
  auto base = std::make_shared<ParagraphStyle>();
  std::string html, expected;
  for (int i = 0; i < 20000; ++i) html += "<p>a<div>b<h1>c", expected += "abc";
  EXPECT_EQ(describe(html_to_reportlab_story(html + "</p>z", base), base),
            (std::vector<std::string>{expected + " a0", "z ="}));
  // Only the last heading is closed: loose text before the first heading, then one heading.
  std::string heading = "c";
  for (int i = 1; i < 20000; ++i) heading += "abc";
  EXPECT_EQ(describe(html_to_reportlab_story(html + "<h1>d</H1>", base), base),
            (std::vector<std::string>{"ab =", "<b>" + heading + "d</b> a0 h16/20/12"}));
}

TEST(HtmlToReportlabStory, HintEqualToTheDefaultAlignmentJoinsTheLines) {
  auto centred = std::make_shared<ParagraphStyle>();
  centred->alignment = 1;
  const auto story = html_to_reportlab_story("<p style=\"text-align:center\">a<br>b</p>", centred, 700.0);
  EXPECT_EQ(describe(story, centred), std::vector<std::string>{"a<br/>b a1"});
}

TEST(HtmlToReportlabStory, EveryBlockHasItsOwnCopy) {
  auto base = std::make_shared<ParagraphStyle>();
  const auto story = html_to_reportlab_story("<p>a</p><p>b</p>", base);
  ASSERT_EQ(story.size(), 2u);
  const auto& a = std::get<Paragraph>(story[0]);
  const auto& b = std::get<Paragraph>(story[1]);
  EXPECT_NE(a.style, base);
  EXPECT_NE(a.style, b.style);
  EXPECT_EQ(*a.style, *base);
}

}  // namespace
}  // namespace vx::delivery::pdf
