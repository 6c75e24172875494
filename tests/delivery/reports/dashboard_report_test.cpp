// The dashboard report on demand through the whole application: the download and the mail
// routes with their answers, rights and stored introduction; the report of a DuckDB dashboard
// printed by the real Chromium and read back with pdfinfo and pdftotext; the mail through the
// real SMTP sink of scripts/test-services, read back by Python's mail reader.
#include "data/dashboard_store/dashboard_store.h"
#include "delivery/delivery_support.h"
#include "delivery/reports/dashboard_report_routes.h"
#include "delivery/pdf/dashboard_pdf.h"
#include "delivery/reports/report_deps.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "support/report_tools.h"

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace vx::delivery::testing {
namespace {

using ReportRoutes = DeliveryTest;

std::string run(const std::string& command) { return test_support::command_output(command); }
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The PDF's pages as pdftotext lays them out.
struct PdfText {
  // The same reading as in the analysis report's test, but the output of pdfinfo is kept as well,
  // since the title and the page size are read from it. The temporary stream closes at the end of
  // its statement, so the file is complete before the tools open it.
  explicit PdfText(const std::string& pdf) {
    std::ofstream(file, std::ios::binary) << pdf;
    info = run("pdfinfo " + file.string());
    const auto at = info.find("Pages:");
    const int n = at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
    for (int p = 1; p <= n; ++p)
      pages.push_back(run("pdftotext -layout -f " + std::to_string(p) + " -l " + std::to_string(p) + " " + file.string() + " -"));
  }
  // True as soon as one page holds the whole text. A phrase that pdftotext splits over two lines
  // or two pages is not found, so the texts looked for have to fit on one line.
  bool any(const std::string& part) const {
    return std::any_of(pages.begin(), pages.end(), [&](const std::string& p) { return has(p, part); });
  }
  test_support::TempDir dir;
  fs::path file = dir.path / "report.pdf";
  std::string info;
  std::vector<std::string> pages;
};

// Dashboard 5: shared, subject 10, every kind of widget over the store table "orders" (300
// rows). Dashboard 6: owned by user 3. Dashboard 7: shared, subject 10, a chart of subject 20.
void put_dashboards() {
  const Json chart_spec = Json::parse(R"({"chart_family": "bar", "x_dimension": "region",
                                          "measures": [{"column": "amount", "aggregation": "sum"}]})");
  put_config("charts_config.json",
             Json{{"charts", Json::array({{{"id", 1}, {"title", "Bölge cirosu"}, {"description", "Tüm siparişler"},
                                           {"subject_id", 10}, {"etl_id", "e-sales"}, {"metric_spec", chart_spec}},
                                          {{"id", 2}, {"title", "Personel"}, {"subject_id", 20}, {"etl_id", "e-staff"},
                                           {"metric_spec", chart_spec}}})}});
  // The id is made of the type, then y, then x: the grid at x 0, y 1 becomes "Grid10" and the
  // insight at x 6, y 2 "AIInsight26". The saved insight and the posted widget filters refer to
  // these ids, so moving a widget here means changing them too.
  auto w = [](const char* type, int x, int y, int wd, Json extra = Json::object()) {
    Json out = {{"id", std::string(type) + std::to_string(y) + std::to_string(x)}, {"data-widget-type", type},
                {"x", x}, {"y", y}, {"w", wd}, {"h", 4}};
    out.update(extra);
    return out;
  };
  const Json layout = Json::array({
      w("Chart", 0, 0, 6, {{"data-chart-id", "system_1"}}),
      w("Statistic", 6, 0, 6, {{"data-etl-id", "e-sales"}, {"data-stat-operation", "sum"}, {"data-stat-column", "amount"},
                               {"data-title", "Toplam tutar"}}),
      w("Filter", 0, 0, 2),
      w("Clock", 10, 0, 2),
      w("Grid", 0, 1, 12, {{"data-etl-id", "e-sales"}, {"data-grid-limit", 300}}),
      w("Pivot", 0, 2, 6, {{"data-etl-id", "e-sales"}, {"data-pivot-rows", R"(["region"])"}, {"data-pivot-value", "amount"}}),
      w("AIInsight", 6, 2, 6),
      w("HTML", 0, 3, 12, {{"data-html-content", test_support::base64_encode("<p>Şubat ayı <b>güçlü</b> geçti.</p>")}}),
  });
  // Ids are stored as text for 5 and 6 and as a number for 7, so both forms are covered. The
  // introduction "kept" is there to show whether a request has written to the record. Dashboard 6
  // starts without one, which lets a test see that a refused request did not add the member.
  put_config("dashboards.json",
             Json::array({{{"id", "5"}, {"name", "Satış Özeti"}, {"subject_id", 10}, {"layout", layout},
                           {"intro_text", "kept"},
                           {"saved_insights", {{"AIInsight26", {{"text", "**Öneri:** stokları _artırın_."}}}}}},
                          {{"id", "6"}, {"name", "Can'ın panosu"}, {"owner_user_id", "3"}, {"subject_id", 20},
                           {"layout", Json::array({w("Image", 0, 0, 4, {{"data-image-url", "x.png"}})})}},
                          {{"id", 7}, {"name", "Karışık"}, {"subject_id", 10},
                           {"layout", Json::array({w("Chart", 0, 0, 4, {{"data-chart-id", "system_2"}}),
                                                   w("Grid", 4, 0, 4, {{"data-etl-id", "e-staff"}})})}}}));
}

// The regions follow i % 3, so each has 100 rows, and every amount is 1.5 times the row number,
// from which the sums in the tests can be worked out. The text "gizli" stands in the staff table
// alone: finding it in a report means that data of subject 20 was printed.
void make_orders() {
  auto conn = store::get_connection(false);
  conn->execute("CREATE OR REPLACE TABLE orders AS SELECT i AS id, CASE WHEN i % 3 = 0 THEN 'Kuzey' WHEN i % 3 = 1 "
                "THEN 'Güney' ELSE 'Doğu' END AS region, i * 1.5 AS amount, 'Müşteri ığüşöçİ ' || i AS note "
                "FROM range(300) t(i)");
  conn->execute("CREATE OR REPLACE TABLE staff AS SELECT 1 AS id, 'gizli' AS name");
}

// The id is compared as text, so the number 7 is found by "7". Without a match, or without the
// file, the result is null, and a test that expects a stored value then fails on it.
Json stored_dashboard(const std::string& id) {
  const Json all = read_config("dashboards.json").value_or(Json::array());
  for (const Json& d : all)
    if ((d["id"].is_string() ? d["id"].get<std::string>() : d["id"].dump()) == id) return d;
  return nullptr;
}

TEST_F(ReportRoutes, DownloadOfADuckDbDashboardWithEveryWidget) {
  put_dashboards();
  make_orders();
  web::TestClient c = admin();
  auto r = c.get("/export_dashboard_pdf/5");
  ASSERT_EQ(r.status(), 200) << r.body().substr(0, 400);
  EXPECT_EQ(r.header("Content-Type"), "application/pdf");
  EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=Satis_Ozeti.pdf");
  ASSERT_TRUE(r.body().starts_with("%PDF"));
  EXPECT_EQ(stored_dashboard("5")["intro_text"], "kept") << "a GET stores nothing";

  const PdfText pdf(r.body());
  const std::size_t title = pdf.info.find("Title:");
  ASSERT_NE(title, std::string::npos) << pdf.info;
  // The value starts six characters after the label, and the length takes the same six off the
  // distance to the line's end. The strip then removes the padding pdfinfo puts between label and
  // value.
  EXPECT_EQ(py::strip(pdf.info.substr(title + 6, pdf.info.find('\n', title) - title - 6)), "Satış Özeti") << "the document title";
  double w = 0, h = 0;
  // Two conversions are demanded because the numbers would otherwise keep their starting value of
  // 0. A4 is 297 by 210 mm: 297 / 25.4 * 72 gives 841.89 points and 210 / 25.4 * 72 gives 595.28,
  // so the tolerance of 0.005 leaves no room for a rounded page size.
  ASSERT_EQ(std::sscanf(pdf.info.c_str() + pdf.info.find("Page size:"), "Page size: %lf x %lf", &w, &h), 2) << pdf.info;
  EXPECT_NEAR(w, 841.89, 0.005) << "A4 landscape exactly";
  EXPECT_NEAR(h, 595.28, 0.005) << "A4 landscape exactly";
  ASSERT_GE(pdf.pages.size(), 6u);
  int grid_pages = 0;
  for (std::size_t p = 0; p < pdf.pages.size(); ++p) {
    const std::string& text = pdf.pages[p];
    SCOPED_TRACE("page " + std::to_string(p + 1) + ":\n" + text);
    EXPECT_TRUE(has(text, "Satış Özeti")) << "the name in every header";
    EXPECT_TRUE(has(text, "Sayfa " + std::to_string(p + 1))) << "the admin's session is Turkish";
    // A page belongs to the grid when it holds the notes' common beginning, which no other widget
    // prints. With 300 rows the grid has to run over more than one page, and its column names must
    // be repeated on each of them.
    if (has(text, "Müşteri ığüşöçİ")) {
      ++grid_pages;
      EXPECT_TRUE(has(text, "region") && has(text, "amount") && has(text, "note")) << "the grid header on each page";
    }
  }
  EXPECT_GE(grid_pages, 2);
  // Every row, the last one too (its longer note cut to the width the first 51 rows gave).
  EXPECT_TRUE(pdf.any("448,50   Müşteri ığüşöçİ..."));
  EXPECT_TRUE(pdf.any("Bölge cirosu") && pdf.any("Tüm siparişler"));
  // The row numbers 0 to 299 add up to 44,850, and 1.5 times that is 67,275. The dot is the
  // Turkish mark for thousands.
  EXPECT_TRUE(pdf.any("Toplam tutar") && pdf.any("67.275")) << "sum of 1.5 i over 300 rows";
  // Kuzey has the rows 0, 3 to 297, which add up to 14,850 and give 22,275. Doğu has 2, 5 to 299,
  // which is 200 more, 15,050, and gives 22,575.
  EXPECT_TRUE(pdf.any("Doğu") && pdf.any("22.575") && pdf.any("22.275")) << "the pivot's sums for Doğu and Kuzey";
  EXPECT_TRUE(pdf.any("Öneri: stokları artırın."));
  EXPECT_TRUE(pdf.any("Şubat ayı güçlü geçti."));
  // This text must not appear although the layout also holds a filter and a clock.
  EXPECT_FALSE(pdf.any("Widget:"));
  EXPECT_TRUE(has(run("pdfimages -list -f 1 -l 1 " + pdf.file.string()), "image")) << "the chart's picture";
  EXPECT_TRUE(fs::is_empty(env()->base() / "static" / "temp")) << "no picture left behind";
}

// The report draws a combo as the dashboard does, the line over the second axis, and a monthly
// hierarchy chart whose first level is the year at its months, as the dashboard draws it before a
// click, with a line under it that names that level, in the reader's language.
TEST_F(ReportRoutes, ACombosSecondAxisAndAHierarchyChartsLevel) {
  // Sixty rows a week apart run from 1 January 2024 to 17 February 2025, 413 days later, and so
  // touch 14 calendar months. The change of year matters: months sorted without their year would
  // come out in another order.
  auto conn = store::get_connection(false);
  conn->execute("CREATE OR REPLACE TABLE orders AS SELECT i AS id, CASE WHEN i % 2 = 0 THEN 'Kuzey' ELSE 'Güney' END "
                "AS region, DATE '2024-01-01' + INTERVAL (i * 7) DAY AS ordered_at, i * 1000.0 AS amount "
                "FROM range(60) t(i)");
  const Json combo = Json::parse(R"({"chart_family": "combo", "x_dimension": "region",
      "measures": [{"column": "amount", "aggregation": "sum", "label": "Tutar", "chart_type": "bar", "axis": "primary"},
                   {"column": "*", "aggregation": "count", "label": "Adet", "chart_type": "line", "axis": "secondary"}]})");
  const Json monthly = Json::parse(R"({"chart_family": "line", "x_dimension": "ordered_at", "x_role": "time",
      "time_grain": "month", "measures": [{"column": "amount", "aggregation": "sum"}]})");
  put_config("charts_config.json",
             Json{{"charts", Json::array({{{"id", 1}, {"title", "Karma"}, {"subject_id", 10}, {"etl_id", "e-sales"},
                                           {"metric_spec", combo}},
                                          {{"id", 2}, {"title", "Aylık ciro"}, {"subject_id", 10}, {"etl_id", "e-sales"},
                                           {"metric_spec", monthly}}})}});
  // The levels run from coarse to fine. The first is the year, yet the chart is drawn at the
  // second, the months, and that is the level the report has to name.
  const Json levels = Json::parse(R"([{"column": "ordered_at", "operation": "year"},
      {"column": "ordered_at", "operation": "year-month"}, {"column": "ordered_at", "operation": "date"}])");
  const Json combo_widget = {{"id", "w1"}, {"data-widget-type", "Chart"}, {"data-chart-id", "system_1"},
                             {"x", 0}, {"y", 0}, {"w", 6}, {"h", 4}};
  const Json drilled_widget = {{"id", "w2"}, {"data-widget-type", "Chart"}, {"data-chart-id", "system_2"},
                               {"data-chart-is-hierarchy", "true"}, {"data-chart-hierarchy", json::dumps(levels)},
                               {"x", 6}, {"y", 0}, {"w", 6}, {"h", 4}};
  put_config("dashboards.json", Json::array({{{"id", "8"}, {"name", "Karma pano"}, {"subject_id", 10},
                                              {"layout", Json::array({combo_widget, drilled_widget})}}}));

  // The figure the report prints.
  const pdf::PdfExportDeps deps = reports::_get_pdf_export_deps("tr");
  // The result is a pair of figure and error text. The figure is tested first, and the error is
  // printed as the reason if it is missing.
  const auto [figure, error] = pdf::_build_dashboard_chart_figure_for_pdf(combo_widget, &deps);
  ASSERT_TRUE(figure) << error.value_or("");
  const Json printed = pdf::print_layout_figure(*figure);
  ASSERT_EQ(printed["data"].size(), 2u) << printed.dump();
  EXPECT_EQ(printed["data"][0]["type"], "bar");
  EXPECT_EQ(printed["data"][1]["type"], "scatter");
  // Being on "y2" is not enough for the line to lie over the bars: the second axis must also be
  // laid over the first, which the next check demands. The count of rows would otherwise be
  // flattened against amounts in the thousands.
  EXPECT_EQ(printed["data"][1]["yaxis"], "y2");
  EXPECT_EQ(printed["layout"]["yaxis2"]["overlaying"], "y");
  Json level;
  // The third argument is filled by the call with the level that was drawn. It is what the line
  // under the picture is made from, so figure and text cannot be checked apart from each other.
  const auto drilled = pdf::_build_dashboard_chart_figure_for_pdf(drilled_widget, &deps, &level);
  ASSERT_TRUE(drilled.first) << drilled.second.value_or("");
  EXPECT_EQ(level, Json::parse(R"({"column": "ordered_at", "operation": "year-month"})"));
  std::vector<std::string> months;
  // The first seven characters of a date are its year and month, as in "2024-03", so the
  // comparison does not depend on whether a day or a time follows.
  for (const Json& x : (*drilled.first)["data"][0]["x"]) months.push_back(py::str(x).substr(0, 7));
  std::vector<std::string> expected;
  // The counter runs past the year's end: 9 gives "2024-09", 10 gives "2024-10", and 13 gives
  // "2025-01". The vectors are compared in order, so a missing, repeated or misplaced month fails.
  for (int m = 1; m <= 14; ++m)
    expected.push_back(m <= 12 ? (m < 10 ? "2024-0" : "2024-") + std::to_string(m) : "2025-0" + std::to_string(m - 12));
  EXPECT_EQ(months, expected) << "the 14 months in time order";

  // The level line in the report, in Turkish and in English.
  web::TestClient c = admin();
  for (const auto& [lang, line] : {std::pair<std::string, std::string>{"tr", "Gösterilen detay düzeyi: ordered_at · ay"},
                                   {"en", "Drill-down level shown: ordered_at · month"}}) {
    // The language is changed through the page's own route, and the same client keeps it for the
    // download that follows.
    c.get("/set_language/" + lang);
    auto r = c.get("/export_dashboard_pdf/8");
    ASSERT_EQ(r.status(), 200) << r.body().substr(0, 400);
    const PdfText pdf(r.body());
    EXPECT_TRUE(pdf.any(line)) << lang << ":\n" << (pdf.pages.empty() ? "" : pdf.pages[0]);
    EXPECT_TRUE(pdf.any("Karma") && pdf.any("Aylık ciro")) << lang;
  }
}

