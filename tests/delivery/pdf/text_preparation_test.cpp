// Text preparation of the PDF reports: normalising user HTML, cleaning a piece to paragraph
// markup with bold and italic paired, visibility, plain texts as markup.
#include "delivery/pdf/pdf_exports.h"

#include <gtest/gtest.h>

namespace vx::delivery::pdf {
namespace {

// Both sides are literals with a terminating zero, so a row cannot hold an embedded zero byte. The
// expected text is compared by content with the string the function returns.
struct TextCase {
  const char* input;
  const char* expected;
};

// Bold and italic are balanced separately, so the crossed "<b><i>x</b></i>" stays as it is.
// Missing closings go at the end, bold before italic. Where closings outnumber openings, the kept
// tags alternate: in "</b>x<b>y</b>" the first becomes an opening, the second a closing and the
// third is dropped.
TEST(CleanHtmlFormatting, Cases) {
  const TextCase cases[] = {
      {"", ""},
      {"<ul><li>A</li><li>B</li></ul>", "&nbsp;&nbsp;\u2022 A\n&nbsp;&nbsp;\u2022 B"},
      {"<strong class=\"a\">x</strong>", "<b>x</b>"},
      {"<STRONG>x</STRONG>", "<b>x</STRONG></b>"},
      {"<EM>x</EM>", "<i>x</EM></i>"},
      {"<embed src=\"x\" type=\"y\">", "<i></i>"},
      {"<link rel=\"x\">a", "&nbsp;&nbsp;\u2022 a"},
      {"<pre>a</pre>", "a"},
      {"<p>a</p><div>b</div><h2>c</h2>", "abc"},
      {"a<br>b<br />c<br/>d<BR>e", "a\nb\nc\nd<BR>e"},
      {"  <b> x </b>  ", "<b> x </b>"},
      {"<span style=\"c\">a</span><u>u</u>", "a<u>u</u>"},
      {"<strong\nclass=\"a\">x</strong>", "<strong\nclass=\"a\">x"},
      // Pairing of bold and italic.
      {"<B>x</B>", "<b>x</b>"},
      {"x</b>", "x"},
      {"<b>x", "<b>x</b>"},
      {"<b>x</i>", "<b>x</b>"},
      {"<b>a<b>b</b>", "<b>a<b>b</b></b>"},
      {"<b><i>x</b></i>", "<b><i>x</b></i>"},
      {"<b><i>x", "<b><i>x</b></i>"},
      {"</b>x<b>y</b>", "<b>x</b>y"},
      {"<b>a</b></b>b<b>c</b>", "<b>a</b><b>b</b>c"},
      {"<b class='k'>x</b>", "<b class='k'>x"},
      {"<b>x  ", "<b>x  </b>"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_html_formatting(c.input), c.expected) << c.input;
}

// A blank block must close with its own tag, so "<p></div>" stays. Blocks are replaced in one
// pass: the inner paragraph of "<div><p></p></div>" becomes a break and the div around it remains.
// Four breaks with blanks between them shrink to three.
TEST(NormalizePdfHtml, Cases) {
  const TextCase cases[] = {
      {"", ""},
      {"a\r\nb\rc", "a\nb\nc"},
      {"< CENTER align='x'>y</ center >", "<div style=\"text-align:center;\">y</div>"},
      {"<centered>", "<centered>"},
      {"<br / >", "<br / >"},
      {"<BR><br /><br/>", "<br/><br/><br/>"},
      {"<br class=\"x\">", "<br class=\"x\">"},
      {"<p>&nbsp; &NBSP;</P>", "<br/>"},
      {"<p></div>", "<p></div>"},
      {"<div><p></p></div>", "<div><br/></div>"},
      {"<div class=\"a\"> <br> </div>", "<br/>"},
      {"a<br/> <br/>\n<br/><br/>  b", "a<br/><br/><br/>b"},
      {"a<br><br><br>b", "a<br/><br/><br/>b"},
      {"  x  ", "  x  "},
  };
  for (const auto& c : cases) EXPECT_EQ(_normalize_pdf_html(c.input), c.expected) << c.input;
  // Null and the number zero count as no text, while 12 is turned into its digits.
  EXPECT_EQ(_normalize_pdf_html(nullptr), "");
  EXPECT_EQ(_normalize_pdf_html(0), "");
  EXPECT_EQ(_normalize_pdf_html(12), "12");
}

TEST(NormalizePdfHtml, LongBlankBlockStaysFast) {
  // A blank run that ends in no closing tag must not backtrack without end.
  const std::string blank = "<p>" + std::string(20000, ' ') + "x</p>";
  EXPECT_EQ(_normalize_pdf_html(blank), blank);
}

// The entity is matched in lower case here, so "&NBSP;" counts as visible although the normaliser
// treats it as blank. Bold and italic tags are ignored in either case, but an empty span counts as
// visible.
TEST(HasVisiblePdfText, Cases) {
  const std::pair<Json, bool> cases[] = {
      {"", false},         {nullptr, false},           {"<b> </b>", false},
      {"&nbsp;", false},   {"\t<i>&nbsp;</i>\n", false}, {"&NBSP;", true},
      {"<span></span>", true}, {"<B></B>", false},     {"x", true},
      {0, false},          {7, true},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(_has_visible_pdf_text(input), expected) << input.dump();
}

// The limit includes the three dots: 11 letters at limit 10 keep 7. Blanks at the cut are trimmed,
// so "abcde  " becomes "abcde...". Cutting comes before escaping and counts characters, not bytes:
// at limit 8, "a&b<c" is kept and then escaped. Zero and no limit both leave the text whole.
TEST(PreparePdfText, Cases) {
  struct Case {
    Json text;
    std::optional<std::int64_t> max_len;
    const char* expected;
  };
  const Case cases[] = {
      {"", std::nullopt, ""},
      {nullptr, std::nullopt, ""},
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghijk", 10, "abcdefg..."},
      {"abcde   fghijk", 10, "abcde..."},
      {"abcdefghijk", 0, "abcdefghijk"},
      {"abcdefghijk", std::nullopt, "abcdefghijk"},
      {"abcdefghijk", 3, "..."},
      {"a&b<c>da&b<c>d", 8, "a&amp;b&lt;c..."},
      {" a & b <c> ", std::nullopt, "a &amp; b &lt;c&gt;"},
      {12345, std::nullopt, "12345"},
      {"&amp;", std::nullopt, "&amp;amp;"},
      {"İşlem ğüşöç çok uzun", 8, "İşlem..."},
      {"\u00a0 R&D \u00a0", std::nullopt, "R&amp;D"},
  };
  for (const auto& c : cases) EXPECT_EQ(_prepare_pdf_text(c.text, c.max_len), c.expected) << c.text.dump();
}

}  // namespace
}  // namespace vx::delivery::pdf
