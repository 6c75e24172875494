// What leaves for a language model: identifier masking (pseudonyms, inline e-mails and phone
// numbers), the data summary and the statistics profile as prompt text, as tables of cases.
#include "data/etl/ai_privacy.h"
#include "data/etl/data_summary.h"
#include "data/etl/statistics_prompt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vx::etl {
namespace {

using frame::Column;
using frame::Frame;

// Checks the text that is prepared for a language model in three stages: masking of values, the
// summary of a frame, and the prompt form of a statistics profile. The masking tests compare whole
// columns cell by cell, so nulls, blanks and untouched values are checked along with the replaced
// ones. The summary tests look for section headings and single lines, while the prompt test
// compares the full English text and then picks lines from the Turkish one.
std::vector<Json> cells(const Frame& df, const std::string& name) {
  std::vector<Json> out;
  const Column& c = df.column(name);
  for (std::size_t i = 0; i < c.size(); ++i) out.push_back(c.json_at(i));
  return out;
}

// Going through JSON lets one column mix texts, numbers and nulls, which a list of std::string
// cannot hold.
Column texts(std::vector<Json> values) { return Column::from_json(values); }

// A phone match is judged by its length with separators: "12345678" and "555-1234" have eight
// characters and stay, "123456789" has nine and goes, and so does the date "2024-01-31" with ten.
// A colon or slash ends the run, which is why "2024-01-31 00:00:00" keeps ":00:00". Unmatched
// outer brackets stay in the text. An e-mail needs a dot in its domain, and letters and digits
// beyond ASCII count in both patterns.
TEST(Masking, InlinePatterns) {
  const std::pair<const char*, const char*> cases[] = {
      {"Tel: +90 (500) 111-2233", "Tel: [phone_masked]"},
      {"(0212) 555 66 77)", "([phone_masked])"},
      {"0500 111 22 33 / 0212 555 66 77", "[phone_masked] / [phone_masked]"},
      {"12345678", "12345678"},
      {"123456789", "[phone_masked]"},
      {"555-1234", "555-1234"},
      {"Fatura 2024-01-31 tarihli", "Fatura [phone_masked] tarihli"},
      {"2024-01-31 00:00:00", "[phone_masked]:00:00"},
      {"ali.veli@mail.sub.example.com", "[email_masked]"},
      {"a@b.co c@d.org", "[email_masked] [email_masked]"},
      {"user@localhost", "user@localhost"},
      {"müşteri.ş@örnek.com.tr", "[email_masked]"},
      {"١٢٣٤٥٦٧٨٩", "[phone_masked]"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_mask_inline_patterns(in), out) << in;
}

// The number after IDCOL is the column's place among the text-like columns: region 1,
// customer_name 2, notes 3, "Müşteri Adı" 4, with the two number columns passed over. The last
// part counts distinct trimmed values by first appearance, so "ACME" and " ACME " share 0001 and
// "Beta" gets 0002. Null and empty cells stay and use up no number. Notes is no identifier column,
// so only patterns inside its texts are replaced, and its number 42 comes back as the text "42".
TEST(Masking, PseudonymsPerColumn) {
  Frame df = Frame::from_columns({
      {"region", Column::strings({"North", "South", "North", "North", "South", "East"})},
      {"customer_name", texts({"ACME", " ACME ", nullptr, "", "Beta", "ACME"})},
      {"notes", texts({"mail a@b.co", 42, nullptr, "call 0500 111 22 33", "plain", "x"})},
      {"amount", Column::float64({1, 2, 3, 4, 5, 6})},
      {"customer_id", Column::int64({7, 7, 8, 9, 9, 7})},
      {"Müşteri Adı", Column::strings({"Ayşe", "Ali", "Ayşe", "Can", "Ali", "Deniz"})},
  });
  const Frame before = df;
  Frame masked = mask_identifier_values_for_ai(df);
  EXPECT_TRUE(df.equals(before)) << "the input is not changed";
  EXPECT_EQ(masked.columns(), df.columns());
  EXPECT_EQ(cells(masked, "region"), cells(df, "region"));
  EXPECT_EQ(cells(masked, "customer_name"), (std::vector<Json>{"IDCOL2_0001", "IDCOL2_0001", nullptr, "", "IDCOL2_0002", "IDCOL2_0001"}));
  EXPECT_EQ(cells(masked, "notes"), (std::vector<Json>{"mail [email_masked]", "42", nullptr, "call [phone_masked]", "plain", "x"}));
  EXPECT_EQ(cells(masked, "amount"), cells(df, "amount"));
  EXPECT_EQ(cells(masked, "customer_id"), cells(df, "customer_id")) << "a number column is no identifier by name";
  EXPECT_EQ(cells(masked, "Müşteri Adı"), (std::vector<Json>{"IDCOL4_0001", "IDCOL4_0002", "IDCOL4_0001", "IDCOL4_0003",
                                                              "IDCOL4_0002", "IDCOL4_0004"}));

  // Extra columns: blanks ignored, a leading blank matches nothing, a number column named is masked.
  Frame extra = mask_identifier_values_for_ai(df, {"", "  ", " region", "customer_id"});
  EXPECT_EQ(cells(extra, "region"), cells(df, "region"));
  // Numbers are coded by first appearance too: 7 is 0001, 8 is 0002 and 9 is 0003.
  EXPECT_EQ(cells(extra, "customer_id"), (std::vector<Json>{"IDCOL4_0001", "IDCOL4_0001", "IDCOL4_0002", "IDCOL4_0003",
                                                             "IDCOL4_0003", "IDCOL4_0001"}));
  EXPECT_EQ(cells(extra, "Müşteri Adı")[0], "IDCOL5_0001") << "the named number column counts among the text-like ones";

  // A frame with columns but no rows must come back equal, columns included.
  Frame empty = df.head(0);
  EXPECT_TRUE(mask_identifier_values_for_ai(empty).equals(empty));
}

TEST(Masking, KeysTrimmedAsPythonStripsThem) {
  // Stripping covers the no-break space, the em space and the control character U+001F, not just
  // ASCII blanks. The cell of two blanks is left as it is and takes no number, so "Ümit" gets
  // 0002. The last literal is split because "B" and "e" are hex digits and would otherwise be read
  // as part of the \x escape.
  Frame masked = mask_identifier_values_for_ai(Frame::from_columns(
      {{"name", Column::strings({"ACME", "\u00a0ACME\u2003", "ACME\t\n", "  ", "Ümit ", " Ümit", "\x1f" "Beta"})}}));
  EXPECT_EQ(cells(masked, "name"), (std::vector<Json>{"IDCOL1_0001", "IDCOL1_0001", "IDCOL1_0001", "  ", "IDCOL1_0002",
                                                      "IDCOL1_0002", "IDCOL1_0003"}));
}

// Four digits are a minimum width, not a limit. Index 9999 is the 10000th distinct name and gets
// five digits, so codes stay unique beyond 9999.
TEST(Masking, TenThousandAndOne) {
  std::vector<std::string> names;
  for (int i = 0; i < 10001; ++i) names.push_back("c" + std::to_string(i));
  Frame masked = mask_identifier_values_for_ai(Frame::from_columns({{"name", Column::strings(names)}}));
  EXPECT_EQ(masked.column("name").str(9999), "IDCOL1_10000");
  EXPECT_EQ(masked.column("name").str(10000), "IDCOL1_10001");
}

TEST(DataSummary, Sections) {
  // Nineteen ones and a single 100 have a bias-corrected skewness of about 4.47, shown as 4.5;
  // without the correction it would be about 4.13 and the expected line would not match.
  std::vector<double> skewed(20, 1.0);
  skewed.back() = 100;
  Frame df = Frame::from_columns({
      {"region", Column::strings({"North", "North", "South"})},
      {"amount", Column::float64({1.5, NAN, 3})},
      {"flag", Column::boolean({1, 0, 1})},
  });
  const std::string s = get_data_summary(df);
  EXPECT_TRUE(s.starts_with("### DATA STRUCTURE\n- region (object)\n- amount (float64)\n- flag (bool)\n\n### SAMPLE DATA (First 5 rows)\n"))
      << s;
  EXPECT_NE(s.find("### NUMERIC STATISTICS"), std::string::npos);
  // The amount column has three rows, but NaN is not counted, so its count is 2. The same NaN
  // gives the null ratio of 1/3, or 33.3%.
  EXPECT_NE(s.find("2.00"), std::string::npos) << "count written with two decimals";
  EXPECT_NE(s.find("### NULL RATIOS\n- amount: 33.3% null"), std::string::npos) << s;
  EXPECT_NE(s.find("- region (2 unique): {'North': 2, 'South': 1}"), std::string::npos) << s;
  // A section with nothing to list is left out together with its heading.
  EXPECT_EQ(s.find("DISTRIBUTION SHAPE"), std::string::npos);
  EXPECT_EQ(s.back() == '\n', false);

  const std::string skew = get_data_summary(Frame::from_columns({{"v", Column::float64(skewed)}}));
  EXPECT_NE(skew.find("### DISTRIBUTION SHAPE (skewness)\n- v: skew=4.5 (right-skewed, consider histogram/log scale)"), std::string::npos)
      << skew;
  EXPECT_EQ(skew.find("CATEGORICAL"), std::string::npos);

  // With 201 distinct values only their number is given. Removing one below leaves 200, the
  // largest count in this test whose values are still listed.
  std::vector<std::string> many;
  for (int i = 0; i < 201; ++i) many.push_back("v" + std::to_string(i));
  const std::string wide = get_data_summary(Frame::from_columns({{"c", Column::strings(many)}}));
  EXPECT_NE(wide.find("- c: 201 unique values (high cardinality)"), std::string::npos);
  EXPECT_EQ(wide.find("NUMERIC"), std::string::npos);
  many.pop_back();
  EXPECT_NE(get_data_summary(Frame::from_columns({{"c", Column::strings(many)}})).find("- c (200 unique): {"), std::string::npos);
}

TEST(StatisticsPrompt, Edges) {
  // Null, an array and a text give no prompt at all, while an empty object gives a full profile of
  // zeros.
  for (const Json& bad : {Json(), Json::array(), Json("x")}) EXPECT_EQ(format_etl_statistics_for_prompt(bad), "");
  EXPECT_EQ(format_etl_statistics_for_prompt(Json::object(), "en"),
            "DATASET PROFILE:\n- Rows: 0, Columns: 0, Sample size: 0\n- Numeric columns: 0, Categorical columns: 0\n"
            "- Identifier candidate columns: 0");
  EXPECT_EQ(format_etl_statistics_for_prompt(Json::object(), "EN"), format_etl_statistics_for_prompt(Json::object()))
      << "English only for exactly en";
  EXPECT_TRUE(format_etl_statistics_for_prompt(Json::object(), "en-US").starts_with("VERI SETI PROFILI:"));

  // Counts are cut to whole numbers: 12.7 gives 12, "15" gives 15, and "1,000" does not parse and
  // gives 0. Only the first three top_numeric_by_std entries are looked at, and the nameless one
  // is dropped afterwards, so "d" does not move up. For null ratios it is the other way round: the
  // blank name with 1.0 is dropped first, so A, C and D still fill three places, with A before C
  // on equal ratios. T4 falls outside the three time columns, and N is numeric and so no
  // categorical candidate.
  const Json stats = json::loads(R"({
    "row_count": 12.7, "column_count": "15", "sample_size": "1,000",
    "top_numeric_by_std": [{"name": "a", "std": 0.5}, {"std": 1}, {"name": "c", "std": 3.0}, {"name": "d", "std": 4}],
    "top_categorical_by_variability": [{"name": "k", "score": 12.3457}],
    "columns": [
      {"name": "A", "null_ratio": 0.9}, {"name": "B", "null_ratio": 0.3}, {"name": "C", "null_ratio": 0.9},
      {"name": "D", "null_ratio": 0.5}, {"name": "E", "null_ratio": 0.25}, {"name": "F", "null_ratio": 0.1999},
      {"name": " T1 ", "semantic_type": " DateTime ", "min": "2024-01-01", "max": "2024-12-31"},
      {"name": "T2", "semantic_type": "datetime"}, {"name": "T3", "semantic_type": "datetime"}, {"name": "T4", "semantic_type": "datetime"},
      {"name": "K", "semantic_type": "categorical", "distinct_ratio": 0.5}, {"name": "N", "semantic_type": "numeric", "distinct_ratio": 1.0},
      {"name": "   ", "null_ratio": 1.0}, 7]})");
  const std::string en = format_etl_statistics_for_prompt(stats, "en");
  EXPECT_EQ(en,
            "DATASET PROFILE:\n- Rows: 12, Columns: 15, Sample size: 0\n- Numeric columns: 0, Categorical columns: 0\n"
            "- Identifier candidate columns: 0\n"
            "- Time-like columns: T1 [2024-01-01 -> 2024-12-31], T2 [- -> -], T3 [- -> -]\n"
            "- Highest-variance numeric columns: a (std=0.5), c (std=3.0)\n"
            "- Most variable categorical columns: k (score=12.3457)\n"
            "- Null-heavy columns: A (null=90.0%), C (null=90.0%), D (null=50.0%)\n"
            "- High-cardinality categorical columns: K (distinct ratio=50.0%)");
  // Without a language argument the text is Turkish, where the percent sign stands before the
  // number.
  const std::string tr = format_etl_statistics_for_prompt(stats);
  EXPECT_NE(tr.find("- Boşluk oranı yüksek kolonlar: A (null=%90.0), C (null=%90.0), D (null=%50.0)"), std::string::npos) << tr;
  EXPECT_NE(tr.find("- Değişkenliği yüksek kategorik kolonlar: k (skor=12.3457)"), std::string::npos);
  EXPECT_NE(tr.find("- Tekillik oranı yüksek kategorik kolonlar: K (tekillik=%50.0)"), std::string::npos);
}

}  // namespace
}  // namespace vx::etl