// The orange pixels (the forecast line's #f97316) of every page of a PDF, drawn at 100 dpi.
std::size_t orange_pixels(const std::string& pdf) {
  test_support::TempDir dir;
  std::ofstream(dir.path / "r.pdf", std::ios::binary) << pdf;
  run("pdftoppm -r 100 " + (dir.path / "r.pdf").string() + " " + (dir.path / "page").string());
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    // The PDF itself lies in the same folder as the pages drawn from it, so everything but the
    // pictures is passed over.
    if (entry.path().extension() != ".ppm") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string magic;
    int width = 0, height = 0, top = 0;
    in >> magic >> width >> height >> top;
    // A single blank byte separates the header from the pixels. It has to be taken here and no
    // more than it, because the pixels are raw bytes: one byte too few or too many would shift
    // red, green and blue for the whole page.
    in.get();
    std::string rgb(static_cast<std::size_t>(width) * height * 3, '\0');
    in.read(rgb.data(), static_cast<std::streamsize>(rgb.size()));
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
      // Plain char may be signed, and the line's red, 0xf9, would then read as -7 and never pass
      // the test for more than 220. Going through unsigned char gives 249.
      const int r = static_cast<unsigned char>(rgb[i]), g = static_cast<unsigned char>(rgb[i + 1]),
                b = static_cast<unsigned char>(rgb[i + 2]);
      // The line's colour is red 249, green 115, blue 22. The bounds leave room around it for
      // pixels at the line's edge, which are mixed with the background, and still shut out greys
      // and white, whose blue is as high as their red.
      if (r > 220 && g > 85 && g < 145 && b < 70) ++count;
    }
  }
  return count;
}

