// The dependency bundle of the report builders, their translated texts, the statistics grid and
// the theme colour.
#include "delivery/pdf/pdf_exports.h"

#include "platform/py/errors.h"

#include <gtest/gtest.h>

namespace vx::delivery::pdf {
namespace {

using document::TableCommand;

TEST(RequireDep, MissingEntriesAreNamed) {
  try {
    _require_dep(static_cast<const PdfExportDeps*>(nullptr), &PdfExportDeps::t, "t");
    FAIL();
  } catch (const MissingPdfDependency& e) {
    EXPECT_STREQ(e.what(), "Missing PDF export dependency: t");
  }
  PdfExportDeps deps;
  EXPECT_THROW(
      {
        try {
          _require_dep(&deps, &PdfExportDeps::load_subjects, "load_subjects");
        } catch (const std::out_of_range& e) {
          EXPECT_STREQ(e.what(), "Missing PDF export dependency: load_subjects");
          throw;
        }
      },
      std::out_of_range);
  // Present but empty: returned as it is.
  deps.t = std::function<Json(std::string_view)>();
  EXPECT_FALSE(static_cast<bool>(_require_dep(&deps, &PdfExportDeps::t, "t")));
  deps.BASE_DIR = "/srv/base";
  EXPECT_EQ(_require_dep(&deps, &PdfExportDeps::BASE_DIR, "BASE_DIR"), "/srv/base");
}

TEST(TranslatedText, DefaultsApplyOnlyWithoutAWorkingTranslation) {
  EXPECT_EQ(_t(nullptr, "dashboard.page_label", "Page"), "Page");
  EXPECT_EQ(_t(nullptr, "favorites.render_error"), "favorites.render_error");
  PdfExportDeps deps;
  EXPECT_EQ(_t(&deps, "dashboard.page_label", "Page"), "Page");
  deps.t = std::function<Json(std::string_view)>();
  EXPECT_EQ(_t(&deps, "dashboard.page_label", "Page"), "Page");

  const Json texts = {{"dashboard", {{"page_label", "Sayfa"}}}};
  deps.t = [&](std::string_view key) -> Json {
    if (key == "dashboard.page_label") return texts["dashboard"]["page_label"];
    if (key == "dashboard") return texts["dashboard"];
    if (key == "boom") throw std::runtime_error("broken translation");
    return std::string(key);
  };
  EXPECT_EQ(_t(&deps, "dashboard.page_label", "Page"), "Sayfa");
  EXPECT_EQ(_t(&deps, "dashboard.favorites_report", "Favorites Report"), "dashboard.favorites_report");
  EXPECT_EQ(_t(&deps, "boom", "Default"), "Default");
  EXPECT_EQ(_t(&deps, "boom"), "boom");
  EXPECT_EQ(_t(&deps, "dashboard"), "{'page_label': 'Sayfa'}");
}

std::vector<std::string> row_texts(const document::Table& t, std::size_t r) {
  std::vector<std::string> out;
  for (const auto& cell : t.rows.at(r)) out.push_back(std::get<std::string>(cell));
  return out;
}

TEST(StatsTable, RowsOfThreePairs) {
  struct Case {
    Json stats;
    std::vector<std::vector<std::string>> rows;
  };
  const Case cases[] = {
      {Json::parse(R"([{"title":"A","value":1}])"), {{"A", "1", "", "", "", ""}}},
      {Json::parse(R"([{"title":"A","value":1},{"title":"B","value":2.50},{"title":"C","value":3.0}])"),
       {{"A", "1", "B", "2.5", "C", "3.0"}}},
      {Json::parse(R"([{"title":"A","value":"x"},{"title":"B","value":true},{"title":"C","value":false},
                       {"title":"D","value":null}])"),
       {{"A", "x", "B", "True", "C", "False"}, {"D", "None", "", "", "", ""}}},
      {Json::parse(R"([{"title":"A"},{"value":5},{"title":"C","value":1e20},{"title":"D","value":-0.1},
                       {"title":"E","value":[1]},{"title":"F","value":12345678901234}])"),
       {{"A", "0", "", "5", "C", "1e+20"}, {"D", "-0.1", "E", "[1]", "F", "12345678901234"}}},
  };
  for (const auto& c : cases) {
    const auto table = create_stats_table_for_pdf(c.stats, "TurkishSans");
    ASSERT_EQ(table.rows.size(), c.rows.size()) << c.stats.dump();
    for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(row_texts(table, r), c.rows[r]) << c.stats.dump();
    EXPECT_EQ(table.col_widths, (std::vector<double>{120, 80, 120, 80, 120, 80}));
    EXPECT_EQ(table.repeat_rows, 0);
  }
}

TEST(StatsTable, FixedLook) {
  const auto table = create_stats_table_for_pdf(Json::parse(R"([{"title":"A","value":1}])"));
  const std::vector<TableCommand> expected = {
      {.op = "BACKGROUND", .col0 = 0, .row0 = 0, .col1 = -1, .row1 = 0, .text = "#e2e8f0"},
      {.op = "BACKGROUND", .col0 = 0, .row0 = 1, .col1 = -1, .row1 = -1, .text = "#f7fafc"},
      {.op = "ALIGN", .text = "CENTER"},
      {.op = "FONTNAME", .text = "Helvetica"},
      {.op = "FONTSIZE", .number = 10},
      {.op = "BOTTOMPADDING", .number = 8},
      {.op = "TOPPADDING", .number = 8},
      {.op = "GRID", .text = "#cbd5e0", .number = 0.5},
  };
  EXPECT_EQ(table.style, expected);
  // The first row's background only: the second command covers no row of a one-row table.
  const std::string html = document::render_print_html({table}, {});
  EXPECT_NE(html.find("background:#e2e8f0"), std::string::npos);
  EXPECT_EQ(html.find("background:#f7fafc"), std::string::npos);
  const std::string two = document::render_print_html(
      {create_stats_table_for_pdf(Json::parse(R"([{},{},{},{}])"))}, {});
  EXPECT_NE(two.find("background:#f7fafc"), std::string::npos);
}

TEST(StatsTable, RefusedInput) {
  EXPECT_THROW(create_stats_table_for_pdf(Json::array()), std::invalid_argument);
  EXPECT_THROW(create_stats_table_for_pdf(Json::parse(R"([{"title":"A"}, 3])")), py::TypeError);
  EXPECT_THROW(create_stats_table_for_pdf(Json::parse(R"({"title":"A"})")), py::TypeError);
}

TEST(ReportPrimaryColor, OnlyHexColoursPass) {
  const std::pair<Json, const char*> cases[] = {
      {"#2c3e50", "#2c3e50"}, {"#ABC", "#ABC"},   {"#abcd", "#2c3e50"},  {"", "#2c3e50"},
      {nullptr, "#2c3e50"},   {"red", "#2c3e50"}, {"#12345g", "#2c3e50"}, {"#123456;x", "#2c3e50"},
      {12, "#2c3e50"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(report_primary_color(in), out) << in.dump();
}

}  // namespace
}  // namespace vx::delivery::pdf
