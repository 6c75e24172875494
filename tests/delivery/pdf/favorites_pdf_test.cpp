// The favourites report composed from stand-in stores and renderers: its three results, the
// selection and order of the charts, the chart blocks and pictures, failing charts, the page
// decoration and the temporary pictures.
#include "delivery/pdf/favorites_pdf.h"

#include "platform/document/document.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vx::delivery::pdf {
namespace {

namespace fs = std::filesystem;

struct Stage {
  test_support::TempDir base{"vx-favpdf"};
  Json users = Json::parse(R"({"ayse": {"id": 2, "favorites": ["user_7", "system_3", "system_3", "3", "user_8", "system_1", "user_99"]},
                               "can": {"id": "3"}, "bos": {"id": 4, "favorites": []}, "eski": {"id": 5, "favorites": ["user_1", "12"]}})");
  Json system_charts = Json::parse(R"([
    {"id": 1, "title": "R&D <b>Satış</b>", "description": "  Tüm bölgeler  ", "subject_id": 10, "etl_id": "e1", "metric_spec": {}},
    {"id": 2, "title": "İkinci", "subject_id": 10, "etl_id": "e1", "metric_spec": {}},
    {"id": "3", "title": "Üçüncü", "subject_id": 10, "etl_id": "e1", "metric_spec": {}}])");
  Json user_charts = Json::parse(R"([
    {"id": 7, "user_id": 2, "subject_id": "10", "etl_id": "e1", "metric_spec": {}},
    {"id": 8, "user_id": 3, "title": "Başkasının", "subject_id": 10, "etl_id": "e1", "metric_spec": {}},
    {"id": 3, "user_id": 2, "title": "", "description": "yalnız açıklama", "subject_id": 10, "etl_id": "e1", "metric_spec": {}}])");
  std::vector<Json> built;  // the chart records the builder was asked for
  std::vector<std::pair<int, int>> png_sizes;
  std::vector<Json> figures;
  std::size_t pictures_during_print = 0;
  document::Story story;
  document::DocumentOptions options;

  PdfExportDeps deps() {
    PdfExportDeps d;
    d.BASE_DIR = base.path;
    d.RESOURCE_DIR = base.path / "resources";
    d.load_company_profile = [] { return Json{{"report_theme", {{"primary_color", "#1f6f43"}, {"footer_text", "ACME"}}}}; };
    d.load_users = [this] { return users; };
    d.load_charts_config = [this] { return system_charts; };
    d.load_user_charts = [this] { return user_charts; };
    d.load_subjects = [] { return Json::parse(R"([{"id": "10", "etl": [{"id": "e1", "duckdb_table": "t"}]}])"); };
    d._resolve_etl_table_name_from_subject = [](const Json&, const Json& etl) -> std::optional<std::string> {
      if (etl == "e1") return "t";
      return std::nullopt;
    };
    d._build_metric_sql_chart_result = [this](const Json& chart, const std::string& table,
                                              const ChartBuildRequest& r) -> std::optional<Json> {
      EXPECT_EQ(table, "t");
      EXPECT_TRUE(r.filters.is_null() && r.drill_filters.is_null() && r.next_col.is_null() && r.next_op.is_null());
      built.push_back(chart);
      if (chart.value("mode", "") == "nothing") return std::nullopt;
      if (chart.value("mode", "") == "throws") throw std::runtime_error("Binder Error: no column");
      return Json{{"figure", {{"data", Json::array({{{"type", "bar"}}})},
                              {"layout", {{"title", "gone"}, {"images", Json::array({{{"source", "http://x/y.png"}}})}}}}}};
    };
    d.figure_to_png = [this](const Json& figure, int w, int h, double scale) {
      EXPECT_EQ(scale, 3.0);
      figures.push_back(figure);
      png_sizes.emplace_back(w, h);
      return std::string("png");
    };
    d.render_pdf = [this](const document::Story& s, const document::DocumentOptions& o) {
      story = s;
      options = o;
      pictures_during_print = 0;
      for (const auto& e : fs::directory_iterator(base.path / "static" / "temp")) {
        EXPECT_TRUE(e.path().filename().string().starts_with("fav_"));
        ++pictures_during_print;
      }
      return std::string("%PDF-1.4 fake");
    };
    d.t = [](std::string_view key) -> Json { return std::string(key); };
    return d;
  }
};

// The title paragraph of the chart block at `index` of the story, or "" when it is not a block.
std::string block_title(const document::Flowable& f) {
  const auto* table = std::get_if<document::Table>(&f);
  if (table == nullptr) return "";
  const auto& cell = std::get<document::CellStack>(table->rows[0][0]);
  return std::get<document::Paragraph>(cell.items[0]).markup;
}