// The forecast a reader turned on is drawn in the report of the screen, the first page naming
// the chart; a chart whose view cannot be forecast says so under its picture.
TEST_F(ReportRoutes, TheScreensForecastIsDrawnInTheReport) {
  // The data suits both outcomes: filtered to one region it is a series of 240 days with gaps, and
  // it also feeds a chart by region, which has no time axis to carry a forecast.
  auto conn = store::get_connection(false);
  // İstanbul's orders on each week's first and fourth days: too sparse for days, forecast by week.
  conn->execute("CREATE OR REPLACE TABLE orders AS SELECT i AS id, CASE WHEN i % 7 IN (0, 3) THEN 'İstanbul' ELSE 'Ankara' "
                "END AS region, DATE '2024-01-01' + INTERVAL (i) DAY AS ordered_at, 1000.0 + (i % 5) * 10 AS amount "
                "FROM range(240) t(i)");
  const Json daily = Json::parse(R"({"chart_family": "line", "x_dimension": "ordered_at", "x_role": "time",
      "time_grain": "day", "measures": [{"column": "amount", "aggregation": "sum"}]})");
  const Json regions = Json::parse(R"({"chart_family": "bar", "x_dimension": "region",
      "measures": [{"column": "amount", "aggregation": "sum"}]})");
  put_config("charts_config.json",
             Json{{"charts", Json::array({{{"id", 1}, {"title", "Günlük ciro"}, {"subject_id", 10}, {"etl_id", "e-sales"},
                                           {"metric_spec", daily}},
                                          {{"id", 2}, {"title", "Bölge cirosu"}, {"subject_id", 10}, {"etl_id", "e-sales"},
                                           {"metric_spec", regions}}})}});
  const auto chart = [](const char* id, const char* ref, int y) {
    return Json{{"id", id}, {"data-widget-type", "Chart"}, {"data-chart-id", ref}, {"x", 0}, {"y", y}, {"w", 12}, {"h", 4}};
  };
  put_config("dashboards.json", Json::array({{{"id", "9"}, {"name", "Tahmin panosu"}, {"subject_id", 10},
                                              {"layout", Json::array({chart("w-daily", "system_1", 0), chart("w-bar", "system_2", 1)})}}}));
  web::TestClient c = admin();
  speak(c, "en");
  // This is a fragment, not a whole object. Both requests wrap it in braces, one with the forecast
  // list added, so the two reports differ in the forecast alone.
  const std::string istanbul = R"("current_filters": {"region": "İstanbul"})";
  // Both charts are asked for. The first page names both, since it repeats what was turned on,
  // while the bar chart by region says under its picture that it has no forecast.
  auto r = c.post("/export_dashboard_pdf/9", form({{"view_state", "{" + istanbul + R"(, "forecast": ["w-daily", "w-bar"]})"}}));
  ASSERT_EQ(r.status(), 200) << r.body().substr(0, 400);
  const PdfText with(r.body());
  EXPECT_TRUE(has(with.pages[0], "Charts drawn with their forecast: Günlük ciro, Bölge cirosu")) << with.pages[0];
  EXPECT_TRUE(with.any("No forecast can be drawn for this view")) << "the bar of regions";
  const std::size_t drawn = orange_pixels(r.body());
  r = c.post("/export_dashboard_pdf/9", form({{"view_state", "{" + istanbul + "}"}}));
  ASSERT_EQ(r.status(), 200);
  const PdfText without(r.body());
  EXPECT_FALSE(without.any("forecast")) << without.pages[0];
  const std::size_t plain = orange_pixels(r.body());
  // With the filter and charts unchanged, the report without forecast has no pixel of this colour.
  // That is what makes the count above meaningful: the orange comes from the forecast line and not
  // from another part of the page.
  EXPECT_EQ(plain, 0u);
  EXPECT_GT(drawn, 50u) << "the dashed orange line is drawn";
}

