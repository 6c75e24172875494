// The dashboard report's story: rows and cells, blocks of every widget type, their messages,
// and the page decoration, with the stores and the renderers stood in for. The printed report
// itself is checked with the real Chromium in dashboard_pdf_print_test.cpp.
#include "delivery/pdf/dashboard_pdf.h"

#include "delivery/pdf/dashboard_stage.h"
#include "platform/frame/records.h"
#include "support/report_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace vx::delivery::pdf {
namespace {

namespace fs = std::filesystem;
using document::Flowable;
using document::Paragraph;
using test_support::base64_encode;
using test_stage::Stage;

// One line per flowable: "BR" page break; "P <markup>"; "IMG wxh"; a row table "ROW[w1|w2](cell;cell)"
// whose cells are described the same way; a data table "TABLE <rows>x<cols>"; a card "CARD <value>".
std::string describe(const Flowable& f);
// Works through the variant's alternatives in turn. After text, paragraph and image the cell has
// to be a CellStack, since std::get throws on anything else and so fails the test. It calls
// describe for stacked items, and describe calls it back for row cells, which is why describe is
// declared ahead of it.
std::string describe_cell(const document::Cell& c) {
  if (const auto* s = std::get_if<std::string>(&c)) return *s;
  if (const auto* p = std::get_if<Paragraph>(&c)) return "P " + p->markup;
  // The casts cut the fraction off instead of rounding, so a picture 306.67 wide reads "IMG
  // 306x280". Expected strings have to be written with truncated sizes.
  if (const auto* i = std::get_if<document::Image>(&c))
    return "IMG " + std::to_string(static_cast<int>(i->width)) + "x" + std::to_string(static_cast<int>(i->height));
  std::string out;
  // The parts of a stack are joined with " + " while describe joins the cells of a row with "; ",
  // so an expected string shows whether two blocks share a cell or stand side by side.
  for (const Flowable& f : std::get<document::CellStack>(c).items) out += (out.empty() ? "" : " + ") + describe(f);
  return out;
}
std::string describe(const Flowable& f) {
  if (std::holds_alternative<document::PageBreak>(f)) return "BR";
  if (const auto* p = std::get_if<Paragraph>(&f)) return "P " + p->markup;
  if (const auto* i = std::get_if<document::Image>(&f))
    return "IMG " + std::to_string(static_cast<int>(i->width)) + "x" + std::to_string(static_cast<int>(i->height));
  if (std::holds_alternative<document::Spacer>(f)) return "SP";
  if (const auto* t = std::get_if<document::Table>(&f)) {
    // Tested before the card shape below: a repeated header row marks a data table, and one with a
    // single column and a single record would otherwise pass for a card. The row count includes
    // that header, so 100 records read "TABLE 101x5" with five columns.
    if (t->repeat_rows == 1) return "TABLE " + std::to_string(t->rows.size()) + "x" + std::to_string(t->col_widths.size());
    // Two rows of one column are taken as a card: value above, label below. Both cells must be
    // Paragraphs, or std::get throws.
    if (t->rows.size() == 2 && t->col_widths.size() == 1)
      return "CARD " + std::get<Paragraph>(t->rows[0][0]).markup + " / " + std::get<Paragraph>(t->rows[1][0]).markup;
    std::string out = "ROW[";
    for (std::size_t i = 0; i < t->col_widths.size(); ++i) {
      char buf[32];
      // Two decimals keep thirds comparable as text: a width of 243.333... is written "243.33" and
      // needs no tolerance in the expected strings.
      std::snprintf(buf, sizeof buf, "%s%.2f", i ? "|" : "", t->col_widths[i]);
      out += buf;
    }
    out += "](";
    // What remains is a layout row, of which the first table row alone is described. The table
    // must have at least one row, because rows[0] is read without a check.
    for (std::size_t i = 0; i < t->rows[0].size(); ++i) out += (i ? "; " : "") + describe_cell(t->rows[0][i]);
    return out + ")";
  }
  // A flowable of another kind, or a table cell's unknown content, should show up as a mismatch,
  // so the fallback is a mark that no expected story contains.
  return "?";
}
// Keeps one entry per flowable, page breaks included. With a break between rows, the widget rows
// therefore sit at even indexes, which the tests below rely on when they read story[2] or
// story[4].
std::vector<std::string> describe(const document::Story& story) {
  std::vector<std::string> out;
  for (const Flowable& f : story) out.push_back(describe(f));
  return out;
}

// Type, y and w are Json and not plain C++ types so that a test can pass null, text, arrays or
// fractions as a stored layout might hold them. Entries of extra are merged last and win over the
// four base keys; "id" and "h" are set that way.
Json widget(Json type, int x, Json y, Json w = 4, Json extra = Json::object()) {
  Json out = {{"data-widget-type", type}, {"x", x}, {"y", std::move(y)}, {"w", std::move(w)}};
  out.update(extra);
  return out;
}

TEST(DashboardPdf, ResultsAndMissingServices) {
  Stage stage;
  const PdfExportDeps deps = stage.deps();
  // An unknown dashboard is an ordinary result with an error text and no PDF. A missing service,
  // checked further down, is thrown as an exception instead, so callers have to handle both ways.
  const auto missing = generate_dashboard_pdf_file("nope", nullptr, false, &deps);
  EXPECT_FALSE(missing.pdf);
  EXPECT_EQ(missing.error, "Dashboard not found");
  EXPECT_TRUE(fs::is_directory(stage.base.path / "static" / "temp"));

  // The stored id is the text "7", and it is found both by the number 7 and by "7". A record
  // without a layout key and one with an empty layout array give the same error.
  stage.dashboards = Json::array({{{"id", "7"}, {"name", "x"}}});
  EXPECT_EQ(generate_dashboard_pdf_file(7, nullptr, false, &deps).error, "Dashboard is empty");
  stage.dashboards[0]["layout"] = Json::array();
  EXPECT_EQ(generate_dashboard_pdf_file("7", nullptr, false, &deps).error, "Dashboard is empty");

  // A clock alone is not empty: the document is built with no rows.
  stage.dashboard(Json::array({widget("Clock", 0, 0)}));
  // The layout has an entry, so the "empty" check passes, yet the clock yields no block. The
  // document is still rendered from a story with no flowables, and the renderer's bytes are handed
  // back unchanged.
  const auto clock_only = generate_dashboard_pdf_file(7, nullptr, false, &deps);
  EXPECT_EQ(clock_only.pdf, "%PDF-1.4 fake");
  EXPECT_FALSE(clock_only.error);
  EXPECT_TRUE(stage.story.empty());

  // Turns the thrown exception into its text, so each case is one comparison; "no error" makes a
  // call that did not throw fail with a readable difference.
  auto message_of = [&](const PdfExportDeps* d) {
    try {
      generate_dashboard_pdf_file("7", nullptr, false, d);
    } catch (const MissingPdfDependency& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message_of(nullptr), "Missing PDF export dependency: load_company_profile");
  // A fresh set of services with one removed shows that the message names the service that is
  // absent. With no services at all, load_company_profile is the one reported.
  PdfExportDeps without_store = stage.deps();
  without_store.duckdb_manager.reset();
  EXPECT_EQ(message_of(&without_store), "Missing PDF export dependency: duckdb_manager");
}

TEST(DashboardPdf, RowsWidthsAndPageBreaks) {
  // Where a row has several widgets, the expected widths are each widget's share of the row's
  // summed w times 760, less 10. For 6-3-3 that is 380 - 10 = 370 and 190 - 10 = 180 twice; for
  // two widgets of 4 it is 370 each. A lone widget gets the full 760 whatever its w, and two
  // widgets of width zero get 750 each.
  const struct {
    const char* name;
    Json layout;
    // A break stands between rows, not after the last one. The clock's row leaves no trace, while
    // a row holding just a Filter still brings a break before it. "TRUE" on the first row
    // suppresses the break that follows; " true" with a leading blank does not count, so that row
    // is followed by "BR".
    std::vector<std::string> story;
  } cases[] = {
      {"rows by integer y, x order, clock dropped",
       Json::array({widget("Image", 8, 5, 4, {{"data-image-url", "c.png"}}), widget("Image", 0, 0, 4, {{"data-image-url", "a.png"}}),
                    widget("Image", 0, 2.9, 4, {{"data-image-url", "b.png"}}), widget("Clock", 0, 7),
                    widget("Image", 0, 5, 4, {{"data-image-url", "d.png"}})}),
       {"ROW[760.00](P [Image: a.png])", "BR", "ROW[760.00](P [Image: b.png])", "BR",
        "ROW[370.00|370.00](P [Image: d.png]; P [Image: c.png])"}},
      {"three equal widgets and zero widths",
       Json::array({widget("Slideshow", 0, 0), widget("Slideshow", 4, 0), widget("Slideshow", 8, 0),
                    widget("Slideshow", 0, 1, 0), widget("Slideshow", 6, 1, 0)}),
       {"ROW[243.33|243.33|243.33](P Widget: Slideshow; P Widget: Slideshow; P Widget: Slideshow)", "BR",
        "ROW[750.00|750.00](P Widget: Slideshow; P Widget: Slideshow)"}},
      {"6-3-3 and keep with next (any case, no blanks)",
       Json::array({widget("Image", 0, 0, 6, {{"data-pdf-keep-with-next-row", "TRUE"}}), widget("Image", 6, 0, 3),
                    widget("Image", 9, 0, 3), widget(nullptr, 0, 1, 4, {{"data-pdf-keep-with-next-row", " true"}}),
                    widget("chart", 0, 2)}),
       {"ROW[370.00|180.00|180.00](P Widget: Image; P Widget: Image; P Widget: Image)", "ROW[760.00](P Widget: None)",
        "BR", "ROW[760.00](P Widget: chart)"}},
      {"a filter-only last row still counts",
       Json::array({widget("Image", 0, 0, 4, {{"data-image-url", "a.png"}}), widget("Filter", 0, 1)}),
       {"ROW[760.00](P [Image: a.png])", "BR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own stage, so a story or layout left by the previous case cannot make the
    // next one pass.
    Stage stage;
    stage.dashboard(c.layout);
    // ASSERT leaves the whole test at the first failure, so the remaining cases are then not run;
    // the story comparison below uses EXPECT and lets them go on.
    ASSERT_TRUE(stage.run().pdf);
    EXPECT_EQ(describe(stage.story), c.story);
  }
  // Layout values that are no whole numbers are the defaults, as the layout sanitiser reads them.
  Stage stage;
  // The y values "3.5", "abc" and [1] become 0, which puts three widgets in the first row, and the
  // w values {} and "x" become 4 like the first widget's. Equal shares then give 760 / 3 - 10 =
  // 243.33 each. The fourth widget has a valid y of 1 and starts a new row.
  stage.dashboard(Json::array({widget("Image", 0, "3.5"), widget("Image", 4, "abc", Json::object()),
                               widget("Image", 0, Json::array({1}), "x"), widget("Image", 0, 1)}));
  ASSERT_TRUE(stage.run().pdf);
  EXPECT_EQ(describe(stage.story),
            (std::vector<std::string>{"ROW[243.33|243.33|243.33](P Widget: Image; P Widget: Image; P Widget: Image)", "BR",
                                      "ROW[760.00](P Widget: Image)"}));
}

TEST(DashboardPdf, IntroductionThemeAndPageDecoration) {
  Stage stage;
  stage.dashboard(Json::array({widget("Image", 0, 0, 4, {{"data-image-url", "a.png"}})}));
  stage.profile = {{"report_theme", {{"primary_color", "red"}, {"footer_text", "ACME <b>&</b> Co"}}}};
  // The script is removed together with its content, and the text on both sides of it joins into
  // one paragraph. Without the merge flag the introduction is followed by a page break, so it has
  // a page to itself.
  ASSERT_TRUE(stage.run("<p>Merhaba <script>alert(1)</script>dünya</p>").pdf);
  EXPECT_EQ(describe(stage.story), (std::vector<std::string>{"P Merhaba dünya", "BR", "ROW[760.00](P [Image: a.png])"}));
  // The header and footer are optional and are dereferenced from here on, so the test has to stop
  // if either is absent.
  ASSERT_TRUE(stage.options.header && stage.options.footer);
  EXPECT_EQ(stage.options.header->color, "#2c3e50");  // an unusable colour falls back
  EXPECT_EQ(stage.options.header->title, "Satış Özeti");
  // The report language's date form and the time, as the slideshow and the mails date.
  EXPECT_TRUE(std::regex_match(stage.options.header->subtitle, std::regex(R"([0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2})")))
      << stage.options.header->subtitle;
  Stage english;
  english.dashboard(Json::array({widget("Image", 0, 0, 4, {{"data-image-url", "a.png"}})}));
  // Answers one key with a date pattern and echoes the others. This shows that the header's date
  // follows the language's own pattern, with slashes here and dots in the first stage, while the
  // time part keeps the same form.
  english.translate = [](std::string_view key) -> Json { return key == "common.date_format" ? Json("%d/%m/%Y") : Json(std::string(key)); };
  ASSERT_TRUE(english.run().pdf);
  EXPECT_TRUE(std::regex_match(english.options.header->subtitle, std::regex(R"([0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2})")))
      << english.options.header->subtitle;
  // No logo file has been written at this point; the absence leaves the picture bytes empty and
  // does not fail the report.
  EXPECT_TRUE(stage.options.header->logo_png.empty());
  EXPECT_EQ(stage.options.footer->text, "ACME <b>&</b> Co");  // drawn as text by the footer
  EXPECT_EQ(stage.options.footer->page_label, "Page");
  // 841.89 points is 297 mm, the long side of A4, so the page lies in landscape.
  EXPECT_DOUBLE_EQ(stage.options.page_width, 841.89);
  EXPECT_DOUBLE_EQ(stage.options.margin_top, 80);
  EXPECT_DOUBLE_EQ(stage.options.margin_bottom, 40);

  // Merged introduction, a logo, a good colour; the built-in faces without font files.
  fs::create_directories(stage.base.path / "static" / "images");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the next run reads it. The content starts with the PNG signature; binary mode
  // keeps the line-end bytes in it untouched.
  std::ofstream(stage.base.path / "static" / "images" / "company_logo.png", std::ios::binary) << "\x89PNG\r\n\x1a\nrest";
  stage.profile = {{"report_theme", {{"primary_color", "#123abc"}}}};
  ASSERT_TRUE(stage.run("<p>Hi</p>", true).pdf);
  // With the merge flag set there is no "BR" between the introduction and the first row. The list
  // also holds nothing from the first run, so each run gives a new story.
  EXPECT_EQ(describe(stage.story), (std::vector<std::string>{"P Hi", "ROW[760.00](P [Image: a.png])"}));
  EXPECT_EQ(stage.options.header->color, "#123abc");
  EXPECT_EQ(stage.options.footer->rule_color, "#123abc");
  EXPECT_FALSE(stage.options.header->logo_png.empty());
  // An introduction that is empty once the markup is cleaned adds neither a paragraph nor a page
  // break, so the report does not open with a blank page.
  ASSERT_TRUE(stage.run("<script>nothing to show</script>").pdf);
  EXPECT_EQ(describe(stage.story), (std::vector<std::string>{"ROW[760.00](P [Image: a.png])"}));
}

TEST(DashboardPdf, ChartBlocks) {
  Stage stage;
  // The map key is the data-chart-id a widget refers to. This title carries characters that are
  // markup to the document, so it must appear escaped in the story; the subject is found both by
  // the number 1 here and by the text "1" in the next chart.
  stage.charts["system_1"] = {{"id", 1}, {"title", "Revenue & <Cost>"}, {"description", "By month"},
                              {"subject_id", 1}, {"etl_id", "10"}, {"metric_spec", Json::object()}};
  stage.charts["system_2"] = {{"id", 2}, {"title", ""}, {"subject_id", "1"}, {"etl_id", "10"}, {"metric_spec", Json::object()}};
  // From here on each chart fails at a different step: subject "9" is not known, system_4 has no
  // etl_id, and the mode values make the stage's builder return nothing or throw. system_9, used
  // in the layout, is not defined at all.
  stage.charts["system_3"] = {{"id", 3}, {"title", "T"}, {"subject_id", "9"}, {"metric_spec", Json::object()}};
  stage.charts["system_4"] = {{"id", 4}, {"title", "T"}, {"subject_id", "1"}, {"metric_spec", Json::object()}};
  stage.charts["system_5"] = {{"id", 5}, {"title", "T"}, {"subject_id", "1"}, {"etl_id", "10"}, {"metric_spec", Json::object()}, {"mode", "none"}};
  stage.charts["system_6"] = {{"id", 6}, {"title", "T"}, {"subject_id", "1"}, {"etl_id", "10"}, {"metric_spec", Json::object()}, {"mode", "throw"}};
  // The flag is written "True" and the column has blanks around it, as a stored widget may hold
  // them; the chart must still be drawn and not end in an error message.
  const Json hierarchy = {{"data-chart-is-hierarchy", "True"},
                          {"data-chart-hierarchy", R"([{"column":" region ","operation":""}])"}};
  Json with_hierarchy = widget("Chart", 0, 0, 7, {{"data-chart-id", "system_1"}, {"h", 4}});
  with_hierarchy.update(hierarchy);
  stage.dashboard(Json::array({
      with_hierarchy,
      widget("Chart", 7, 0, 5, {{"data-chart-id", "system_2"}, {"h", 3}}),
      widget("Chart", 0, 1, 4, {{"data-chart-id", "system_9"}}),
      widget("Chart", 4, 1, 4, {{"data-chart-id", "system_3"}}),
      widget("Chart", 8, 1, 4, {{"data-chart-id", "system_4"}}),
      widget("Chart", 0, 2, 4, {{"data-chart-id", "system_5"}}),
      widget("Chart", 4, 2, 4, {{"data-chart-id", "system_6"}}),
      widget("Chart", 8, 2, 4, {{"data-chart-id", "system_1"}, {"h", "3.5"}}),
      widget("Chart", 0, 3, 4, {{"data-chart-id", "system_1"}, {"data-show-title", "False"}}),
      widget("Chart", 0, 4, 4,
             {{"data-chart-id", "system_1"}, {"data-use-custom-title", "true"}, {"data-custom-title", "Mine"}}),
  }));
  ASSERT_TRUE(stage.run().pdf);
  // A chart that cannot be drawn costs its own cell and no more: its neighbours and the document
  // are still produced. An empty title prints the fallback text. With "False" for the title the
  // description goes too, while the height stays 396, as for a described chart without a title.
  // "h" of "3.5" is read as the default height, which gives 344 under a title and description.
  const std::vector<std::string> expected = {
      "ROW[433.33|306.67](P <b>Revenue &amp; &lt;Cost&gt;</b> + P By month + IMG 433x344; "
      "P <b>dashboard.chart_widget_fallback</b> + SP + IMG 306x280)",
      "BR",
      "ROW[243.33|243.33|243.33](P dashboard.no_data_for_chart: dashboard.pdf_chart_not_found; P dashboard.no_data_for_chart: Subject "
      "not found; P dashboard.no_data_for_chart: Chart configuration missing metric_spec)",
      "BR",
      "ROW[243.33|243.33|243.33](P dashboard.no_data_for_chart: Chart SQL render failed; P dashboard.no_data_for_chart: "
      "Chart render error: no such column; P <b>Revenue &amp; &lt;Cost&gt;</b> + P By month + IMG 243x344)",
      "BR",
      "ROW[760.00](IMG 760x396)",
      "BR",
      "ROW[760.00](P <b>Mine</b> + P By month + IMG 760x344)",
  };
  EXPECT_EQ(describe(stage.story), expected);
  // Exported at scale 3, at least 320 wide; a hierarchy chart drawn at its own level, as the
  // dashboard draws it before a click.
  ASSERT_GE(stage.png_sizes.size(), 2u);
  // The cell is 433.33 wide and is drawn at 433. The height of 344 is what remains for a chart of
  // h 4 once the title and the description have taken their room.
  EXPECT_EQ(stage.png_sizes[0], (std::pair<int, int>(433, 344)));
  // The cell is 306.67 wide, under the minimum, so the picture is drawn 320 wide and then placed
  // at 306 in the story above.
  EXPECT_EQ(stage.png_sizes[1], (std::pair<int, int>(320, 280)));
  ASSERT_FALSE(stage.builds.empty());
  EXPECT_TRUE(stage.builds[0].next_col.is_null());
  EXPECT_TRUE(stage.builds[0].next_op.is_null());
  EXPECT_TRUE(stage.builds[0].filters.is_null());
  EXPECT_TRUE(stage.builds[1].next_col.is_null());
  // The pictures were on disk while the document was built, and are gone afterwards.
  EXPECT_EQ(stage.temp_files_seen.size(), 5u);
  // Of the ten chart widgets five end in a message and write no file, which leaves five pictures.
  // Each name is checked for its prefix, and each file must be gone although the document needed
  // it while it was built.
  for (const fs::path& p : stage.temp_files_seen) {
    EXPECT_TRUE(p.filename().string().starts_with("chart_")) << p;
    EXPECT_FALSE(fs::exists(p)) << p;
  }
  // Also when the build fails.
  stage.render_fails = true;
  // Emptied first, so that the five files counted below can only come from the failing run.
  stage.temp_files_seen.clear();
  EXPECT_THROW(stage.run(), std::runtime_error);
  EXPECT_EQ(stage.temp_files_seen.size(), 5u);
  // The pictures are removed on the way out of an exception as well. Looking at the whole
  // directory also catches files that the stage did not list.
  EXPECT_TRUE(fs::is_empty(stage.base.path / "static" / "temp"));
}

// A hierarchy chart is printed at the level the dashboard draws before a click (its levels are
// where clicks go), with a line under the picture naming that level in the report's language; a
// chart without drill levels has none.
TEST(DashboardPdf, AHierarchyChartSaysWhichLevelItShows) {
  // Reads the language files of the source tree and not a copy in the test, so the expected lines
  // check the texts the report really prints.
  auto texts_of = [](const char* lang) {
    std::ifstream file(fs::path(VX_SOURCE_DIR) / "resources/languages" / (std::string(lang) + ".json"));
    std::stringstream text;
    text << file.rdbuf();
    return json::loads(text.str());
  };
  struct Case {
    const char* lang;
    // Given to the builder as the chart's x_dimension. An op of "year-month" is printed as the
    // language's word for month, and a null op prints the column name alone without the " · "
    // part.
    const char* drawn;  // the chart's own level, as the builder answers it
    std::string line;
  } cases[] = {
      {"tr", R"({"column": "ordered_at", "op": "year-month"})", "Gösterilen detay düzeyi: ordered_at · ay"},
      {"en", R"({"column": "ordered_at", "op": "year-month"})", "Drill-down level shown: ordered_at · month"},
      {"en", R"({"column": "ordered_at", "op": "year"})", "Drill-down level shown: ordered_at · year"},
      {"tr", R"({"column": "şehir", "op": null})", "Gösterilen detay düzeyi: şehir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.drawn);
    const Json texts = texts_of(c.lang);
    Stage stage;
    // Splits the key at its first dot into section and name, so "dashboard.x" is looked up as
    // texts["dashboard"]["x"]. A key that is not found comes back as itself, which makes a missing
    // translation visible in the comparison. The texts are captured by value, so the function owns
    // what it reads.
    stage.translate = [texts](std::string_view key) -> Json {
      const std::string k(key);
      const std::size_t dot = k.find('.');
      if (dot != std::string::npos && texts.contains(k.substr(0, dot)) && texts[k.substr(0, dot)].contains(k.substr(dot + 1)))
        return texts[k.substr(0, dot)][k.substr(dot + 1)];
      return k;
    };
    stage.charts["system_1"] = {{"id", 1}, {"title", "Aylık ciro"}, {"subject_id", 1}, {"etl_id", "10"},
                                {"metric_spec", Json::object()}, {"x_dimension", json::loads(c.drawn)}};
    // Has no title of its own but the same drawn level, to show that the line under the picture
    // does not depend on a title.
    stage.charts["system_2"] = {{"id", 2}, {"title", ""}, {"subject_id", 1}, {"etl_id", "10"},
                                {"metric_spec", Json::object()}, {"x_dimension", json::loads(c.drawn)}};
    // A first level coarser than the drawn one: the picture still shows the drawn level.
    const std::string levels = R"([{"column": "ordered_at", "operation": "year"}, {"column": "ordered_at", "operation": "date"}])";
    // The first row has two charts with drill levels. The third widget shows the same chart as the
    // first but without the hierarchy attributes, so the line has to come from the widget's
    // settings and not from the chart's x_dimension alone.
    stage.dashboard(Json::array({
        widget("Chart", 0, 0, 6, {{"data-chart-id", "system_1"}, {"data-chart-is-hierarchy", "true"}, {"data-chart-hierarchy", levels}}),
        widget("Chart", 6, 0, 6, {{"data-chart-id", "system_2"}, {"data-chart-is-hierarchy", "true"}, {"data-chart-hierarchy", levels}}),
        widget("Chart", 0, 1, 12, {{"data-chart-id", "system_1"}}),
    }));
    // Each picture's line follows it in its own cell: "IMG wxh + P <line>".
    auto lines_under_pictures = [&](const std::string& row) {
      // The capture ends at ";" or ")", the marks describe puts between cells and at the end of a
      // row. It works as long as the line itself contains neither.
      const std::regex under("IMG [0-9]+x[0-9]+ \\+ P ([^;)]*)");
      std::vector<std::string> out;
      for (std::sregex_iterator it(row.begin(), row.end(), under), end; it != end; ++it) out.push_back((*it)[1]);
      return out;
    };
    ASSERT_TRUE(stage.run().pdf);
    std::vector<std::string> story = describe(stage.story);
    // Two rows with a page break between them, so story[0] and story[2] are the rows.
    ASSERT_EQ(story.size(), 3u);
    EXPECT_EQ(lines_under_pictures(story[0]), (std::vector<std::string>{c.line, c.line})) << story[0];
    EXPECT_TRUE(lines_under_pictures(story[2]).empty()) << story[2];
    for (const ChartBuildRequest& build : stage.builds) {
      EXPECT_TRUE(build.next_col.is_null()) << "no drill step: " << build.next_col.dump();
      EXPECT_TRUE(build.next_op.is_null());
    }
  }
}

// A report of what the screen showed: every figure under the screen's filters (a statistic's own
// filter holds over the screen's entry for its column, a chart click's filter applies to the
// widget it filtered), a drilled hierarchy chart at its step (a chart without levels ignores
// one), and the first lines naming the filters by the Filter widget's labels, the click's filter
// and the drill path, a month by its name; an empty view changes nothing.
TEST(DashboardPdf, TheScreensFiltersAndDrillLevels) {
  std::ifstream file(fs::path(VX_SOURCE_DIR) / "resources/languages/tr.json");
  std::stringstream text;
  text << file.rdbuf();
  const Json texts = json::loads(text.str());
  Stage stage;
  stage.translate = [texts](std::string_view key) -> Json {
    const std::string k(key);
    const std::size_t dot = k.find('.');
    if (dot != std::string::npos && texts.contains(k.substr(0, dot)) && texts[k.substr(0, dot)].contains(k.substr(dot + 1)))
      return texts[k.substr(0, dot)][k.substr(dot + 1)];
    return k;
  };
  stage.charts["system_1"] = {{"id", 1}, {"title", "Yıllık ciro"}, {"subject_id", 1}, {"etl_id", "10"},
                              {"metric_spec", Json::object()}, {"x_dimension", {{"column", "tarih"}, {"op", "date"}}}};
  // The column is "city" here and in the view's filters but "City" in the Filter widget's
  // settings. The label "Şehir" must still be found, so the match ignores case.
  stage.datasets["10"] = frame::Frame::from_columns({{"city", frame::Column::strings({"İstanbul"})}});
  const std::string levels = R"([{"column": "tarih", "operation": "year"}, {"column": "tarih", "operation": "month"}, {"column": "tarih", "operation": "date"}])";
  stage.dashboard(Json::array({
      widget("Filter", 0, 0, 12, {{"id", "f"}, {"data-filter-config", R"([{"column": "City", "label": "Şehir"}])"}}),
      widget("Chart", 0, 1, 6, {{"id", "w1"}, {"data-chart-id", "system_1"}, {"data-chart-is-hierarchy", "true"}, {"data-chart-hierarchy", levels}}),
      widget("Chart", 6, 1, 6, {{"id", "w2"}, {"data-chart-id", "system_1"}}),
      widget("Statistic", 0, 2, 6, {{"data-etl-id", "10"}, {"data-stat-column", "amount"},
                                    {"data-stat-filters", R"([{"column": "segment", "value": "Kamu"}])"}}),
      widget("Grid", 6, 2, 6, {{"id", "g"}, {"data-etl-id", "10"}}),
  }));
  // The two steps are a year and then a month inside it. The printed path shows "2023 › Haz": the
  // second step becomes the month's name and does not repeat the year. The next step, by date, is
  // what the chart is then drawn at.
  const Json drill = {{"drill_filters", json::loads(R"([{"col": "tarih", "op": "year", "val": "2023"},
                                                        {"col": "tarih", "op": "year-month", "val": "2023-06"}])")},
                      {"next_col", "tarih"}, {"next_op", "date"}};
  ReportView view;
  view.filters = {{"city", "İstanbul"}, {"segment", "Perakende"}};
  // Both charts are given the same drill, but w2 has no levels, so the difference between the two
  // builds comes from the widget and not from the view.
  view.drills = {{"w1", drill}, {"w2", drill}};
  // Keyed by the widget's id. The value carries an "OP:year|" prefix, which is left out of the
  // printed line but passed on whole when the grid's rows are read.
  view.widget_filters = {{"g", {{"region", "OP:year|Ege"}}}};
  ASSERT_TRUE(stage.run(nullptr, false, &view).pdf);

  const std::vector<std::string> story = describe(stage.story);
  ASSERT_GE(story.size(), 4u);
  EXPECT_EQ(story[0], "P <b>Ekranda seçili filtre ve detay seviyeleriyle hazırlandı</b>");
  // "city" is printed under the Filter widget's label, while "segment" has no label there and
  // appears under its column name.
  EXPECT_EQ(story[1], "P Filtreler: Şehir: İstanbul; segment: Perakende");
  EXPECT_EQ(story[2], "P Grafik tıklamasıyla süzülen: region: Ege");
  EXPECT_EQ(story[3], "P Detay seviyesi: Yıllık ciro › 2023 › Haz");
  ASSERT_EQ(stage.builds.size(), 2u);
  EXPECT_EQ(stage.builds[0].filters, view.filters);
  EXPECT_EQ(stage.builds[0].drill_filters, drill["drill_filters"]);
  EXPECT_EQ(stage.builds[0].next_col, "tarih");
  EXPECT_EQ(stage.builds[0].next_op, "date");
  EXPECT_EQ(stage.builds[1].filters, view.filters);
  EXPECT_TRUE(stage.builds[1].drill_filters.is_null()) << "a chart without levels is not drilled";
  EXPECT_TRUE(stage.builds[1].next_col.is_null());
  ASSERT_EQ(stage.aggregates.size(), 1u);
  // The two sources are merged by column: city comes from the screen, and for segment the
  // statistic's own "Kamu" replaces the screen's "Perakende".
  EXPECT_EQ(stage.aggregates[0]["filters"], Json({{"city", "İstanbul"}, {"segment", "Kamu"}}));
  // The grid has no filter of its own, so its rows are read under the screen's two filters plus
  // the one set by the click on this widget.
  EXPECT_EQ(stage.filtered_reads,
            std::vector<Json>{Json({{"city", "İstanbul"}, {"segment", "Perakende"}, {"region", "OP:year|Ege"}})});

  // An empty view is the dashboard as stored.
  Stage plain;
  plain.charts = stage.charts;
  plain.datasets = stage.datasets;
  plain.dashboards = stage.dashboards;
  const ReportView none;
  ASSERT_TRUE(plain.run(nullptr, false, &none).pdf);
  EXPECT_TRUE(describe(plain.story)[0].starts_with("ROW[")) << describe(plain.story)[0];
  // Without a view the builder receives null, not an empty object, for both kinds of filter.
  for (const ChartBuildRequest& build : plain.builds) EXPECT_TRUE(build.filters.is_null() && build.drill_filters.is_null());
  EXPECT_TRUE(plain.filtered_reads.empty());
  // The statistic's own filter belongs to the dashboard and stays in force without a view.
  EXPECT_TRUE(plain.aggregates[0]["filters"] == Json({{"segment", "Kamu"}}));
}

// A chart the screen draws with its forecast is drawn so, its forecast line named in the report's
// language (weekly totals said so); one whose view cannot be forecast says that under its
// picture; the first page names them.
TEST(DashboardPdf, TheScreensForecasts) {
  std::ifstream file(fs::path(VX_SOURCE_DIR) / "resources/languages/tr.json");
  std::stringstream text;
  text << file.rdbuf();
  const Json texts = json::loads(text.str());
  Stage stage;
  stage.translate = [texts](std::string_view key) -> Json {
    const std::string k(key);
    const std::size_t dot = k.find('.');
    if (dot != std::string::npos && texts.contains(k.substr(0, dot)) && texts[k.substr(0, dot)].contains(k.substr(dot + 1)))
      return texts[k.substr(0, dot)][k.substr(dot + 1)];
    return k;
  };
  // Builds charts that differ in title and forecast answer alone. The first is weekly with a
  // bucket, the second monthly without one, and the third says that it cannot be forecast.
  const auto chart = [](const char* title, Json forecast) {
    return Json{{"id", 1}, {"title", title}, {"subject_id", 1}, {"etl_id", "10"}, {"metric_spec", Json::object()},
                {"forecast", std::move(forecast)}};
  };
  stage.charts["system_1"] = chart("Günlük ciro", {{"valid", true}, {"freq", "W-MON"}, {"bucket", "W"}});
  stage.charts["system_2"] = chart("Aylık ciro", {{"valid", true}, {"freq", "MS"}});
  stage.charts["system_3"] = chart("Bölgeler", {{"valid", false}, {"reason", "unsupported_chart_type"}});
  stage.dashboard(Json::array({
      widget("Chart", 0, 0, 3, {{"id", "w1"}, {"data-chart-id", "system_1"}}),
      widget("Chart", 3, 0, 3, {{"id", "w2"}, {"data-chart-id", "system_2"}}),
      widget("Chart", 6, 0, 3, {{"id", "w3"}, {"data-chart-id", "system_3"}}),
      widget("Chart", 9, 0, 3, {{"id", "w4"}, {"data-chart-id", "system_1"}}),
  }));
  ReportView view;
  // The ids are those of widgets, not of charts: w4 shows the same chart as w1 and stays without a
  // forecast. An id that matches no widget is passed over without an error.
  view.forecasts = {"w1", "w2", "w3", "not-a-widget"};
  ASSERT_TRUE(stage.run(nullptr, false, &view).pdf);

  ASSERT_EQ(stage.builds.size(), 4u);
  // The request is made for w3 as well, since it is the builder's answer that tells whether a
  // forecast is possible.
  EXPECT_EQ((std::vector<bool>{stage.builds[0].forecast, stage.builds[1].forecast, stage.builds[2].forecast,
                               stage.builds[3].forecast}),
            (std::vector<bool>{true, true, true, false}));
  ASSERT_EQ(stage.figures.size(), 4u);
  const auto names = [](const Json& figure) {
    std::vector<std::string> out;
    for (const Json& t : figure["data"]) out.push_back(t["name"]);
    return out;
  };
  // The band's two edges come first and the forecast line last, so the line is drawn over them.
  // Its name says that the values are weekly totals because the chart has a bucket of "W"; the
  // chart at 433 has none and is named "Tahmin" alone.
  EXPECT_EQ(names(stage.figures[0]), (std::vector<std::string>{"_forecast_upper", "_forecast_lower", "Tahmin (haftalık toplam)"}));
  EXPECT_EQ(stage.figures[0]["layout"]["showlegend"], true);
  EXPECT_EQ(names(stage.figures[1]).back(), "Tahmin");
  EXPECT_TRUE(names(stage.figures[2]).empty());
  EXPECT_TRUE(names(stage.figures[3]).empty()) << "the same chart without its forecast on the screen";

  const std::vector<std::string> story = describe(stage.story);
  ASSERT_GE(story.size(), 3u);
  // Lists the widgets whose forecast was asked for, including the one that could not be drawn. w4
  // adds nothing, so "Günlük ciro" stands there once.
  EXPECT_EQ(story[1], "P Tahminiyle çizilen grafikler: Günlük ciro, Aylık ciro, Bölgeler");
  // The message is searched for in the whole story, so the check does not depend on the exact
  // sizes and cells around it.
  const std::string all = [&] {
    std::string joined;
    for (const std::string& line : story) joined += line + "\n";
    return joined;
  }();
  EXPECT_NE(all.find("Bu görünüm için tahmin çizilemiyor"), std::string::npos) << all;
}

TEST(DashboardPdf, ChartPictureSizes) {
  // A title takes 52 off the picture: 396 without it and 344 with it at h 4. The lowest height in
  // the table is 280, which h 3 keeps even with both texts. Null, 0 and empty text count as no
  // height and give 400, while the text "2" is read as a number. Widths lose their fraction, and
  // 243.33 is raised to 320.
  const struct {
    double width;
    Json h;
    bool title, description;
    int w, height;
  } cases[] = {
      {433.33, 4, true, true, 433, 344}, {433.33, 3, true, true, 433, 280}, {760, 4, false, true, 760, 396},
      {760, 4, false, false, 760, 400},  {760, 5, true, false, 760, 378},   {243.33, nullptr, false, false, 320, 400},
      {500, 0, false, false, 500, 400},  {500, "", false, false, 500, 400}, {500, "2", false, false, 500, 280},
      // A height that is no whole number is the default height, as the layout sanitiser reads it.
      {500, "3.5", false, false, 500, 400}, {500, "abc", false, false, 500, 400},
      {500, Json::array({2}), false, false, 500, 400},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chart_render_size(c.width, c.h, c.title, c.description), (std::pair<int, int>(c.w, c.height))) << c.h.dump();
}

TEST(DashboardPdf, StatisticBlocks) {
  Stage stage;
  // A source that exists but names no table. It must end in the "no data" message, just like the
  // unknown id 99.
  stage.subjects.push_back({{"id", "2"}, {"etl", Json::array({{{"id", "7"}, {"duckdb_table", ""}}})}});
  // In the first filter list a later entry for the same column wins, so Region ends as "US", and
  // its blank operator counts as none. The empty value, the bare string and the number 0 are
  // dropped, but the text "0" is kept. The number 100 reaches the store as text beside its
  // operator.
  stage.dashboard(Json::array({
      widget("Statistic", 0, 0, 4,
             {{"data-etl-id", 10},
              {"data-stat-operation", "sum"},
              {"data-stat-column", "amount"},
              {"data-title", "Total"},
              {"data-stat-filters", R"([{"column":"Region","value":"EU"},{"column":"Amount","operator":">","value":100},
                                      {"column":"X","value":""},"bare",{"column":"Region","operator":"  ","value":"US"},
                                      {"column":"Z","value":0},{"column":"Y","value":"0"}])"}}),
      widget("Statistic", 0, 1, 4, {{"data-etl-id", "10"}, {"data-stat-operation", "median"}}),
      widget("Statistic", 0, 2, 4, {{"data-etl-id", "7"}, {"data-stat-filters", "{not json"}}),
      widget("Statistic", 0, 3, 4, {{"data-etl-id", "99"}, {"data-custom-title", "Mine"}}),
      widget("Statistic", 0, 4, 4, {{"data-etl-id", "10"}, {"data-stat-filters", "{not json"}}),
  }));
  stage.profile = {{"report_theme", {{"primary_color", "#aa0000"}}}};
  ASSERT_TRUE(stage.run().pdf);
  // A successful statistic that is alone in its row stands in the story as a card and not wrapped
  // in a "ROW", while a message is wrapped. The sum keeps two decimals and the whole number has
  // none. Without a title or column the label is "*".
  EXPECT_EQ(describe(stage.story),
            (std::vector<std::string>{"CARD 1,234.50 / Total", "BR",
                                      "ROW[760.00](P dashboard.statistic_error: Unsupported aggregation operation: median)",
                                      "BR", "ROW[760.00](P dashboard.no_data_for_statistic: *)", "BR",
                                      "ROW[760.00](P dashboard.no_data_for_statistic: Mine)", "BR", "CARD 1,234 / *"}));
  // Five widgets but three calls: those without a usable table stop before the store is asked. The
  // median does reach it and comes back as an error text.
  ASSERT_EQ(stage.aggregates.size(), 3u);
  EXPECT_EQ(stage.aggregates[0],
            (Json{{"table", "sales_t"}, {"op", "sum"}, {"column", "amount"},
                  {"filters", {{"Region", "US"}, {"Amount", {{"operator", ">"}, {"value", "100"}}}, {"Y", "0"}}}}));
  // A filter list that cannot be parsed counts as no filter, and the statistic is still printed.
  EXPECT_EQ(stage.aggregates[2]["filters"], Json::object());
  const auto& card = std::get<document::Table>(stage.story[0]);
  EXPECT_DOUBLE_EQ(card.col_widths[0], 760);
  // The value takes the theme's primary colour.
  EXPECT_EQ(std::get<Paragraph>(card.rows[0][0]).style->text_color, "#aa0000");
}

frame::Frame rows_frame(const Json& records) { return frame::from_records(records); }

TEST(DashboardPdf, GridAndPivotBlocks) {
  Stage stage;
  Json sales = Json::array();
  const char* regions[] = {"North", "South"};
  // Region and year alternate together, so North has rows in 2023 alone and South in 2024 alone,
  // 150 each. This leaves gaps in the pivot by year and quarter that have to be filled.
  for (int i = 0; i < 300; ++i)
    sales.push_back({{"region", regions[i % 2]}, {"year", 2023 + i % 2}, {"quarter", i % 3 == 0 ? "Q1" : "Q2"},
                     {"amount", 1000.25 + i}, {"note", "şehir " + std::to_string(i)}});
  // The 301st row has no region. The unlimited grid prints it, giving 302 lines with the header,
  // but it gets no line in the pivots, which stay at a header plus North and South.
  sales.push_back({{"region", nullptr}, {"year", 2023}, {"quarter", "Q1"}, {"amount", 5.0}, {"note", ""}});
  stage.datasets["10"] = rows_frame(sales);
  stage.datasets["11"] = rows_frame(Json::array()).head(0);
  stage.dashboard(Json::array({
      widget("Grid", 0, 0, 4, {{"data-etl-id", "10"}}),
      widget("Grid", 0, 1, 4, {{"data-etl-id", "10"}, {"data-grid-limit", ""}, {"data-grid-columns", R"(["amount","region"])"}}),
      widget("Grid", 0, 2, 4, {{"data-etl-id", "10"}, {"data-grid-limit", 3}, {"data-grid-columns", "[oops"}}),
      widget("Grid", 0, 3, 4),
      widget("Grid", 4, 3, 4, {{"data-etl-id", "11"}}),
      widget("Pivot", 0, 4, 4, {{"data-etl-id", "10"}, {"data-pivot-rows", R"(["region"])"},
                                {"data-pivot-cols", R"(["year","quarter"])"}, {"data-pivot-value", "amount"}}),
      widget("Pivot", 0, 5, 4, {{"data-etl-id", "10"}, {"data-pivot-rows", R"(["region"])"}, {"data-pivot-value", "amount"},
                                {"data-pivot-agg", "count"}}),
      widget("Pivot", 0, 6, 4, {{"data-etl-id", "10"}, {"data-pivot-value", "amount"}}),
      widget("Pivot", 4, 6, 4, {{"data-etl-id", "11"}, {"data-pivot-rows", "[\"region\"]"}, {"data-pivot-value", "amount"}}),
      widget("Pivot", 8, 6, 4, {{"data-etl-id", "10"}, {"data-pivot-rows", "[\"region\"]"}, {"data-pivot-value", "amount"},
                                {"data-pivot-agg", "bogus"}}),
  }));
  ASSERT_TRUE(stage.run().pdf);
  const auto story = describe(stage.story);
  // Seven rows with six page breaks between them, so the blocks are at the even indexes.
  ASSERT_EQ(story.size(), 13u);
  EXPECT_EQ(story[0], "TABLE 101x5");   // 100 rows without a limit
  EXPECT_EQ(story[2], "TABLE 302x2");   // an empty limit reads every row
  EXPECT_EQ(story[4], "TABLE 4x5");     // bad column list: every column
  EXPECT_EQ(story[6], "ROW[370.00|370.00](P dashboard.no_data_for_grid: Missing etl_id; "
                      "P dashboard.no_data_for_grid: dashboard.no_data_found)");
  EXPECT_EQ(story[8], "TABLE 3x5");
  EXPECT_EQ(story[10], "TABLE 3x2");
  EXPECT_EQ(story[12], "ROW[243.33|243.33|243.33](P dashboard.pivot_config_incomplete; P dashboard.no_data_for_pivot; "
                       "P dashboard.pivot_error: 'bogus' is not a valid function for 'DataFrameGroupBy' object)");

  // The columns come in the order the widget lists them, amount before region, and not in the
  // order of the data.
  const auto& grid = std::get<document::Table>(stage.story[2]);
  EXPECT_EQ(std::get<std::string>(grid.rows[0][0]), "amount");
  EXPECT_EQ(std::get<std::string>(grid.rows[1][0]), "1,000.25");
  EXPECT_EQ(grid.repeat_rows, 1);
  EXPECT_EQ(grid.style.size(), 10u);

  const auto& pivot = std::get<document::Table>(stage.story[8]);
  std::vector<std::string> header;
  for (const auto& c : pivot.rows[0]) header.push_back(std::get<std::string>(c));
  // With two column fields each header joins their values with " - ", and the combinations are
  // sorted by year and then by quarter.
  EXPECT_EQ(header, (std::vector<std::string>{"region", "2023 - Q1", "2023 - Q2", "2024 - Q1", "2024 - Q2"}));
  EXPECT_EQ(std::get<std::string>(pivot.rows[1][0]), "North");
  // Index 3 is "2024 - Q1", where North has no rows. The gap is printed as a zero in the column's
  // number format and not left blank.
  EXPECT_EQ(std::get<std::string>(pivot.rows[1][3]), "0.00");  // North has only 2023; its amounts column has decimals
  EXPECT_EQ(pivot.style.size(), 7u);
  const auto& counts = std::get<document::Table>(stage.story[10]);
  // Without column fields there is one value column, and it is named after the value field even
  // when the figure is a count. Counts are whole numbers, so the cell below reads "150" without
  // decimals.
  EXPECT_EQ(std::get<std::string>(counts.rows[0][1]), "amount");
  EXPECT_EQ(std::get<std::string>(counts.rows[2][1]), "150");
}

// The pivot's lines and columns come in the report language's order, as the dashboard's pivot
// shows them: Turkish letters in their Turkish places, numbers by value.
TEST(DashboardPdf, PivotInTheReadersOrder) {
  // Neither the cities nor the years below are given in sorted order, so the order checked later
  // has to come from the pivot itself.
  const std::vector<std::string> cities = {"İzmir", "Şanlıurfa", "Cide", "Ankara", "Çanakkale", "Iğdır", "İstanbul", "Muğla"};
  Json rows = Json::array();
  for (const std::string& city : cities)
    for (int year : {2024, 2023}) rows.push_back({{"şehir", city}, {"yıl", year}, {"tutar", 1.5}});
  // The languages differ at "Çanakkale" and "Cide". In Turkish Ç is a letter of its own after C,
  // so Cide comes first; in English it sorts with C, and "Ça" comes before "Ci". A stage without a
  // language gives the Turkish order.
  const struct {
    std::optional<std::string> lang;
    std::vector<std::string> order;
  } cases[] = {
      {"tr", {"Ankara", "Cide", "Çanakkale", "Iğdır", "İstanbul", "İzmir", "Muğla", "Şanlıurfa"}},
      {std::nullopt, {"Ankara", "Cide", "Çanakkale", "Iğdır", "İstanbul", "İzmir", "Muğla", "Şanlıurfa"}},
      {"en", {"Ankara", "Çanakkale", "Cide", "Iğdır", "İstanbul", "İzmir", "Muğla", "Şanlıurfa"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang.value_or("none"));
    Stage stage;
    stage.lang = c.lang;
    stage.datasets["10"] = frame::from_records(rows);
    stage.dashboard(Json::array({
        widget("Pivot", 0, 0, 6, {{"data-etl-id", "10"}, {"data-pivot-rows", R"(["şehir"])"},
                                  {"data-pivot-cols", R"(["yıl"])"}, {"data-pivot-value", "tutar"}}),
        widget("Pivot", 0, 1, 6, {{"data-etl-id", "10"}, {"data-pivot-rows", R"(["şehir"])"}, {"data-pivot-value", "tutar"}}),
    }));
    ASSERT_TRUE(stage.run().pdf);
    ASSERT_EQ(describe(stage.story), (std::vector<std::string>{"TABLE 9x3", "BR", "TABLE 9x2"}));
    // The two pivots stand at 0 and 2 with the page break between them, hence the doubled index.
    for (std::size_t cell = 0; cell < 2; ++cell) {
      const auto& pivot = std::get<document::Table>(stage.story[cell * 2]);
      std::vector<std::string> header, lines;
      for (const auto& h : pivot.rows[0]) header.push_back(std::get<std::string>(h));
      // Starts at 1 to skip the header line; the first cell of each further line is the city.
      for (std::size_t i = 1; i < pivot.rows.size(); ++i) lines.push_back(std::get<std::string>(pivot.rows[i][0]));
      EXPECT_EQ(lines, c.order) << "pivot " << cell;
      EXPECT_EQ(header, cell == 0 ? (std::vector<std::string>{"şehir", "2023", "2024"})
                                  : (std::vector<std::string>{"şehir", "tutar"}));
    }
  }
}

TEST(DashboardPdf, InsightAndHtmlBlocks) {
  Stage stage;
  // The insights are kept beside the layout under the widget's id. w1 has a text, w2 an entry
  // without one, and w3 no entry, which leads to three different blocks. "main" belongs to none of
  // these widgets and must not be used for w3.
  stage.dashboard(
      Json::array({
          widget("AIInsight", 0, 0, 4, {{"id", "w1"}}),
          widget("AIInsight", 0, 1, 4, {{"id", "w2"}}),
          widget("AIInsight", 0, 2, 4, {{"id", "w3"}}),
          widget("HTML", 0, 3, 4, {{"data-html-content", base64_encode("<p>Bir</p><p>İki <script>x()</script><b>kalın</b></p>")}}),
          widget("HTML", 0, 4, 4, {{"data-html-content", "not base64!"}}),
          widget("HTML", 0, 5, 4, {{"data-html-content", base64_encode("\xff\xfe")}}),
          widget("HTML", 0, 6, 4, {{"data-html-content", base64_encode("<b> </b>")}}),
      }),
      {{"saved_insights",
        {{"w1", {{"text", "**Önemli**: satış <img src=x onerror=alert(1)> arttı\n\n- bir\n- iki"}}},
         {"w2", {{"timestamp", "2024-01-01T00:00:00"}}},
         {"main", {{"text", "page insight"}}}}}});
  ASSERT_TRUE(stage.run().pdf);
  const auto story = describe(stage.story);
  ASSERT_EQ(story.size(), 13u);
  // The Markdown bold turns into markup while the image tag with its handler is removed. Searching
  // for parts leaves the layout of the list below it open.
  EXPECT_NE(story[0].find("<b>Önemli</b>: satış"), std::string::npos) << story[0];
  EXPECT_EQ(story[0].find("onerror"), std::string::npos) << story[0];
  EXPECT_EQ(story[2], "ROW[760.00](P dashboard.no_insight_pdf + SP + SP)");  // the line feed after </p> is a break
  EXPECT_EQ(story[4], "ROW[760.00](P dashboard.ai_analysis_pending_pdf)");
  EXPECT_EQ(story[6], "ROW[760.00](P Bir + P İki <b>kalın</b>)");
  EXPECT_EQ(story[8], "ROW[760.00](P dashboard.html_content_pdf)");  // the report's language's text
  // The bytes decode from base64 but are not valid UTF-8, and that gives the same text as content
  // that does not decode at all.
  EXPECT_EQ(story[10], "ROW[760.00](P dashboard.html_content_pdf)");
  // The content decodes but holds nothing except a blank inside a tag. The block then prints the
  // bare text, one blank, followed by "...", which is why two blanks follow the "P".
  EXPECT_EQ(story[12], "ROW[760.00](P  ...)");  // the fallback text prints no tag
}

TEST(DashboardPdf, Base64AsStoredWidgetsHoldIt) {
  EXPECT_EQ(decode_base64_lenient("aGVsbG8="), "hello");
  // A line break inside the encoded text is skipped, so content stored in wrapped lines still
  // decodes.
  EXPECT_EQ(decode_base64_lenient("aGVs\nbG8="), "hello");
  EXPECT_EQ(decode_base64_lenient("aGVsbA=="), "hell");
  // Empty input is a success with an empty text, which callers can tell apart from the missing
  // value that stands for a failure.
  EXPECT_EQ(decode_base64_lenient(""), "");
  // The leniency does not extend to padding: the same letters with "==" decode to "hell" above,
  // and without it the result is no value. A single character holds six bits and cannot make up a
  // byte.
  EXPECT_FALSE(decode_base64_lenient("aGVsbA"));
  EXPECT_FALSE(decode_base64_lenient("a"));
}

}  // namespace
}  // namespace vx::delivery::pdf
