// Report documents: the story's print HTML, and whole documents printed by the real Chromium and
// read back with poppler's pdfinfo, pdftotext, pdffonts and pdftoppm.
#include "platform/document/document.h"

#include "support/png_pixels.h"
#include "support/report_tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vx::document {
namespace {

using test_support::PngPixels;
using test_support::Rgb;

browser::Browser& chromium() { return test_support::test_chromium(); }

std::string run(const std::string& command) { return test_support::command_output(command); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A printed document in a folder of its own, read with poppler's tools.
struct Printed {
  // The stream is a temporary that closes at the end of its statement, so the whole PDF is on disk
  // before a tool opens it.
  explicit Printed(const std::string& pdf) : file(dir / "doc.pdf") { std::ofstream(file, std::ios::binary) << pdf; }
  std::string info() const { return run("pdfinfo " + file); }
  std::string text(int page) const {
    return run("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + file + " -");
  }
  std::string fonts() const { return run("pdffonts " + file); }
  // At 72 dpi one pixel is one point, so tests can use layout sizes directly as pixel positions,
  // counted from the top left. With -singlefile the picture is named page.png, without a page
  // number, which is the name read back here.
  PngPixels page_at_72dpi(int page) const {
    const std::string base = dir / "page";
    run("pdftoppm -png -r 72 -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + file +
        " " + base);
    std::ifstream in(base + ".png", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return PngPixels(s.str());
  }
  // Gives -1 when pdfinfo printed no page count, so a broken PDF fails the comparison instead of
  // throwing from stoi.
  int pages() const {
    const std::string i = info();
    const auto at = i.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(i.substr(at + 6));
  }
  // Must stay declared before file: members are built in this order, and file takes its path from
  // dir.
  test_support::TempDir dir;
  std::string file;
};

// The common base with a header and a footer; tests that need a logo, colours or a subtitle change
// their own copy.
DocumentOptions report_options() {
  DocumentOptions o;
  o.title = "Test report";
  o.header = HeaderBand{};
  o.header->title = "Favorites Report";
  o.footer = Footer{};
  o.footer->text = "ACME A.Ş.";
  return o;
}

TEST(Document, TwoPagesWithRepeatedTableHeaderTurkishTextAndEmbeddedFonts) {
  auto heading = std::make_shared<ParagraphStyle>();
  heading->font_name = "DejaVuSans-Bold";
  heading->font_size = 16;
  heading->leading = 20;
  heading->space_after = 6;
  auto body = std::make_shared<ParagraphStyle>();
  body->font_size = 11;
  body->leading = 14;
  body->alignment = kAlignJustify;
  std::string turkish;
  for (int i = 0; i < 30; ++i) turkish += "İşlem ğüşöç ";
  Story story{Paragraph{"Quarterly <i>summary</i>", heading}, Paragraph{turkish, body}, Spacer{1, 12}};
  Table t;
  t.col_widths = {100, 200, 100};
  t.repeat_rows = 1;
  t.rows.push_back({std::string("Row No"), std::string("Item Name"), std::string("Amount")});
  // With a leading of 4 pt and no padding, the 201 rows take about 804 pt. That is more than one
  // page of 595 pt but fits on two together with the paragraphs, so changing the row count or the
  // sizes can change the page count checked below.
  for (int i = 1; i <= 200; ++i)
    t.rows.push_back({std::to_string(i), "Item " + std::to_string(i), std::to_string(i * 3)});
  t.style = {{.op = "BACKGROUND", .row1 = 0, .text = "#e2e8f0"},
             {.op = "LINEBELOW", .row1 = 0, .text = "#cbd5e0", .number = 0.5},
             {.op = "FONTSIZE", .number = 3.5},
             {.op = "LEADING", .number = 4},
             {.op = "TOPPADDING", .number = 0},
             {.op = "BOTTOMPADDING", .number = 0}};
  story.push_back(t);
  const Printed doc(render_pdf(chromium(), story, report_options()));

  EXPECT_EQ(doc.pages(), 2) << doc.info();
  double w = 0, h = 0;
  const std::string info = doc.info();
  ASSERT_EQ(std::sscanf(info.c_str() + info.find("Page size:"), "Page size: %lf x %lf", &w, &h), 2);
  // The tolerance is tighter than Chromium's own rounding of page sizes: 841.92 would be off by
  // 0.03 and fail.
  EXPECT_NEAR(w, 841.89, 0.005) << "A4 landscape exactly";
  EXPECT_NEAR(h, 595.28, 0.005) << "A4 landscape exactly";

  const std::string one = doc.text(1), two = doc.text(2);
  EXPECT_TRUE(has(one, "Favorites Report")) << one;
  EXPECT_TRUE(has(one, "İşlem ğüşöç"));
  EXPECT_TRUE(has(one, "Row No"));
  EXPECT_TRUE(has(one, "Page 1"));
  EXPECT_TRUE(has(one, "ACME A.Ş."));
  EXPECT_TRUE(has(two, "Favorites Report")) << two;
  EXPECT_TRUE(has(two, "Row No"));  // the header row again
  EXPECT_TRUE(has(two, "Item 200"));
  EXPECT_TRUE(has(two, "Page 2"));
  EXPECT_FALSE(has(two, "Page 1"));

  const std::string fonts = doc.fonts();
  EXPECT_TRUE(has(fonts, "DejaVuSans")) << fonts;
  std::istringstream lines(fonts);
  std::string line;
  int font_lines = 0;
  for (int n = 0; std::getline(lines, line); ++n) {
    // The first two lines of pdffonts are the column titles and a row of dashes.
    if (n < 2 || line.empty()) continue;
    ++font_lines;
    std::istringstream cols(line);
    std::string name, a, b, c, emb;
    // Splitting at spaces works only while the type has two words, such as CID TrueType. A type of
    // one word would shift the columns and put a different one into emb.
    cols >> name >> a >> b >> c >> emb;  // name, type (two words), encoding, emb
    EXPECT_EQ(emb, "yes") << line;
  }
  // Keeps the loop from passing on an empty list; the heading and the body use different fonts, so
  // at least two are expected.
  EXPECT_GE(font_lines, 2);
}

TEST(Document, BandFooterRuleAndImagesKeepTheirPlaces) {
  DocumentOptions o = report_options();
  o.header->color = "#2c3e50";
  o.header->logo_png = test_support::solid_png(10, 4, {0, 255, 0});  // 100 x 40 box: fills it
  o.footer->rule_color = "#ff0000";
  // A 2:1 picture in a square box: drawn 200 x 100, centred in the box.
  Story story{Image{test_support::solid_png(2, 1, {0, 0, 255}), 200, 200, kAlignLeft}};
  const Printed doc(render_pdf(chromium(), story, o));
  const PngPixels page = doc.page_at_72dpi(1);
  // The page is 841.89 pt wide, so about 842 pixels. The fixed positions below make sense only at
  // this scale, hence the assertion that stops the test.
  ASSERT_NEAR(page.width, 842, 1);
  EXPECT_TRUE(page.at(420, 5).near({0x2c, 0x3e, 0x50}, 4));    // band
  EXPECT_TRUE(page.at(420, 62).near({255, 255, 255}));          // below the band
  EXPECT_TRUE(page.at(70, 30).near({0, 255, 0}, 10));           // logo box 20..120 x 10..50 from the top
  EXPECT_TRUE(page.at(400, 595 - 30).near({255, 0, 0}, 40));   // footer rule
  const std::size_t blue = page.count({0, 0, 255}, 10);
  // The picture should cover 20000 pixels, give or take a tenth. Stretched to fill its square box
  // it would cover 40000.
  EXPECT_NEAR(static_cast<double>(blue), 200.0 * 100.0, 2000.0);
  // The picture is 100 high in a box of 200, which leaves 50 above it: 86 + 50 = 136. Row 186 is
  // therefore its middle, while row 106 lies inside the box but above the picture and must be
  // white.
  EXPECT_TRUE(page.at(130, 86 + 100).near({0, 0, 255}, 10));    // box top 86, picture 136..236
  EXPECT_TRUE(page.at(130, 86 + 20).near({255, 255, 255}));
}

TEST(Document, PageBreaksAndBlocksKeptTogether) {
  auto body = std::make_shared<ParagraphStyle>();
  body->leading = 14;
  // The spacer is sized to leave too little room for the block. The body starts about 86 pt down,
  // so 14 pt of text and 430 pt of space end near 530 of 595 pt. The three lines need 42 pt, and
  // the footer takes part of the 65 pt left. A single line could still fit, so alpha would stay on
  // page 2 if the block were split.
  Story story{Paragraph{"first", body}, PageBreak{}, Paragraph{"second", body}, Spacer{1, 430},
              KeepTogether{{Paragraph{"alpha", body}, Paragraph{"beta", body}, Paragraph{"gamma", body}}}};
  const Printed doc(render_pdf(chromium(), story, report_options()));
  EXPECT_EQ(doc.pages(), 3);
  EXPECT_TRUE(has(doc.text(1), "first"));
  EXPECT_FALSE(has(doc.text(1), "second"));
  EXPECT_TRUE(has(doc.text(2), "second"));
  EXPECT_FALSE(has(doc.text(2), "alpha"));
  EXPECT_TRUE(has(doc.text(3), "alpha"));
  EXPECT_TRUE(has(doc.text(3), "gamma"));
}

TEST(Document, StackedCellsAndRowsShrunkToOnePage) {
  // A row whose cells stack a heading, a table and a paragraph: taller than a page, so drawn
  // smaller on one page instead of running over several.
  auto body = std::make_shared<ParagraphStyle>();
  Table inner;
  inner.col_widths = {120, 120};
  inner.repeat_rows = 1;
  inner.rows.push_back({std::string("Bölge"), std::string("Tutar")});
  for (int i = 0; i < 80; ++i) inner.rows.push_back({"Satır " + std::to_string(i), std::to_string(i)});
  Table row;
  row.col_widths = {370, 370};
  row.shrink_to_page = true;
  row.rows.push_back({CellStack{{Paragraph{"<b>Grid</b>", body}, inner}}, Paragraph{"Beside the grid", body}});
  Table after;
  after.rows.push_back({std::string("Next row")});
  DocumentOptions o = report_options();
  o.header->subtitle = "2025-03-07 14:05";
  // The page break puts the last table on a page of its own, so a total of two pages means that
  // the tall row took exactly one. Finding its last line, 79, on page 1 shows that the row was
  // shrunk and not cut off.
  const Printed doc(render_pdf(chromium(), Story{row, PageBreak{}, after}, o));
  EXPECT_EQ(doc.pages(), 2) << doc.info();
  const std::string one = doc.text(1);
  EXPECT_TRUE(has(one, "Satır 0"));
  EXPECT_TRUE(has(one, "Satır 79")) << one;
  EXPECT_TRUE(has(one, "Beside the grid"));
  EXPECT_TRUE(has(one, "2025-03-07 14:05"));
  EXPECT_TRUE(has(doc.text(2), "Next row"));

  // Without the flag the same row runs over several pages.
  row.shrink_to_page = false;
  const Printed long_doc(render_pdf(chromium(), Story{row}, o));
  EXPECT_GT(long_doc.pages(), 1);
  // The print HTML has no script element when no row asks to be shrunk.
  EXPECT_EQ(render_print_html(Story{row}, o).find("<script>"), std::string::npos);
}

TEST(Document, ConsecutiveDocumentsShowTheirOwnText) {
  auto body = std::make_shared<ParagraphStyle>();
  for (const char* word : {"first-document", "second-document", "third-document"}) {
    // Empty options give no header or footer, so the word is the only text expected on the page.
    const Printed doc(render_pdf(chromium(), {Paragraph{word, body}}, {}));
    EXPECT_EQ(doc.pages(), 1);
    const std::string text = doc.text(1);
    EXPECT_TRUE(has(text, word)) << text;
    // The first and the last match are at the same place only if the shared ending occurs once, so
    // text left over from an earlier document would show up as a second match.
    EXPECT_EQ(text.find("-document"), text.rfind("-document")) << text;  // nothing of an earlier one
  }
}

TEST(Document, MarkupToHtml) {
  // Only plain b, i, u, s and br tags pass, in lower case and with br in one form; a tag with
  // attributes or an unknown name is escaped and stays visible as text. Each tag is judged alone,
  // so the closing b survives even where its opening tag was escaped. Known and numeric entities
  // are kept, while any other ampersand is escaped.
  const std::pair<const char*, const char*> cases[] = {
      {"<b>x</b> <I>y</I> <u>z</u>", "<b>x</b> <i>y</i> <u>z</u>"},
      {"a<br/>b<br>c<BR />d", "a<br>b<br>c<br>d"},
      {"&amp; &nbsp; &#305; &#x130; & &bogus", "&amp; &nbsp; &#305; &#x130; &amp; &amp;bogus"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<b class='x'>y</b>", "&lt;b class='x'&gt;y</b>"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"<font color=red>R&D</font>", "&lt;font color=red&gt;R&amp;D&lt;/font&gt;"},
      {"a < b > c", "a &lt; b &gt; c"},
      {"<s>x</s><sup>2</sup>", "<s>x</s>&lt;sup&gt;2&lt;/sup&gt;"},
      {"İşlem\n\u2022 x", "İşlem\n\u2022 x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(markup_to_html(in), out) << in;
}

TEST(Document, PrintHtml) {
  Table t;
  t.rows = {{std::string("H")}, {std::string("<x>")}};
  t.col_widths = {120};
  t.repeat_rows = 1;
  // The first colour tries to add a second CSS declaration after a semicolon. It must not reach
  // the style attribute, while the valid short form #abc must.
  t.style = {{.op = "BACKGROUND", .text = "red;background:url(x)"}, {.op = "TEXTCOLOR", .text = "#abc"}};
  auto style = std::make_shared<ParagraphStyle>();
  style->font_name = "Helvetica-Bold";
  style->text_color = "expression(x)";
  const std::string html = render_print_html({t, Paragraph{"p", style}}, {});
  EXPECT_TRUE(has(html, "<thead><tr>")) << html;
  EXPECT_TRUE(has(html, "</thead><tbody><tr>"));
  EXPECT_TRUE(has(html, "<col style=\"width:120.000pt\">"));
  EXPECT_TRUE(has(html, "&lt;x&gt;"));
  EXPECT_FALSE(has(html, "url(x)"));
  EXPECT_TRUE(has(html, "color:#abc"));
  // The font name is split into a family and a weight: Helvetica-Bold comes out as the DejaVu
  // family in bold.
  EXPECT_TRUE(has(html, "font-family:'DejaVuSans','DejaVu Sans';font-weight:bold"));
  EXPECT_FALSE(has(html, "expression"));
  // A table without rows writes no table element at all.
  EXPECT_EQ(render_print_html({Table{}}, {}).find("<table"), std::string::npos);
  // Two hex digits are no valid colour, so black is used instead; six digits pass unchanged, with
  // their letter case kept.
  EXPECT_EQ(css_color("#12"), "#000000");
  EXPECT_EQ(css_color("#a1B2c3"), "#a1B2c3");
}

}  // namespace
}  // namespace vx::document