// How plotly.js lays out `figure` at `width` x `height` in the report's Chromium: the plot area's
// width and, of the x axis's tick labels (their drawn boxes, turned as they are drawn), how many
// there are and how many pairs of neighbours cover each other.
Json plot_layout(const Json& figure, int width, int height) {
  // The figure becomes part of a script's text, written there as an object literal, so it is
  // dumped with options of its own for that use.
  json::DumpOptions dump;
  dump.ensure_ascii = false;
  dump.html_safe = true;
  // The script draws the figure off the page's normal flow, measures it and answers an object. A
  // label's box is taken before its turn and its four corners are moved by the label's matrix, so
  // slanted labels are measured as drawn. Two boxes are apart when the normal of some edge
  // separates their projections; touching counts as apart. Labels without text are left out, and
  // each is compared with the one before it. The element is removed at the end, so nothing is left
  // for the next measurement.
  const std::string probe = "(async () => { const fig = " + json::dumps(figure, dump) + "; fig.layout.width = " +
                            std::to_string(width) + "; fig.layout.height = " + std::to_string(height) + R"(;
    const g = document.createElement('div');
    document.body.appendChild(g);
    await Plotly.newPlot(g, fig.data, fig.layout, {staticPlot: true});
    const corners = (el) => {
      const b = el.getBBox(), m = el.getCTM();
      return [[b.x, b.y], [b.x + b.width, b.y], [b.x + b.width, b.y + b.height], [b.x, b.y + b.height]]
        .map(([x, y]) => [m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f]);
    };
    // Two convex boxes cover each other unless one of their edges' normals separates them.
    const apart = (p, q) => [p, q].some((box) => box.some((a, i) => {
      const b = box[(i + 1) % 4], n = [a[1] - b[1], b[0] - a[0]];
      const along = (pts) => pts.map(([x, y]) => x * n[0] + y * n[1]);
      const s = along(p), t = along(q);
      return Math.max(...s) <= Math.min(...t) || Math.max(...t) <= Math.min(...s);
    }));
    const labels = [...g.querySelectorAll('.xaxislayer-above .xtick text')].filter((t) => t.textContent).map(corners);
    let overlaps = 0;
    for (let i = 1; i < labels.length; i++) if (!apart(labels[i - 1], labels[i])) overlaps++;
    const out = {width: g._fullLayout._size.w, ticks: labels.length, overlaps};
    Plotly.purge(g);
    g.remove();
    return out; })())";
  // The browser is the one the reports are printed with, so the label sizes measured here rest on
  // the same fonts and the same layout engine.
  return reports::report_browser().evaluate_in_bare_page(probe);
}

// A daily line drawn with its forecast in the report keeps the width of its plot and reads its
// month ticks apart, as the same chart drawn without it, in a half-width and a third-width cell.
TEST_F(ReportRoutes, AForecastKeepsThePlotsWidthAndItsTicksApart) {
  // Two days a week over 270 days make a series with gaps for most days. The amounts rise slowly
  // and vary by up to 600, so there is a shape to continue.
  auto conn = store::get_connection(false);
  // Nine months of a week's first and fourth days: forecast in weekly totals, the legend's longest name.
  conn->execute("CREATE OR REPLACE TABLE orders AS SELECT i AS id, 'Kuzey' AS region, DATE '2024-01-01' + INTERVAL (i) DAY "
                "AS ordered_at, 1000.0 + (i % 5) * 150 + i AS amount FROM range(270) t(i) WHERE i % 7 IN (0, 3)");
  const Json daily = Json::parse(R"({"chart_family": "line", "x_dimension": "ordered_at", "x_role": "time",
      "time_grain": "day", "measures": [{"column": "amount", "aggregation": "sum"}]})");
  put_config("charts_config.json", Json{{"charts", Json::array({{{"id", 1}, {"title", "Günlük ciro"}, {"subject_id", 10},
                                                                 {"etl_id", "e-sales"}, {"metric_spec", daily}}})}});
  // All four charts show the same stored chart and differ in id, place and width. They stand in
  // pairs, one with and one without the forecast, first at 6 of 12 columns and then at 4.
  const auto chart = [](const char* id, int x, int y, int w) {
    return Json{{"id", id}, {"data-widget-type", "Chart"}, {"data-chart-id", "system_1"}, {"x", x}, {"y", y}, {"w", w}, {"h", 4}};
  };
  put_config("dashboards.json",
             Json::array({{{"id", "9"}, {"name", "Tahmin panosu"}, {"subject_id", 10},
                           {"layout", Json::array({chart("half-on", 0, 0, 6), chart("half-off", 6, 0, 6),
                                                   chart("third-on", 0, 1, 4), chart("third-off", 4, 1, 4),
                                                   {{"id", "note"}, {"data-widget-type", "HTML"}, {"x", 8}, {"y", 1}, {"w", 4},
                                                    {"data-html-content", test_support::base64_encode("<p>Not</p>")}}})}}}));
  pdf::ReportView view;
  // The other two widgets are left out on purpose: they are the measure the forecast charts are
  // held against.
  view.forecasts = {"half-on", "third-on"};
  for (const char* lang : {"tr", "en"}) {
    SCOPED_TRACE(lang);
    pdf::PdfExportDeps deps = reports::_get_pdf_export_deps(lang);
    struct Drawn {
      Json figure;
      int width, height;
    };
    std::vector<Drawn> drawn;
    // The original function is copied into the lambda before the member is overwritten. Reading
    // the member inside the lambda would make it call itself. The wrapper notes the figure and its
    // size, then draws as before, so the report is made in full.
    deps.figure_to_png = [&drawn, png = *deps.figure_to_png](const Json& figure, int w, int h, double scale) {
      drawn.push_back({figure, w, h});
      return png(figure, w, h, scale);
    };
    const pdf::DashboardPdfResult result = pdf::generate_dashboard_pdf_file("9", nullptr, false, &deps, &view);
    ASSERT_TRUE(result.pdf) << result.error.value_or("");
    // One drawing for each chart, in the order of the layout. The loop below takes neighbours as a
    // pair, with the forecast first, and depends on both facts.
    ASSERT_EQ(drawn.size(), 4u);
    for (std::size_t pair = 0; pair < 4; pair += 2) {
      const Drawn& on = drawn[pair];
      const Drawn& off = drawn[pair + 1];
      // Without this check a forecast that was quietly left out would pass the rest, because the
      // two figures would then be the same.
      ASSERT_EQ(on.figure["data"].size(), 4u) << "the forecast is drawn: " << on.figure["data"].size() << " traces";
      const Json with = plot_layout(on.figure, on.width, on.height);
      const Json without = plot_layout(off.figure, off.width, off.height);
      SCOPED_TRACE(std::to_string(on.width) + "x" + std::to_string(on.height) + " with " + with.dump() + ", without " +
                   without.dump());
      // A long name in the legend can take width from the plot. A fifth is the most it may lose:
      // beside a plot of 400 pixels, the one with a forecast needs 320.
      EXPECT_GE(with["width"].get<double>(), 0.8 * without["width"].get<double>());
      // Dropping labels would also stop them from covering each other, so a lower bound on their
      // number goes with the check for overlaps.
      EXPECT_GE(with["ticks"].get<int>(), 4) << "the months are named";
      EXPECT_EQ(with["overlaps"], 0);
      EXPECT_EQ(without["overlaps"], 0);
    }
  }
}

