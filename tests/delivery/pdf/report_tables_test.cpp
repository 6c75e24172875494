// Display texts, column widths and cuts of the report's tables, and the statistic card.
#include "delivery/pdf/report_tables.h"

#include "platform/frame/column.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vx::delivery::pdf {
namespace {

// Compares the display texts, column widths and cuts of report tables, and the text and card of a
// statistic, with fixed expected values. Single cells and frame columns are tested apart, because
// a column settles its decimals over its values together while a cell looks at its own value
// alone. The layout cases pass rows and an available width, and get back cut rows with column
// widths in points. Statistics follow separate rules chosen by the name of the operation. The
// tests share no state and can run in any order.
TEST(PdfTableCell, DisplayTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  // A value whose two-decimal rounding is a whole number loses its decimals: 0.0006 would read
  // 0.00 and shows "0", while 0.006 shows "0.01". The sign goes with them, so -0.0006 is "0" and
  // not "-0". Null, NaN and both infinities become an empty cell.
  const struct {
    Json value;
    const char* text;
  } cases[] = {
      {nullptr, ""},
      {std::nan(""), ""},
      {true, "True"},
      {false, "False"},
      {1234567, "1,234,567"},
      {-1234, "-1,234"},
      {0, "0"},
      {1234.0, "1,234"},
      {1234.5, "1,234.50"},
      {0.1234, "0.12"},
      {-1234.5678, "-1,234.57"},
      {1.0625, "1.06"},
      {2.9996, "3"},
      {999999.9996, "1,000,000"},
      {0.00001, "0"},
      {-0.0004, "0"},
      {0.0006, "0"},
      {0.006, "0.01"},
      {-0.0006, "0"},
      {-0.006, "-0.01"},
      {1e20, "100,000,000,000,000,000,000"},
      {inf, ""},
      {-inf, ""},
      {"  padded text  ", "  padded text  "},
      {"2024-01-31", "2024-01-31"},
  };
  for (const auto& c : cases) EXPECT_EQ(_format_pdf_table_cell(c.value), c.text) << c.value.dump();

  // The limit includes the ellipsis: 12 characters become 7 plus three dots, which makes 10. A
  // text of exactly 10 stays whole.
  EXPECT_EQ(_format_pdf_table_cell("abcdefghijkl", 10), "abcdefg...");
  EXPECT_EQ(_format_pdf_table_cell("abcdefghij", 10), "abcdefghij");
  // Numbers ignore the limit, since a cut number would read as a different amount. This one prints
  // 15 characters against a limit of 10.
  EXPECT_EQ(_format_pdf_table_cell(123456789012, 10), "123,456,789,012");
  // Characters are counted, not UTF-8 bytes. The first 7 end in a space, which is dropped before
  // the dots, so the result has 9 characters.
  EXPECT_EQ(_format_pdf_table_cell("şğüöçİ ıabcdef", 10), "şğüöçİ...");
}

// A Turkish report swaps the two marks; the precision stays.
TEST(PdfTableCell, TurkishMarks) {
  // The first mark groups thousands, the second separates decimals.
  const text::NumberMarks tr{".", ","};
  const struct {
    Json value;
    const char* text;
  } cases[] = {
      {1234567, "1.234.567"},     {-1234.5678, "-1.234,57"}, {99000.8, "99.000,80"},
      {249.444, "249,44"},        {2382101.9899999998, "2.382.101,99"}, {1e20, "100.000.000.000.000.000.000"},
      {"1,5 kg", "1,5 kg"},
  };
  // The length limit stands before the marks in the parameter list, so nullopt passes "no limit".
  // Text such as "1,5 kg" is not a number and keeps its comma.
  for (const auto& c : cases) EXPECT_EQ(_format_pdf_table_cell(c.value, std::nullopt, tr), c.text) << c.value.dump();
  // 7.0 takes two decimals from its neighbour 1234.5; the cell formatter alone drops them from a
  // whole float, as 1234.0 gives "1,234" above.
  const std::vector<Json> floats = {1234.5, 7.0};
  EXPECT_EQ(format_frame_column(frame::Column::from_json(floats), tr), (std::vector<std::string>{"1.234,50", "7,00"}))
      << "a column of amounts shows them all with two decimals";
  const std::vector<Json> whole = {3.0, 1234.0};
  EXPECT_EQ(format_frame_column(frame::Column::from_json(whole), tr), (std::vector<std::string>{"3", "1.234"}))
      << "a float column of whole numbers (counts with gaps) none";
}

TEST(PdfTableCell, FrameColumnsKeepTheirOwnTextForms) {
  using frame::Column;
  // A null keeps its row as an empty string, so the texts still line up with the other columns,
  // and the integers around it gain no decimals.
  const std::vector<Json> ints = {1234, nullptr, 5};
  EXPECT_EQ(format_frame_column(Column::from_json(ints)), (std::vector<std::string>{"1,234", "", "5"}));
  const std::vector<Json> floats = {1234.5, std::nan(""), 2.0};
  EXPECT_EQ(format_frame_column(Column::from_json(floats)), (std::vector<std::string>{"1,234.50", "", "2.00"}));
  const std::vector<Json> texts = {"Ağrı", nullptr};
  EXPECT_EQ(format_frame_column(Column::from_json(texts)), (std::vector<std::string>{"Ağrı", ""}));
}

TEST(PdfTableLayout, WidthsAndCuts) {
  // Two narrow columns in a wide cell: estimated widths, never stretched, nothing cut.
  {
    // Both widths fit 16 pt plus 5.1 pt per character of the longest text: 9 characters give 61.9
    // and 7 give 51.7.
    const TableData t = {{"Region", "Amount"}, {"Northeast", "1,234.5"}, {"South", "980"}};
    auto [rows, widths] = _prepare_pdf_table_layout(t, 370);
    ASSERT_TRUE(widths);
    EXPECT_NEAR((*widths)[0], 61.9, 1e-9);
    EXPECT_NEAR((*widths)[1], 51.7, 1e-9);
    EXPECT_EQ(rows, t);
  }
  // Too wide: shrunk by the slack above the minimum; long texts cut, header whole.
  {
    // The long columns start at the 150 pt cap and "Qty" at the 44 pt minimum, 344 pt in all, 100
    // over the 244 available. Each long column has 106 pt of slack and gives up 50; "Qty" has none
    // and keeps 44. At 100 pt, 16 characters fit: 13 and the dots.
    const TableData t = {{"Warehouse", "Description", "Qty"},
                         {std::string(28, 'w'), std::string(40, 'd'), "12"}};
    auto [rows, widths] = _prepare_pdf_table_layout(t, 244);
    ASSERT_TRUE(widths);
    EXPECT_NEAR((*widths)[0], 100, 1e-9);
    EXPECT_NEAR((*widths)[1], 100, 1e-9);
    EXPECT_NEAR((*widths)[2], 44, 1e-9);
    EXPECT_EQ(rows[1][0], std::string(13, 'w') + "...");
    EXPECT_EQ(rows[1][1], std::string(13, 'd') + "...");
    EXPECT_EQ(rows[0][1], "Description");
  }
  // More columns than fit at their minimum: every column 44 pt, the table wider than its cell.
  {
    TableData t(1);
    // Twenty columns at 44 pt need 880 pt, far over 300. Five characters fit in 44 pt, hence
    // "Co...".
    for (int i = 0; i < 20; ++i) t[0].push_back("Column " + std::to_string(i));
    auto [rows, widths] = _prepare_pdf_table_layout(t, 300);
    ASSERT_TRUE(widths);
    for (double w : *widths) EXPECT_DOUBLE_EQ(w, 44);
    EXPECT_EQ(rows[0][0], "Co...");
  }
  // One column: at most 150 pt, 23 characters and the ellipsis.
  {
    auto [rows, widths] = _prepare_pdf_table_layout({{"h"}, {std::string(60, 'x')}}, 400);
    EXPECT_DOUBLE_EQ((*widths)[0], 150);
    EXPECT_EQ(rows[1][0], std::string(23, 'x') + "...");
  }
  // Only the first 51 rows are measured.
  {
    TableData t = {{"abcd"}};
    for (int i = 0; i < 55; ++i) t.push_back({"x"});
    // This is row 57, beyond the measured ones, so the width comes from "abcd" and stays at the
    // minimum. The cut still reaches the row.
    t.push_back({std::string(40, 'L')});
    auto [rows, widths] = _prepare_pdf_table_layout(t, 400);
    EXPECT_DOUBLE_EQ((*widths)[0], 44);
    EXPECT_EQ(rows.back()[0], "LL...");
  }
  // Empty tables; rows of unequal length; a false header; no width at all.
  {
    auto [rows, widths] = _prepare_pdf_table_layout({}, 300);
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(widths);
    const TableData empty_rows = {{}, {}};
    auto [rows2, widths2] = _prepare_pdf_table_layout(empty_rows, 300);
    EXPECT_EQ(rows2, empty_rows);
    EXPECT_FALSE(widths2);
    // The number 0 in the header prints as an empty text. The longest row sets the column count,
    // and the shorter row is not padded.
    auto [rows3, widths3] = _prepare_pdf_table_layout({{0, "b", "c"}, {"x"}}, std::nullopt);
    ASSERT_EQ(widths3->size(), 3u);
    for (double w : *widths3) EXPECT_DOUBLE_EQ(w, 44);
    EXPECT_EQ(rows3[0][0], "");
    EXPECT_EQ(rows3[1].size(), 1u);
  }
  // A column sized for its longest text never cuts it, whatever the floating-point rounding.
  for (int n = 1; n < 60; ++n) {
    const std::string text(static_cast<std::size_t>(n), 'q');
    auto [rows, widths] = _prepare_pdf_table_layout({{text}}, 800);
    // By the same estimate 26 characters need 148.6 pt and 27 need 153.7, which is over the 150 pt
    // cap, so longer texts may be cut.
    if (n <= 26) {
      EXPECT_EQ(rows[0][0], text) << n;
    }
  }
  // A missing or zero width is treated like the 44 pt minimum: five characters, dots included.
  EXPECT_EQ(_truncate_pdf_cell_to_width("abcdefgh", std::nullopt), "ab...");
  EXPECT_EQ(_truncate_pdf_cell_to_width("abcdefgh", 0.0), "ab...");
  EXPECT_EQ(_truncate_pdf_cell_to_width(std::string(20, 'z'), 100), std::string(13, 'z') + "...");
}

TEST(StatisticValue, DisplayTexts) {
  // "count" rounds halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. "avg" keeps two
  // decimals even for 7, while "sum", "min" and "max" drop them once the rounded value is whole.
  // Null and NaN count as zero, and numeric text is read as a number. "count_distinct" does not
  // round like "count".
  const struct {
    Json value;
    Json op;
    const char* text;
  } cases[] = {
      {1234567, "count", "1,234,567"}, {1234.5, "count", "1,234"},   {2.5, "count", "2"},
      {3.5, "count", "4"},             {1234.567, "avg", "1,234.57"}, {7, "avg", "7.00"},
      {1234.0, "sum", "1,234"},        {1234.996, "sum", "1,235"},    {1234.5, "sum", "1,234.50"},
      {0.004, "max", "0"},             {-1234.5, "min", "-1,234.50"}, {nullptr, "count", "0"},
      {std::nan(""), "avg", "0.00"},   {"12.5", "avg", "12.50"},      {"abc", "sum", "abc"},
      {1234.567, "  AVG ", "1,234.57"}, {12.345, nullptr, "12.35"},   {12.345, "count_distinct", "12.35"},
      {-0.004, "sum", "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_format_dashboard_stat_value_for_pdf(c.value, c.op), c.text) << c.value.dump() << " " << c.op.dump();
  // A numeric NaN counts as zero above, but the texts "inf" and "nan" throw where the result may
  // have to become a whole number. "avg" has no such step and prints "inf".
  EXPECT_THROW(_format_dashboard_stat_value_for_pdf("inf", "count"), std::domain_error);
  EXPECT_THROW(_format_dashboard_stat_value_for_pdf("nan", "sum"), std::domain_error);
  EXPECT_EQ(_format_dashboard_stat_value_for_pdf("inf", "avg"), "inf");

  // The Turkish marks, the same precision.
  const text::NumberMarks tr{".", ","};
  EXPECT_EQ(_format_dashboard_stat_value_for_pdf(226249623.32, "sum", tr), "226.249.623,32");
  EXPECT_EQ(_format_dashboard_stat_value_for_pdf(189.0, "count", tr), "189");
  EXPECT_EQ(_format_dashboard_stat_value_for_pdf(1234567, "count", tr), "1.234.567");
  EXPECT_EQ(_format_dashboard_stat_value_for_pdf(7, "avg", tr), "7,00");
}

TEST(StatisticCard, WidthsStylesAndRows) {
  // A width of 0 falls back to 180 pt, 90 is raised to 120, and a wider card keeps its own width.
  const struct {
    double width;
    double column;
  } widths[] = {{0, 180}, {90, 120}, {300.5, 300.5}};
  for (const auto& w : widths) {
    const auto card = _build_dashboard_stat_card_for_pdf("Sales", "1,234", w.width, "DejaVuSans", "DejaVuSans-Bold", "#336699");
    ASSERT_EQ(card.col_widths.size(), 1u);
    EXPECT_DOUBLE_EQ(card.col_widths[0], w.column);
  }
  // A null title still yields its row, with empty markup, so the card keeps two rows: the value
  // above, the title below.
  const auto card = _build_dashboard_stat_card_for_pdf(nullptr, "7", 200, "DejaVuSans", "DejaVuSans-Bold", "#336699");
  ASSERT_EQ(card.rows.size(), 2u);
  const auto& value = std::get<document::Paragraph>(card.rows[0][0]);
  const auto& title = std::get<document::Paragraph>(card.rows[1][0]);
  EXPECT_EQ(value.markup, "7");
  EXPECT_EQ(value.style->font_name, "DejaVuSans-Bold");
  EXPECT_EQ(value.style->font_size, 18);
  EXPECT_EQ(value.style->text_color, "#336699");
  EXPECT_EQ(title.markup, "");
  EXPECT_EQ(title.style->font_size, 8);
  EXPECT_EQ(title.style->text_color, "#6b7280");
  EXPECT_THROW(_build_dashboard_stat_card_for_pdf("t", "1", 200, "a", "b", "red"), std::exception);
}

}  // namespace
}  // namespace vx::delivery::pdf
