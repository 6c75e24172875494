// The dashboard report printed by the real Chromium (figures exported by plotly.js in it) and read
// back with poppler's pdfinfo and pdftotext.
#include "delivery/pdf/dashboard_pdf.h"

#include "delivery/pdf/dashboard_stage.h"
#include "platform/browser/browser.h"
#include "platform/frame/records.h"
#include "support/report_tools.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace vx::delivery::pdf {
namespace {

using test_support::base64_encode;
using test_stage::Stage;

// The figure export and the PDF print both go through this one browser.
browser::Browser& chromium() { return test_support::test_chromium(); }

std::string run(const std::string& command) { return test_support::command_output(command); }

// Compares bytes, so Turkish letters are found only if the PDF text gives them in the same UTF-8
// form as this source.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The extra fields are merged last and may replace the common ones.
Json widget(const char* type, int x, int y, int w, Json extra = Json::object()) {
  Json out = {{"data-widget-type", type}, {"x", x}, {"y", y}, {"w", w}, {"h", 4}};
  out.update(extra);
  return out;
}

// The stage supplies datasets, charts and dashboard from memory. The chart's query is replaced by
// a fixed figure, while drawing that figure and printing the report are done by the real browser.
TEST(DashboardPdfPrint, EveryKindOfWidgetOnLandscapePages) {
  Stage stage;
  Json rows = Json::array();
  // Enough rows to carry the grid over several pages. Even rows are Kuzey in 2023, odd ones Güney
  // in 2024; the note puts the special Turkish letters on the grid pages to test the fonts.
  for (int i = 0; i < 300; ++i)
    rows.push_back({{"region", i % 2 ? "Güney" : "Kuzey"}, {"year", 2023 + i % 2}, {"amount", 1000.5 + i},
                    {"note", "Müşteri ığüşöçİ " + std::to_string(i)}});
  stage.datasets["10"] = frame::from_records(rows);
  stage.charts["system_1"] = {{"id", 1}, {"title", "Aylık Satış"}, {"description", "Tüm bölgeler"},
                              {"subject_id", "1"}, {"etl_id", "10"}, {"metric_spec", Json::object()}};
  // Widgets with the same y share a row of the report: chart and statistic at 0, the grid at 1,
  // pivot and insight at 2, HTML at 3.
  stage.dashboard(
      Json::array({
          widget("Chart", 0, 0, 6, {{"data-chart-id", "system_1"}}),
          widget("Statistic", 6, 0, 6, {{"data-etl-id", "10"}, {"data-stat-operation", "sum"}, {"data-title", "Ciro"}}),
          widget("Filter", 0, 0, 2),
          widget("Clock", 10, 0, 2),
          widget("Grid", 0, 1, 12, {{"data-etl-id", "10"}, {"data-grid-limit", ""}}),
          widget("Pivot", 0, 2, 6, {{"data-etl-id", "10"}, {"data-pivot-rows", R"(["region"])"},
                                    {"data-pivot-cols", R"(["year"])"}, {"data-pivot-value", "amount"}}),
          widget("AIInsight", 6, 2, 6, {{"id", "ins"}}),
          widget("HTML", 0, 3, 12, {{"data-html-content", base64_encode("<h2>Notlar</h2><p>Şubat ayı <b>güçlü</b> geçti.</p>")}}),
      }),
      {{"name", "Satış Özeti İstanbul"},
       {"saved_insights", {{"ins", {{"text", "**Öneri:** stokları artırın.\n\n- Kuzey\n- Güney"}}}}}});
  // The angle brackets in the footer have to be printed as they stand; taken as markup, the word
  // between them would vanish.
  stage.profile = {{"report_theme", {{"primary_color", "#1f6f43"}, {"footer_text", "ACME A.Ş. <gizli>"}}}};

  PdfExportDeps deps = stage.deps();
  // Ignores its arguments, which is why the chart's metric_spec may be empty.
  deps._build_metric_sql_chart_result = [](const Json&, const std::string&, const ChartBuildRequest&) -> std::optional<Json> {
    return Json{{"figure",
                 {{"data", Json::array({{{"type", "bar"}, {"x", {"Ocak", "Şubat"}}, {"y", {3, 5}}}})},
                  {"layout", Json::object()}}}};
  };
  deps.figure_to_png = [](const Json& figure, int w, int h, double scale) {
    return chromium().figure_to_png(figure, {.width = w, .height = h, .scale = scale});
  };
  deps.render_pdf = [](const document::Story& story, const document::DocumentOptions& options) {
    return document::render_pdf(chromium(), story, options);
  };
  const auto result = generate_dashboard_pdf_file("7", "<p>Giriş: <i>çeyrek</i> özeti</p>", false, &deps);
  ASSERT_TRUE(result.pdf) << result.error.value_or("");
  ASSERT_TRUE(result.pdf->starts_with("%PDF"));

  test_support::TempDir dir;
  const std::string file = (dir.path / "report.pdf").string();
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before pdfinfo opens it.
  std::ofstream(file, std::ios::binary) << *result.pdf;
  const std::string info = run("pdfinfo " + file);
  double w = 0, h = 0;
  ASSERT_EQ(std::sscanf(info.c_str() + info.find("Page size:"), "Page size: %lf x %lf", &w, &h), 2) << info;
  // 297 mm / 25.4 * 72 = 841.89 points, and 210 mm gives 595.28. The narrow tolerance rules out a
  // page rounded to 842 x 595.
  EXPECT_NEAR(w, 841.89, 0.005) << "A4 landscape exactly";
  EXPECT_NEAR(h, 595.28, 0.005) << "A4 landscape exactly";
  const int pages = std::stoi(info.substr(info.find("Pages:") + 6));
  // One page each for intro, chart row, pivot row and HTML row, plus at least two for the grid,
  // make 6.
  ASSERT_GE(pages, 6) << info;  // intro, chart row, the grid over pages, pivot row, HTML row

  int grid_pages = 0;
  bool saw_intro = false, saw_card = false, saw_pivot = false, saw_insight = false, saw_html = false;
  for (int p = 1; p <= pages; ++p) {
    // Reads one page at a time, so that title, page number and footer can be checked on each.
    const std::string text =
        run("pdftotext -layout -f " + std::to_string(p) + " -l " + std::to_string(p) + " " + file + " -");
    SCOPED_TRACE("page " + std::to_string(p) + ":\n" + text);
    EXPECT_TRUE(has(text, "Satış Özeti İstanbul"));
    EXPECT_TRUE(has(text, "Page " + std::to_string(p)));
    EXPECT_TRUE(has(text, "ACME A.Ş. <gizli>"));
    // The note text marks a page of the grid; such a page must also show the column headings.
    if (has(text, "Müşteri ığüşöçİ")) {
      ++grid_pages;
      EXPECT_TRUE(has(text, "region")) << "grid header repeated";
      EXPECT_TRUE(has(text, "note"));
    }
    // The flags add up over the pages because the test doesn't fix on which page a block lands.
    saw_intro = saw_intro || has(text, "Giriş: çeyrek özeti");
    saw_card = saw_card || (has(text, "Ciro") && has(text, "1,234.50"));
    saw_pivot = saw_pivot || (has(text, "Kuzey") && has(text, "2023"));
    saw_insight = saw_insight || has(text, "stokları artırın");
    saw_html = saw_html || (has(text, "Notlar") && has(text, "Şubat ayı güçlü geçti."));
  }
  // With a single grid page, the repeated header would not have been tested at all.
  EXPECT_GE(grid_pages, 2);
  EXPECT_TRUE(saw_intro);
  EXPECT_TRUE(saw_card);
  EXPECT_TRUE(saw_pivot);
  EXPECT_TRUE(saw_insight);
  EXPECT_TRUE(saw_html);
  // The chart's picture is on the page after the introduction.
  const std::string images = run("pdfimages -list -f 2 -l 2 " + file);
  EXPECT_TRUE(has(images, "image")) << images;
  // Whatever the run placed in the temp folder has to be gone when it ends.
  EXPECT_TRUE(std::filesystem::is_empty(stage.base.path / "static" / "temp"));
  // Copies the report to the path in this variable before the temporary directory is removed, for
  // a look at it by eye.
  if (const char* keep = std::getenv("VX_KEEP_REPORT")) std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace vx::delivery::pdf