// A grid shows at most its first 1,000 rows: one whose limit the designer left empty, set to 0
// or set past that says how many the table holds, in the reader's language; a table of exactly
// 1,000 rows is shown whole with no such line. A limit is read as int() reads it, blanks around
// it and underscores between its digits allowed.
TEST_F(ReportRoutes, AGridShowsAtMostTheFirstThousandRows) {
  put_dashboards();
  // The notes count from n0, so a limit of 1,000 ends at n999 and n1000 is the first left out; a
  // limit of 7 ends at n6. The message is expected where the cap did the cutting: "1_000" is read
  // as 1,000, a limit the designer chose, and is cut without it.
  const struct {
    int rows;
    Json limit;
    const char* last_shown;
    const char* first_left_out;  // null: the table has no more rows
    bool says_so;
  } cases[] = {
      {2500, "", "n999", "n1000", true},
      {2500, 0, "n999", "n1000", true},
      {2500, "0", "n999", "n1000", true},
      {2500, 1000000, "n999", "n1000", true},
      {2500, "1000000", "n999", "n1000", true},
      {2500, " 7 ", "n6", "n7", false},
      {2500, "1_000", "n999", "n1000", false},
      {1000, "", "n999", nullptr, false},
  };
  web::TestClient c = admin();
  int table_rows = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::to_string(tc.rows) + " rows, limit " + tc.limit.dump());
    // The table is rebuilt only when the number of rows changes. The count starts at 0, which no
    // row uses, so the first case builds it.
    if (tc.rows != table_rows) {
      auto conn = store::get_connection(false);
      conn->execute("CREATE OR REPLACE TABLE orders AS SELECT i AS id, 'n' || i AS note FROM range(" +
                    std::to_string(tc.rows) + ") t(i)");
      table_rows = tc.rows;
    }
    // The dashboard is added to the stored ones, not put in their place, and the list is reset at
    // the end of each pass. Otherwise the second pass would add another dashboard with the id 8,
    // and the lookup could find the old limit.
    Json dashboards = read_config("dashboards.json").value_or(Json::array());
    dashboards.push_back({{"id", "8"}, {"name", "Büyük"}, {"subject_id", 10},
                          {"layout", Json::array({{{"id", "g1"}, {"data-widget-type", "Grid"}, {"x", 0}, {"y", 0}, {"w", 12},
                                                   {"h", 4}, {"data-etl-id", "e-sales"}, {"data-grid-limit", tc.limit},
                                                   {"data-grid-columns", R"(["note"])"}}})}});
    put_config("dashboards.json", dashboards);
    auto r = c.get("/export_dashboard_pdf/8");
    ASSERT_EQ(r.status(), 200) << r.body().substr(0, 400);
    const PdfText pdf(r.body());
    // Whole words are compared, because a search for part of a text would mislead: "n7" is
    // contained in "n70" and "n100" in "n1000".
    std::set<std::string> words;
    for (const std::string& page : pdf.pages) {
      std::istringstream in(page);
      for (std::string w; in >> w;) words.insert(w);
    }
    EXPECT_TRUE(words.count(tc.last_shown));
    if (tc.first_left_out) EXPECT_FALSE(words.count(tc.first_left_out));
    EXPECT_EQ(pdf.any("2.500 satırın ilk 1.000 satırı"), tc.says_so);
    // The sentence is also looked for without its numbers, so a message with a wrong count does
    // not slip through in the cases that should have none.
    if (!tc.says_so) EXPECT_FALSE(pdf.any("satırın ilk")) << (pdf.pages.empty() ? "" : pdf.pages.back());
    put_dashboards();
  }
  make_orders();
}

// Statistics, grid and pivot show their numbers in the reader's marks: amounts with two decimals,
// counts and whole numbers with none.
TEST_F(ReportRoutes, NumbersInTheReadersMarks) {
  put_dashboards();
  {
    // The connection lives in a block of its own, so this handle is released before the first
    // report is asked for.
    auto conn = store::get_connection(false);
    conn->execute("CREATE OR REPLACE TABLE orders AS SELECT i AS id, CASE WHEN i % 2 = 0 THEN 'Çift' ELSE 'Tek' END "
                  "AS region, i * CAST(1234.567 AS DOUBLE) AS amount FROM range(1200) t(i)");
  }
  // Here the id is given by the caller and not derived from the place, as it is in the shared
  // dashboards.
  auto w = [](const char* id, const char* type, int x, int y, Json extra) {
    Json out = {{"id", id}, {"data-widget-type", type}, {"x", x}, {"y", y}, {"w", 4}, {"h", 4}};
    out.update(extra);
    return out;
  };
  auto stat = [&](const char* id, int x, const char* op, const char* column) {
    return w(id, "Statistic", x, 0, {{"data-etl-id", "e-sales"}, {"data-stat-operation", op},
                                     {"data-stat-column", column}, {"data-title", id}});
  };
  Json dashboards = read_config("dashboards.json").value_or(Json::array());
  dashboards.push_back({{"id", "9"}, {"name", "Sayılar"}, {"subject_id", 10},
                        {"layout", Json::array({stat("Toplam", 0, "sum", "amount"), stat("Adet", 4, "count", "id"),
                                                stat("Ortalama", 8, "avg", "amount"),
                                                w("g", "Grid", 0, 1, {{"data-etl-id", "e-sales"}, {"data-grid-limit", 10}}),
                                                w("p", "Pivot", 4, 1, {{"data-etl-id", "e-sales"}, {"data-pivot-rows", R"(["region"])"},
                                                                       {"data-pivot-value", "amount"}})})}});
  put_config("dashboards.json", dashboards);
  // The sum is 719,400 * 1234.567 = 888,147,499.80, and a 1,200th of it is the average,
  // 740,122.92. The grid's tenth row gives 9 * 1234.567 = 11,111.10. The pivot has 359,400 *
  // 1234.567 = 443,703,379.80 for the even rows and 360,000 * 1234.567 = 444,444,120 for the odd
  // ones, a whole number and so without decimals. The absent texts are the same numbers in the
  // other language's marks.
  const struct {
    const char* lang;
    std::vector<std::string> shown, absent;
  } cases[] = {
      {"tr", {"888.147.499,80", "1.200", "740.122,92", "11.111,10", "443.703.379,80", "444.444.120"},
       {"888,147,499.80", "11,111.10", "1,200"}},
      {"en", {"888,147,499.80", "1,200", "740,122.92", "11,111.10", "443,703,379.80", "444,444,120"},
       {"888.147.499,80", "11.111,10", "1.200"}},
  };
  for (const auto& c : cases) {
    web::TestClient client = admin();
    // The language is written straight into the session, so this test does not depend on the route
    // that changes it.
    client.session_transaction([&](web::Session& session) { session.set("lang", c.lang); });
    auto r = client.get("/export_dashboard_pdf/9");
    ASSERT_EQ(r.status(), 200) << r.body().substr(0, 400);
    const PdfText pdf(r.body());
    for (const std::string& text : c.shown) EXPECT_TRUE(pdf.any(text)) << c.lang << ": " << text << "\n" << pdf.pages[0];
    for (const std::string& text : c.absent) EXPECT_FALSE(pdf.any(text)) << c.lang << ": " << text;
  }
  make_orders();
}