TEST(FavoritesPdf, ResultsWithoutAReport) {
  Stage stage;
  stage.users["eski"]["favorites"] = Json::array({"user_1", "12", "user_8"});
  const PdfExportDeps deps = stage.deps();
  PdfExportDeps no_t = stage.deps();
  no_t.t.reset();
  const struct {
    Json user_id;
    const PdfExportDeps* deps;
    const char* error;
  } cases[] = {
      {99, &no_t, "User not found."},
      {99, &deps, "favorites.user_not_found"},
      {"3", &no_t, "No favorite charts selected yet"},
      {4, &no_t, "No favorite charts selected yet"},
      {5, &no_t, "No valid charts found in favorites."},  // user_8 is can's chart
  };
  for (const auto& c : cases) {
    const auto r = generate_favorites_pdf_file(c.user_id, nullptr, c.deps);
    EXPECT_FALSE(r.pdf);
    EXPECT_EQ(r.error, c.error) << c.user_id;
  }
  EXPECT_TRUE(fs::is_directory(stage.base.path / "static" / "temp"));
  PdfExportDeps missing = stage.deps();
  missing.load_user_charts.reset();
  EXPECT_THROW(generate_favorites_pdf_file(2, nullptr, &missing), MissingPdfDependency);
  EXPECT_THROW(generate_favorites_pdf_file(2), MissingPdfDependency);
}

TEST(FavoritesPdf, ChartsInTheOrderOfTheFavouritesPageEachOnceOnTheirOwnPages) {
  Stage stage;
  const PdfExportDeps deps = stage.deps();
  const auto r = generate_favorites_pdf_file(2, nullptr, &deps);
  ASSERT_TRUE(r.pdf) << r.error.value_or("");
  EXPECT_EQ(*r.pdf, "%PDF-1.4 fake");
  // As the page lists them: the system charts in their store's order (system_3 once, its repeats
  // and the bare 3 included), then the user's own charts in theirs; user_8 is another user's,
  // user_99 does not exist.
  ASSERT_EQ(stage.built.size(), 3u);
  EXPECT_EQ(stage.built[0]["id"], 1);
  EXPECT_EQ(stage.built[1]["id"], "3");
  EXPECT_EQ(stage.built[2]["id"], 7);
  const document::Story& s = stage.story;
  ASSERT_EQ(s.size(), 6u) << "spacer, then block, break, block, break, block";
  EXPECT_EQ(std::get<document::Spacer>(s[0]).height, 20);
  EXPECT_EQ(block_title(s[1]), "R&amp;D &lt;b&gt;Satış&lt;/b&gt;");
  EXPECT_TRUE(std::holds_alternative<document::PageBreak>(s[2]));
  EXPECT_EQ(block_title(s[3]), "Üçüncü");
  EXPECT_EQ(block_title(s[5]), "dashboard.chart_widget_fallback") << "no title entry";
  const auto& first = std::get<document::Table>(s[1]);
  EXPECT_EQ(first.col_widths, std::vector<double>{760});
  const auto& cell = std::get<document::CellStack>(first.rows[0][0]);
  ASSERT_EQ(cell.items.size(), 4u);
  EXPECT_EQ(std::get<document::Paragraph>(cell.items[1]).markup, "Tüm bölgeler");
  EXPECT_EQ(std::get<document::Paragraph>(cell.items[1]).style->text_color, "#6b7280");
  EXPECT_EQ(std::get<document::Paragraph>(cell.items[0]).style->text_color, "#1f6f43");
  const auto& image = std::get<document::Image>(cell.items[3]);
  EXPECT_EQ(image.width, 700);
  EXPECT_EQ(image.height, 330);
  EXPECT_EQ(stage.png_sizes, (std::vector<std::pair<int, int>>{{700, 330}, {700, 350}, {700, 350}}));
  // The print layout: no title, print margins, no remote picture.
  EXPECT_TRUE(stage.figures[0]["layout"]["title"].is_null());
  EXPECT_EQ(stage.figures[0]["layout"]["margin"]["t"], 36);
  EXPECT_EQ(stage.figures[0]["layout"]["margin"]["b"], 60);
  EXPECT_EQ(stage.figures[0]["layout"]["images"], Json::array());
  // Decoration: the theme's colour, the report title, the footer and the page label.
  ASSERT_TRUE(stage.options.header && stage.options.footer);
  EXPECT_EQ(stage.options.header->color, "#1f6f43");
  EXPECT_EQ(stage.options.header->title, "dashboard.favorites_report");
  EXPECT_EQ(stage.options.footer->text, "ACME");
  EXPECT_EQ(stage.options.margin_top, 80);
  EXPECT_EQ(stage.options.margin_bottom, 40);
  // Three pictures while printing, none after.
  EXPECT_EQ(stage.pictures_during_print, 3u);
  EXPECT_TRUE(fs::is_empty(stage.base.path / "static" / "temp"));
}

