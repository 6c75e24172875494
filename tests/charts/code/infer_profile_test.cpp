// Column profile inference: kinds, date-like texts and the three rankings.
#include "charts/code/infer_profile.h"

#include "platform/frame/frame.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vx::charts::code {
namespace {

using vx::frame::Column;
using vx::frame::Frame;
using V = std::vector<std::string>;

// Each test builds a small frame in memory, passes it to infer_profile and compares the returned
// lists of column names, order included. The larger tests check the kind lists first and then the
// three preference lists, which reorder columns by the words in their names. The last test also
// calls _rank directly with its own keyword groups, so the scoring can be traced without the
// built-in words. No test depends on another. The constant below is one day in nanoseconds, 86,400
// seconds times 1,000,000,000.
constexpr std::int64_t kDay = 86'400'000'000'000;

TEST(InferProfile, WorkedExample) {
  const Frame df = Frame::from_columns({
      {"OrderDate", Column::strings({"2024-01-05", "2024-01-06", "2024-02-01"})},
      {"Region", Column::strings({"North", "South", "North"})},
      {"Brand", Column::strings({"A", "B", "C"})},
      {"Qty", Column::int64({1, 2, 3})},
      {"Sales", Column::float64({1.5, 2.5, 3.5})},
      {"Year", Column::int64({2024, 2024, 2024})},
      {"Latitude", Column::float64({39.9, 41.0, 38.4})},
      {"created_at", Column::datetime({19723 * kDay, 19724 * kDay, 19725 * kDay})},
  });
  const ColumnProfile p = infer_profile(df);
  EXPECT_EQ(p.all, (V{"OrderDate", "Region", "Brand", "Qty", "Sales", "Year", "Latitude", "created_at"}));
  EXPECT_EQ(p.num, (V{"Qty", "Sales", "Year", "Latitude"}));
  // This is not frame order: the column with a real datetime type comes before the text column
  // that merely reads as dates.
  EXPECT_EQ(p.dt, (V{"created_at", "OrderDate"}));
  EXPECT_EQ(p.cat, (V{"Region", "Brand"}));
  // Year is an integer column and absent from dt, yet its name brings it into this list, behind
  // the two date columns.
  EXPECT_EQ(p.time_pref, (V{"created_at", "OrderDate", "Year"}));
  // Year and Latitude remain candidates but sink to the end, while Sales overtakes Qty, which
  // stands before it in the frame.
  EXPECT_EQ(p.metric_pref, (V{"Sales", "Qty", "Year", "Latitude"}));
  EXPECT_EQ(p.series_pref, (V{"Brand", "Region"}));
}

// A text column must pass two shares: at least 0.4 of the sample matches the date pattern and at
// least 0.7 parses. Both limits are inclusive: 4 of 10 matches pass and 3 of 8 (0.375) fail; 7 of
// 10 parsed pass and 2 of 3 fail.
TEST(InferProfile, DateLikeTexts) {
  struct Case {
    const char* what;
    std::vector<std::string> values;
    bool is_date;
  } cases[] = {
      {"slashes", {"31/01/2024", "15/02/2024"}, true},
      {"dots", {"31.01.2024", "01.02.2024"}, true},
      {"times only match the pattern", {"10:05", "11:30"}, false},
      {"two in five look like dates but only two parse", {"2024-01-05", "2024-01-06", "a", "b", "c"}, false},
      {"pattern share exactly 0.4, all parse",
       {"Jan 05, 2024 10:30", "Jan 06, 2024 10:30", "Jan 07, 2024 10:30", "Jan 08, 2024 10:30", "Jan 09, 2024",
        "Jan 10, 2024", "Jan 11, 2024", "Jan 12, 2024", "Jan 13, 2024", "Jan 14, 2024"},
       true},
      {"pattern share 0.375",
       {"Jan 05, 2024 10:30", "Jan 06, 2024 10:30", "Jan 07, 2024 10:30", "Jan 09, 2024", "Jan 10, 2024",
        "Jan 11, 2024", "Jan 12, 2024", "Jan 13, 2024"},
       false},
      {"parse share exactly 0.7",
       {"2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05", "2024-01-06", "2024-01-07",
        "2024-99-01", "2024-99-02", "2024-99-03"},
       true},
      {"four in five parse", {"2024-01-05", "2024-01-06", "2024-01-07", "2024-01-08", "2024-99-99"}, true},
      {"two in three parse", {"2024-01-05", "2024-01-06", "1234-5"}, false},
      {"names of months without digits", {"January 2024", "February 2024"}, false},
      {"Arabic-Indic digits match the pattern", {"٢٠٢٤-٠١", "٢٠٢٤-٠٢"}, false},
      {"plain words", {"Ankara", "İzmir"}, false},
  };
  for (const Case& c : cases) {
    const ColumnProfile p = infer_profile(Frame::from_columns({{"Tarih", Column::strings(c.values)}}));
    // The single text column must land in exactly one of dt and cat, so the two checks are mirror
    // images.
    EXPECT_EQ(p.dt == V{"Tarih"}, c.is_date) << c.what;
    EXPECT_EQ(p.cat.empty(), c.is_date) << c.what;
    EXPECT_EQ(p.all, V{"Tarih"});
  }
}

TEST(InferProfile, OnlyTheFirst300PresentValuesAreSampled) {
  // If the 100 nulls counted, the first 300 cells would hold 200 dates, a share of 0.67, and the
  // column would fail the 0.7 limit.
  std::vector<Json> cells(100, nullptr);  // missing values are dropped before sampling
  for (int i = 0; i < 300; ++i) cells.push_back("2024-01-05");
  for (int i = 0; i < 500; ++i) cells.push_back("kayıt");
  EXPECT_EQ(infer_profile(Frame::from_columns({{"T", Column::object(cells)}})).dt, V{"T"});
  // Reversed, the 500 plain words come first and fill the whole sample, so the 300 dates behind
  // them are not seen.
  std::reverse(cells.begin(), cells.end());
  EXPECT_EQ(infer_profile(Frame::from_columns({{"T", Column::object(cells)}})).dt, V{});
}

TEST(InferProfile, MixedColumns) {
  std::vector<Json> cells = {"2024-01-05", nullptr, 7, "2024-03-01"};
  const Frame frame = Frame::from_columns({
      {"Durum", Column::strings({"açık", "kapalı", "açık", "açık"})},
      {"Karışık", Column::object(cells)},
      {"Aktif", Column::boolean({1, 0, 1, 1})},
      {"Boş", Column::object({nullptr, nullptr, nullptr, nullptr})},
      {"Ay", Column::int64({1, 2, 3, 4})},
      {"Month Total", Column::float64({1, 2, 3, 4})},
      {"Status Type", Column::strings({"a", "b", "c", "d"})},
  });
  const ColumnProfile p = infer_profile(frame);
  EXPECT_EQ(p.num, (V{"Aktif", "Ay", "Month Total"}));  // true/false columns are numbers
  // Two of the three present values read as dates: 0.67 of the sample parses, below 0.7.
  EXPECT_EQ(p.dt, V{});
  // A column holding nothing but nulls still gets a kind: it is listed as a category.
  EXPECT_EQ(p.cat, (V{"Durum", "Karışık", "Boş", "Status Type"}));
  EXPECT_EQ(p.time_pref, V{"Month Total"});  // "Ay" holds no time word
  EXPECT_EQ(p.metric_pref, (V{"Month Total", "Aktif", "Ay"}));
  // Columns whose names score the same keep their frame order, as the last three do here.
  EXPECT_EQ(p.series_pref, (V{"Status Type", "Durum", "Karışık", "Boş"}));
}

TEST(InferProfile, EmptyFrameAndRanking) {
  const ColumnProfile p = infer_profile(Frame{});
  for (const auto* l : {&p.all, &p.num, &p.dt, &p.cat, &p.time_pref, &p.metric_pref, &p.series_pref})
    EXPECT_TRUE(l->empty());
  EXPECT_TRUE(infer_profile(Frame::of_rows(3)).all.empty());
  // Words match anywhere after full lower-casing; one weight per group however many words hit.
  const std::vector<KeywordGroup> groups = {{12, {"price", "cost"}}, {5, {"avg"}}};
  // Scores are 17 for avg_price (12 + 5), 12 for PriceCost despite its two hits, 12 for İprice, 5
  // for AVG and 0 for x. The tie at 12 keeps input order.
  EXPECT_EQ(_rank({"x", "PriceCost", "AVG", "avg_price", "İprice"}, groups),
            (V{"avg_price", "PriceCost", "İprice", "AVG", "x"}));
  EXPECT_EQ(_rank({}, groups), V{});
}

}  // namespace
}  // namespace vx::charts::code