// A Statistic card of an operation or a column the store does not have says so in the report's
// language, in the words the widget uses on the page, not in the store's.
TEST_F(ReportRoutes, AStatisticTheStoreRefusesIsToldInTheReportsLanguage) {
  put_dashboards();
  make_orders();
  // The title is the id, and each card takes the full width of a row of its own, so that a long
  // message has room to stand on one line and can be found as one text.
  auto stat = [](const char* id, int y, const char* op, const char* column) {
    return Json{{"id", id}, {"data-widget-type", "Statistic"}, {"x", 0}, {"y", y}, {"w", 12}, {"h", 2},
                {"data-etl-id", "e-sales"}, {"data-stat-operation", op}, {"data-stat-column", column}, {"data-title", id}};
  };
  Json dashboards = read_config("dashboards.json").value_or(Json::array());
  // One card fails for its operation and the other for its column. Both stay in the report as
  // messages, so one broken card does not cost the reader the rest.
  dashboards.push_back({{"id", "9"}, {"name", "Kartlar"}, {"subject_id", 10},
                        {"layout", Json::array({stat("Orta", 0, "median", "amount"), stat("Yok", 1, "sum", "yok_kolon")})}});
  put_config("dashboards.json", dashboards);
  const struct {
    const char* lang;
    std::vector<std::string> shown;
  } cases[] = {
      {"tr", {"İstatistik hatası: Desteklenmeyen toplama işlemi: median", "İstatistik hatası: \"yok_kolon\" sütunu veri setinde bulunamadı"}},
      {"en", {"Statistic error: Unsupported aggregation operation: median",
              "Statistic error: The column \"yok_kolon\" was not found in the dataset"}},
  };
  for (const auto& c : cases) {
    web::TestClient client = admin();
    speak(client, c.lang);
    auto r = client.get("/export_dashboard_pdf/9");
    ASSERT_EQ(r.status(), 200) << r.body().substr(0, 400);
    const PdfText pdf(r.body());
    for (const std::string& text : c.shown) EXPECT_TRUE(pdf.any(text)) << c.lang << ": " << text << "\n" << pdf.pages[0];
    // The store words its refusal in English, which would be easy to miss in the English report.
    // So its wording is ruled out in both languages.
    EXPECT_FALSE(pdf.any("Column 'yok_kolon' not found")) << c.lang << "\n" << pdf.pages[0];
  }
}

TEST_F(ReportRoutes, IntroductionFlagAndAnswers) {
  put_dashboards();
  make_orders();
  web::TestClient c = admin();
  speak(c, "en");
  // POST stores the introduction (null without the field); the flag reads 1/true/yes/on.
  auto r = c.post("/export_dashboard_pdf/6", form({{"intro_text", "<p>Önsöz <script>alert(1)</script></p>"},
                                                   {"intro_merge_with_next", "On"}}));
  ASSERT_EQ(r.status(), 200);
  EXPECT_EQ(stored_dashboard("6")["intro_text"], "<p>Önsöz <script>alert(1)</script></p>");
  {
    // "On" is accepted with a capital, so the flag is read without regard to case. The dashboard
    // has a single row, which makes the count plain: one page if the introduction shares it, two
    // if it has its own.
    const PdfText merged(r.body());
    ASSERT_EQ(merged.pages.size(), 1u) << "introduction and first row on one page";
    EXPECT_TRUE(has(merged.pages[0], "Önsöz"));
    EXPECT_FALSE(has(merged.pages[0], "alert"));
  }
  // None of these is an accepted word, "y" included, so each leaves the introduction on a page of
  // its own. An unknown value is not an error.
  for (const char* flag : {"2", "y", ""}) {
    r = c.post("/export_dashboard_pdf/6", form({{"intro_text", "<p>Önsöz</p>"}, {"intro_merge_with_next", flag}}));
    EXPECT_EQ(PdfText(r.body()).pages.size(), 2u) << flag;
  }
  // A form without the field clears the introduction stored by the requests before, which is not
  // the same as leaving it alone. Whoever calls the route by POST has to send the text again to
  // keep it.
  r = c.post("/export_dashboard_pdf/6", form({}));
  EXPECT_EQ(r.status(), 200);
  EXPECT_TRUE(stored_dashboard("6")["intro_text"].is_null());

  // Unknown dashboards; a dashboard without widgets; bodies that are not forms.
  r = c.get("/export_dashboard_pdf/404");
  // The download has no error page of its own. It sends the browser to the dashboard's address,
  // and that page deals with the unknown id.
  EXPECT_EQ(r.status(), 302);
  EXPECT_EQ(r.location(), "/dashboard/404");
  auto dashboards = *read_config("dashboards.json");
  dashboards.push_back({{"id", "8"}, {"name", "Boş"}, {"layout", Json::array()}});
  put_config("dashboards.json", dashboards);
  r = c.get("/export_dashboard_pdf/8");
  EXPECT_EQ(r.status(), 302);
  r = c.get("/dashboard/8");
  // The message travels in the session and is shown by the next page that is opened, so it has to
  // be read with the same client.
  EXPECT_TRUE(has(r.body(), "Dashboard is empty")) << "flashed";
  // As on the favourites routes, a JSON body that is not an object, or a number beyond the range
  // of a double, is refused with status 400 on the download and on the mail route alike.
  for (const char* body : {"[1]", "\"x\"", "null", "1e999999"}) {
    web::TestRequestOptions options;
    options.body = body;
    options.content_type = "application/json";
    r = c.post("/export_dashboard_pdf/6", options);
    EXPECT_EQ(r.status(), 400) << body;
    r = c.post("/send_dashboard_email/6", options);
    EXPECT_EQ(r.status(), 400) << body;
  }

  // The mail route's answers before anything is sent.
  web::TestClient anonymous(app());
  // A new client has no session, so neither the sign-in nor the English chosen above applies to
  // it: the answer comes in Turkish.
  r = anonymous.post("/send_dashboard_email/5", form({{"email", "a@b.test"}}));
  EXPECT_EQ(r.status(), 401);
  EXPECT_EQ(r.json()["message"], "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın.");
  EXPECT_EQ(anonymous.get("/export_dashboard_pdf/5").location(), "/login");
  // The last address ends in a single line feed with nothing after it. It is refused like the
  // others, so a trailing line break is not trimmed away first.
  for (const char* email : {"", "a@b.test\r\nBcc: x@evil.test", "a@b.test\n"}) {
    r = c.post("/send_dashboard_email/5", form({{"email", email}}));
    EXPECT_EQ(r.status(), 400);
    EXPECT_EQ(r.json()["message"], "Email is required");
    EXPECT_EQ(r.json()["success"], false);
  }
  r = c.post("/send_dashboard_email/5", form({}));
  EXPECT_EQ(r.status(), 400);
  // The mail settings are not stored, yet the answer is that the dashboard is unknown. Together
  // with the next request this gives the order: the address, the dashboard, then the settings.
  r = c.post("/send_dashboard_email/404", form({{"email", "a@b.test"}}));
  EXPECT_EQ(r.status(), 404);
  EXPECT_EQ(r.json()["message"], "Dashboard not found");
  // The request fails for want of settings, but its introduction has been stored by then. The text
  // a user typed is kept although no mail was sent.
  r = c.post("/send_dashboard_email/6", form({{"email", "a@b.test"}, {"intro_text", "yeni"}}));
  EXPECT_EQ(r.status(), 500);
  EXPECT_EQ(r.json()["message"], "SMTP settings not configured");
  EXPECT_EQ(stored_dashboard("6")["intro_text"], "yeni");
}