TEST(FavoritesPdf, IntroductionAndFailingCharts) {
  Stage stage;
  stage.users["ayse"]["favorites"] = Json::array({"system_1", "system_2", "user_3", "system_9"});
  stage.system_charts[1]["mode"] = "throws";
  stage.system_charts.push_back(Json::parse(R"({"id": 9, "title": "Konusuz", "subject_id": 77, "etl_id": "e1", "metric_spec": {}})"));
  stage.user_charts[2]["mode"] = "nothing";
  const PdfExportDeps deps = stage.deps();
  testing::internal::CaptureStdout();
  const auto r = generate_favorites_pdf_file(2, "<p>Önsöz <script>alert(1)</script><b>kalın</b></p>", &deps);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.pdf);
  const document::Story& s = stage.story;
  // spacer, introduction, break, then four charts with breaks between.
  ASSERT_GE(s.size(), 4u);
  const std::string intro = std::get<document::Paragraph>(s[1]).markup;
  EXPECT_NE(intro.find("Önsöz"), std::string::npos);
  EXPECT_EQ(intro.find("alert"), std::string::npos);
  EXPECT_TRUE(std::holds_alternative<document::PageBreak>(s[2]));
  std::vector<std::string> errors;
  for (const auto& f : s)
    if (const auto* p = std::get_if<document::Paragraph>(&f); p && p->markup.starts_with("favorites.render_error"))
      errors.push_back(p->markup);
  EXPECT_EQ(errors, (std::vector<std::string>{"favorites.render_error: İkinci - Chart render error: Binder Error: no column",
                                               "favorites.render_error: Konusuz - Subject not found",
                                               "favorites.render_error:  - Chart SQL render failed"}));
  EXPECT_NE(out.find("[FavoritesPDF] metric-spec SQL path failed for chart 2: Binder Error: no column"), std::string::npos);
  EXPECT_NE(out.find("Error rendering favorite chart: Subject not found"), std::string::npos) << out;
  EXPECT_EQ(stage.png_sizes.size(), 1u);
}

TEST(FavoritesPdf, FigureOfOneChart) {
  Stage stage;
  const PdfExportDeps deps = stage.deps();
  const struct {
    const char* chart;
    const char* error;
  } cases[] = {
      {R"("x")", "Invalid chart configuration"},
      {R"({"metric_spec": "{}", "subject_id": 10})", "Chart configuration missing metric_spec"},
      {R"({"metric_spec": {}, "subject_id": 11, "etl_id": "e1"})", "Subject not found"},
      {R"({"metric_spec": {}, "subject_id": 10})", "ETL table not found"},
      {R"({"metric_spec": {}, "subject_id": 10, "etl_id": "e2"})", "ETL table not found"},
      {R"({"metric_spec": {}, "subject_id": 10, "etl_id": "e1", "mode": "nothing"})", "Chart SQL render failed"},
  };
  for (const auto& c : cases) {
    const auto [figure, error] = _build_favorite_chart_figure_for_pdf(Json::parse(c.chart), &deps);
    EXPECT_FALSE(figure) << c.chart;
    EXPECT_EQ(error, c.error) << c.chart;
  }
  const auto [figure, error] =
      _build_favorite_chart_figure_for_pdf(Json::parse(R"({"metric_spec": {}, "subject_id": 10, "etl_id": "e1"})"), &deps);
  ASSERT_TRUE(figure);
  EXPECT_FALSE(error);
  PdfExportDeps missing = stage.deps();
  missing.load_subjects.reset();
  EXPECT_THROW(_build_favorite_chart_figure_for_pdf("x", &missing), MissingPdfDependency);
  EXPECT_EQ(favorite_chart_refs(Json::parse(R"(["user_7", 3, "system_3", "3", null, "user_7", "system_x"])")),
            (std::vector<std::pair<std::string, std::string>>{{"user", "7"}, {"system", "3"}, {"system", "x"}}));
}

}  // namespace
}  // namespace vx::delivery::pdf