// The screen's state posted with the report: the store's figures under its filter (the pivot
// holds the filtered region alone, the grid its rows), its first page naming the filter; a state
// of another shape is refused before anything is drawn or stored.
TEST_F(ReportRoutes, TheScreensStateInTheReport) {
  put_dashboards();
  make_orders();
  web::TestClient c = admin();
  speak(c, "en");
  auto r = c.post("/export_dashboard_pdf/5", form({{"view_state", R"({"current_filters": {"region": "Kuzey"}, "drill": {}})"}}));
  ASSERT_EQ(r.status(), 200);
  const PdfText filtered(r.body());
  // The first page has to say that the figures are filtered, since a reader of the printed report
  // has no other way to know that it does not show everything.
  EXPECT_TRUE(has(filtered.pages[0], "Filters: region: Kuzey")) << filtered.pages[0];
  EXPECT_TRUE(filtered.any("Kuzey"));
  // The chart is a picture that pdftotext does not read, so these checks speak for the grid and
  // the pivot. Either of them left unfiltered would bring the other regions back into the text.
  EXPECT_FALSE(filtered.any("Güney")) << "only the filtered region's rows";
  EXPECT_FALSE(filtered.any("Doğu"));
  // A chart click's filter on the grid alone: the grid's rows follow it, the pivot keeps every region.
  r = c.post("/export_dashboard_pdf/5", form({{"view_state", R"({"widget_filters": {"Grid10": {"region": "Güney"}}})"}}));
  ASSERT_EQ(r.status(), 200);
  const PdfText clicked(r.body());
  // The key "Grid10" in the posted state is the id put_dashboards builds for the grid: its type, y
  // 1 and x 0. A filter set by a click is worded differently from one set for the whole dashboard.
  EXPECT_TRUE(has(clicked.pages[0], "Filtered by a chart click: region: Güney")) << clicked.pages[0];
  EXPECT_TRUE(clicked.any("Kuzey") && clicked.any("Doğu")) << "the pivot is not filtered";
  // An empty state is the dashboard as stored.
  r = c.post("/export_dashboard_pdf/5", form({{"view_state", ""}}));
  ASSERT_EQ(r.status(), 200);
  const PdfText whole(r.body());
  EXPECT_TRUE(whole.any("Güney") && whole.any("Doğu"));
  EXPECT_FALSE(whole.any("Filters:"));

  // The value is read here and not assumed to be "kept", because the posts above came without an
  // introduction and have already changed what is stored.
  const Json before = stored_dashboard("5")["intro_text"];
  // The first row is not JSON and the next two are not objects. In the rest one member has the
  // wrong type, down to a filter that is a number, a next column that is a number and a forecast
  // given as an object. A single wrong member refuses the whole state.
  for (const char* state : {"{", "[]", "\"x\"", R"({"current_filters": []})", R"({"drill": []})",
                            R"({"drill": {"w": {"drill_filters": "2023"}}})", R"({"drill": {"w": {"drill_filters": [1]}}})",
                            R"({"drill": {"w": {"drill_filters": [], "next_col": 3}}})", R"({"widget_filters": []})",
                            R"({"widget_filters": {"Grid10": "Kuzey"}})", R"({"forecast": "Chart00"})",
                            R"({"forecast": [1]})", R"({"forecast": {"Chart00": true}})"}) {
    SCOPED_TRACE(state);
    r = c.post("/export_dashboard_pdf/5", form({{"view_state", state}, {"intro_text", "hacked"}}));
    EXPECT_EQ(r.status(), 400);
    r = c.post("/send_dashboard_email/5", form({{"email", "a@b.test"}, {"view_state", state}, {"intro_text", "hacked"}}));
    EXPECT_EQ(r.status(), 400);
    // The message has to name the field, so that the caller can tell this refusal from the one for
    // a missing address, which has the same status.
    EXPECT_TRUE(has(r.json()["message"].get<std::string>(), "view_state"));
  }
  EXPECT_EQ(stored_dashboard("5")["intro_text"], before) << "a refused request stores nothing";
  r = c.post("/send_dashboard_email/5", form({{"email", "a@b.test"}, {"view_state", std::string(10'001, ' ')}}));
  EXPECT_EQ(r.status(), 400) << "an overlong state is refused before the heavy slot";
}

TEST_F(ReportRoutes, UsersWithoutTheRightGetTheNotFoundAnswers) {
  put_dashboards();
  make_orders();
  // ayse sees subject 10 only: dashboard 6 is can's own.
  web::TestClient ayse = client_as(2, "ayse", "user");
  speak(ayse, "en");
  // Another user's dashboard is answered just like an unknown one: the same redirect here and the
  // same 404 below. The answers do not tell that it exists.
  auto r = ayse.post("/export_dashboard_pdf/6", form({{"intro_text", "hacked"}}));
  EXPECT_EQ(r.status(), 302);
  EXPECT_EQ(r.location(), "/dashboard/6");
  r = ayse.post("/send_dashboard_email/6", form({{"email", "a@b.test"}, {"intro_text", "hacked"}}));
  EXPECT_EQ(r.status(), 404);
  EXPECT_EQ(r.json()["message"], "Dashboard not found");
  EXPECT_EQ(r.json()["success"], false);
  // Dashboard 6 was stored without this member, so its absence shows that neither of the two
  // refused requests wrote to it. The rights are checked before anything is stored.
  EXPECT_FALSE(stored_dashboard("6").contains("intro_text"));

  // A shared dashboard she may see, holding a chart and a dataset of a subject she may not:
  // those widgets read like unknown ones.
  r = ayse.get("/export_dashboard_pdf/7");
  ASSERT_EQ(r.status(), 200);
  const PdfText pdf(r.body());
  // The report is still made, and the two widgets carry the words used for an unknown chart or
  // dataset. Rights are therefore checked for each widget as well as for the dashboard.
  EXPECT_TRUE(pdf.any("Chart not found")) << pdf.pages[0];
  EXPECT_TRUE(pdf.any("ETL not found")) << pdf.pages[0];
  EXPECT_FALSE(pdf.any("gizli"));
  // The same refusals in a Turkish report read in Turkish.
  speak(ayse, "tr");
  r = ayse.get("/export_dashboard_pdf/7");
  ASSERT_EQ(r.status(), 200);
  const PdfText turkish(r.body());
  EXPECT_TRUE(turkish.any("Grafik bulunamadı")) << turkish.pages[0];
  EXPECT_TRUE(turkish.any("Veri seti bulunamadı")) << turkish.pages[0];
  EXPECT_FALSE(turkish.any("Chart not found") || turkish.any("ETL not found")) << turkish.pages[0];
  // The scheduler's services (outside a request) are unrestricted.
  const auto scheduled = reports::generate_dashboard_pdf_file(7, nullptr, false, "en");
  ASSERT_TRUE(scheduled.pdf);
  const PdfText all(*scheduled.pdf);
  EXPECT_TRUE(all.any("gizli"));
  EXPECT_TRUE(all.any("Page 1"));
  // The service answers an error text for an unknown dashboard and does not throw, so a caller has
  // to look at the result before it uses the PDF.
  EXPECT_EQ(reports::generate_dashboard_pdf_file("404").error, "Dashboard not found");

  // can owns dashboard 6 and may report it.
  web::TestClient can = client_as("3", "can", "user");
  EXPECT_EQ(can.get("/export_dashboard_pdf/6").status(), 200);
}

TEST_F(ReportRoutes, MailThroughTheSink) {
  const auto s = sink();
  put_dashboards();
  make_orders();
  // The theme is set once for both languages: the colour and the footer must appear in either
  // mail, the footer with its ampersand escaped.
  put_config("company_profile.json", Json{{"report_theme", {{"primary_color", "#8a1c1c"}, {"footer_text", "ACME & Ortakları"}}}});
  // The mail and the answers are in the sender's language; the dashboard's name stays as typed.
  struct Case {
    const char* lang;
    const char* sent;
    const char* subject;
    const char* generated_on;
    const char* attached;
    const char* error;
  } cases[] = {
      // The date and time in the reader's form, as the PDF writes them.
      {"tr", "Email başarıyla gönderildi", "Pano Raporu: Can'ın panosu", R"(Oluşturulma: \d\d\.\d\d\.\d{4} \d\d:\d\d<)",
       "Pano raporu PDF dosyası olarak ektedir.", "E-posta hatası: "},
      {"en", "Email sent successfully", "Dashboard Report: Can'ın panosu", R"(Generated on: \d\d/\d\d/\d{4} \d\d:\d\d<)",
       "Please find the attached dashboard report PDF.", "Email error: "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lang);
    // The settings are written anew for each language, because the pass before ends with settings
    // that lack a port. Test mode is on and the mail is sent all the same, as with the favourites
    // report.
    put_config("smtp_config.json", Json{{"smtp_server", s.host}, {"smtp_port", s.port}, {"from_email", s.user},
                                        {"from_password", s.password}, {"test_mode", true}});
    const std::string to = "rapor-" + std::string(k.lang) + "-" + std::to_string(::getpid()) + "@firma.test";
    web::TestClient c = admin();
    speak(c, k.lang);
    auto r = c.post("/send_dashboard_email/6", form({{"email", to}, {"intro_text", "<p>Merhaba <b>ekip</b></p><script>x</script>"}}));
    ASSERT_EQ(r.status(), 200) << r.body();
    EXPECT_EQ(r.json()["message"], k.sent);
    EXPECT_EQ(r.json()["success"], true);
    const auto mails = s.messages_to(to);
    ASSERT_EQ(mails.size(), 1u);
    const Json mail = vx::testing::read_mail(mails[0]);
    EXPECT_EQ(mail["subject"], k.subject);
    EXPECT_EQ(mail["tree"], "multipart/mixed(text/html,application/octet-stream)");
    const std::string html = mail["parts"][0]["content"].get<std::string>();
    // An apostrophe may be escaped in hexadecimal or decimal form, and either is right for HTML,
    // so both are accepted. The subject above is no HTML and holds the plain character.
    EXPECT_TRUE(has(html, "Can&#x27;ın panosu") || has(html, "Can&#39;ın panosu")) << html;
    EXPECT_TRUE(std::regex_search(html, std::regex(k.generated_on))) << html;
    EXPECT_TRUE(has(html, k.attached)) << html;
    EXPECT_TRUE(has(html, "<b>ekip</b>"));
    EXPECT_FALSE(has(html, "<script>"));
    EXPECT_TRUE(has(html, "#8a1c1c"));
    EXPECT_TRUE(has(html, "ACME &amp; Ortakları"));
    // The file name is made from the dashboard's name: the apostrophe is dropped, the dotless ı
    // becomes i and the blank an underscore.
    EXPECT_EQ(mail["parts"][1]["filename"], "Canin_panosu.pdf");
    // The attachment's bytes as the reader decodes them.
    const std::string head = run("/usr/bin/python3 -c \"import email,sys;m=email.message_from_bytes(open(sys.argv[1],'rb').read());"
                                 "print([p.get_payload(decode=True)[:5] for p in m.walk() if p.get_filename()][0].decode())\" '" +
                                 mails[0].string() + "'");
    EXPECT_EQ(head, "%PDF-\n");
    EXPECT_EQ(mail["envelope"]["rcpt_tos"], Json::array({to}));

    // A server that refuses the login: the error is answered.
    put_config("smtp_config.json", Json{{"smtp_server", s.host}, {"smtp_port", s.port}, {"from_email", s.user},
                                        {"from_password", "wrong"}});
    r = c.post("/send_dashboard_email/6", form({{"email", to}}));
    EXPECT_EQ(r.status(), 500);
    EXPECT_TRUE(r.json()["message"].get<std::string>().starts_with(k.error)) << r.body();
    // The port is left out and the password is right, so the failure comes from the missing port.
    // It must be answered like any other mail error.
    put_config("smtp_config.json", Json{{"smtp_server", s.host}, {"from_email", s.user}, {"from_password", s.password}});
    r = c.post("/send_dashboard_email/6", form({{"email", to}}));
    EXPECT_EQ(r.status(), 500) << "no port stored";
    EXPECT_TRUE(r.json()["message"].get<std::string>().starts_with(k.error)) << r.body();
    // Still the one mail from the start of the pass: neither of the two failed attempts delivered
    // anything.
    EXPECT_EQ(s.count_to(to), 1u);
  }
}

TEST(ReportMail, CoverLetterAndFileNames) {
  // The arguments are the name, the introduction, the colour and the footer. "bad" is no colour,
  // so the default one is used, and the empty introduction leaves out its whole block, margin
  // included.
  const std::string html = reports::dashboard_report_email_html("<Satış>", "", "bad", "");
  EXPECT_TRUE(has(html, "&lt;Satış&gt;"));
  EXPECT_TRUE(has(html, "background-color: #2c3e50;"));
  // Outside a request the cover letter is in Turkish.
  EXPECT_TRUE(has(html, "Bu rapor Vexorant tarafından oluşturuldu."));
  EXPECT_FALSE(has(html, "margin-bottom: 20px"));
  // Without a name the heading is the bare title, with no colon or blank left over at its end. The
  // closing tag in the expected text is what shows this.
  EXPECT_TRUE(has(reports::dashboard_report_email_html(nullptr, "x", "#abc", "f"), "<h2 style=\"margin:0;\">Pano Raporu</h2>"));
  // Each of the quote, the backslash, the carriage return and the line feed becomes one
  // underscore, which is why two stand before the "d". These characters would break the header the
  // file name is sent in.
  EXPECT_EQ(reports::dashboard_pdf_file_name("a\"b\\c\r\nd"), "dashboard_a_b_c__d.pdf");
  // A named dashboard downloads under its name, folded to ASCII; a name with nothing left gives the id form.
  EXPECT_EQ(reports::dashboard_pdf_file_name("7", "Satış Özeti 2024"), "Satis_Ozeti_2024.pdf");
  // Neither character has an ASCII form, so nothing of the name is left. The id keeps the file
  // name from being empty.
  EXPECT_EQ(reports::dashboard_pdf_file_name("7", "日本"), "dashboard_7.pdf");
}

}  // namespace
}  // namespace vx::delivery::testing
