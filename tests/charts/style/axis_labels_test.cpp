// Axis-label compaction, tick sampling, date-like categories and label shortening.
#include "charts/style/presentation.h"
#include "platform/py/str_methods.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

using Labels = std::vector<std::string>;

// Builds a figure with a single bar trace, its categories on x, or on y when horizontal. The other
// axis gets the numbers 0, 1, 2 and so on, which lets tests check that a numeric axis is left
// alone.
Figure bar_over(const Labels& categories, bool horizontal = false) {
  Json values = Json::array();
  for (std::size_t i = 0; i < categories.size(); ++i) values.push_back(static_cast<int>(i));
  Figure fig;
  Json cats(categories);
  fig.add_trace(horizontal ? Json{{"type", "bar"}, {"orientation", "h"}, {"y", cats}, {"x", values}}
                           : Json{{"type", "bar"}, {"x", cats}, {"y", values}});
  return fig;
}

// Numbering starts at 1, so the last label carries n itself and the end ticks are easy to predict.
Labels numbered(int n, const char* stem = "Kategori ") {
  Labels out;
  for (int i = 1; i <= n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

// Ticks spread evenly from the first to the last position, with halves rounded to the even
// neighbour. For 11 labels and 5 ticks the step is 10 / 4 = 2.5, so 2.5 becomes 2 and 7.5 becomes
// 8. With no more labels than ticks every position is kept, and a single tick takes position 0.
TEST(TickSampling, EvenSpreadWithHalfToEven) {
  auto picked = [](std::size_t count, std::int64_t ticks) { return sample_tick_positions(count, ticks); };
  using P = std::vector<std::size_t>;
  EXPECT_EQ(picked(11, 5), (P{0, 2, 5, 8, 10}));
  EXPECT_EQ(picked(20, 10), (P{0, 2, 4, 6, 8, 11, 13, 15, 17, 19}));
  EXPECT_EQ(picked(9, 4), (P{0, 3, 5, 8}));
  EXPECT_EQ(picked(3, 5), (P{0, 1, 2}));
  EXPECT_EQ(picked(0, 5), P{});
  EXPECT_EQ(picked(7, 1), P{0});
  // The same positions applied to the values: 5 values and 3 ticks pick 0, 2 and 4.
  EXPECT_EQ(_sample_tick_values(Labels{"a", "b", "c", "d", "e"}, 3), (Labels{"a", "c", "e"}));
}

// The tick limit is 10 by default and held to 4..16, so 2 gives 4 and 50 gives 16. The default
// angle follows the ticks shown, not the categories: 30 categories cut to 4 ticks stay level,
// while 9 or more ticks tilt by -30. A null presentation works like an empty one.
TEST(AxisCompaction, SettingsTicksAndAngles) {
  struct Case {
    int categories;
    Json presentation;
    std::size_t ticks;
    Json angle;  // null: no tick angle written
  } cases[] = {
      {10, Json::object(), 10, -30}, {9, Json::object(), 9, -30}, {8, Json::object(), 8, 0},
      {30, Json::object(), 10, -30}, {30, nullptr, 10, -30}, {3, {{"x_tick_angle", 45}}, 3, 45},
      {30, {{"axis_label_max_ticks", 2}}, 4, 0}, {30, {{"axis_label_max_ticks", 50}}, 16, -30},
      {30, {{"axis_label_max_ticks", nullptr}}, 10, -30}, {30, {{"axis_label_max_ticks", "12"}}, 12, -30},
      {30, {{"axis_label_max_ticks", 12.9}}, 12, -30},
      // An angle the figure refuses is left out; a null one is written as null (unset).
      {3, {{"x_tick_angle", "yatay"}}, 3, nullptr}, {3, {{"x_tick_angle", nullptr}}, 3, nullptr},
      {3, {{"compact_axis_labels", 0}}, 3, 0}, {3, {{"compact_axis_labels", "no"}}, 3, 0},
  };
  for (const auto& c : cases) {
    // Compaction writes into the layout, so each case starts from a new figure.
    Figure fig = bar_over(numbered(c.categories));
    apply_axis_label_compaction(fig, c.presentation);
    const Json& axis = fig.layout()["xaxis"];
    // Must hold before front() and back() are called, which are undefined on an empty array.
    ASSERT_EQ(axis["tickvals"].size(), c.ticks) << c.presentation.dump();
    EXPECT_EQ(axis["tickvals"].front(), "Kategori 1");
    EXPECT_EQ(axis["tickvals"].back(), "Kategori " + std::to_string(c.categories));
    // An angle that is absent and one written as null both read as null here.
    EXPECT_EQ(axis.value("tickangle", Json()), c.angle) << c.presentation.dump();
    EXPECT_EQ(axis["tickmode"], "array");
    EXPECT_EQ(axis["automargin"], true);
    EXPECT_FALSE(fig.layout().contains("yaxis")) << "numbers on y stay as they are";
  }
  Figure off = bar_over(numbered(12));
  // The value false turns compaction off; 0 and "no" in the table above do not.
  apply_axis_label_compaction(off, {{"compact_axis_labels", false}});
  EXPECT_FALSE(off.layout().contains("xaxis"));
}

// The limit is held to 8..40 and falls back to 20 for unreadable text; 12.7 counts as 12. Once a
// label is too long, the shared opening "Toplam Satış" goes first. At 12, "Ege Bölgesi" then fits
// with 11 characters, but "Marmara Bölgesi" has 15 and is cut after its first word.
TEST(AxisCompaction, LengthSettingShortensTickTexts) {
  const Labels long_labels = {"Toplam Satış Marmara Bölgesi", "Toplam Satış Ege Bölgesi",
                              "Toplam Satış İç Anadolu Bölgesi"};
  struct Case {
    Json max_length;
    Labels texts;
  } cases[] = {
      {3, {"Marmara…", "Ege…", "İç…"}},  // clamped up to 8
      {12.7, {"Marmara…", "Ege Bölgesi", "İç Anadolu…"}},
      {"15", {"Marmara Bölgesi", "Ege Bölgesi", "İç Anadolu…"}},
      {"abc", {"Marmara Bölgesi", "Ege Bölgesi", "İç Anadolu Bölgesi"}},  // 20
      {100, long_labels},                                                  // 40: all fit
  };
  for (const auto& c : cases) {
    Figure fig = bar_over(long_labels);
    apply_axis_label_compaction(fig, {{"axis_label_max_length", c.max_length}});
    EXPECT_EQ(fig.layout()["xaxis"]["ticktext"], Json(c.texts)) << c.max_length.dump();
    // Tick values keep the full labels, because they have to match the categories in the trace;
    // just the displayed texts are shortened.
    EXPECT_EQ(fig.layout()["xaxis"]["tickvals"], Json(long_labels));
  }
}

TEST(AxisCompaction, WhichAxesAndWhichValues) {
  // Horizontal bars: only the category axis (y) is compacted.
  Figure h = bar_over(numbered(12), true);
  apply_axis_label_compaction(h, Json::object());
  EXPECT_FALSE(h.layout().contains("xaxis"));
  EXPECT_EQ(h.layout()["yaxis"]["tickvals"].size(), 10u);
  // The tilt is for the x axis; labels on y get no angle.
  EXPECT_FALSE(h.layout()["yaxis"].contains("tickangle"));

  // Dates and numbers are left alone; four-digit years are categories.
  Figure dates = bar_over({"2021-01-31", "2021-02-28", "2021-03-31"});
  apply_axis_label_compaction(dates, Json::object());
  EXPECT_FALSE(dates.layout().contains("xaxis"));
  Figure years = bar_over({"2021", "2022", "2023"});
  apply_axis_label_compaction(years, Json::object());
  EXPECT_EQ(years.layout()["xaxis"]["tickvals"], Json({"2021", "2022", "2023"}));
  // One text that is not a date makes the whole axis categorical, so the two dates get ticks as
  // well.
  Figure mixed = bar_over({"2021-01-31", "2021-02-28", "Bilinmiyor"});
  apply_axis_label_compaction(mixed, Json::object());
  EXPECT_EQ(mixed.layout()["xaxis"]["tickvals"].size(), 3u);
  // Only the first eight values are probed.
  Labels late = {"2021-01-01", "2021-01-02", "2021-01-03", "2021-01-04", "2021-01-05",
                 "2021-01-06", "2021-01-07", "2021-01-08", "Sonra"};
  // "Sonra" is the ninth value, beyond the probe, so the axis still counts as dates and gets no
  // ticks.
  Figure probed = bar_over(late);
  apply_axis_label_compaction(probed, Json::object());
  EXPECT_FALSE(probed.layout().contains("xaxis"));

  Figure numbers;
  numbers.add_trace({{"type", "scatter"}, {"x", {1, 2, 3}}, {"y", {4.5, 5, 6}}});
  // Once the numbers are skipped, a single date text is left on x, and the axis is still treated
  // as dates.
  numbers.add_trace({{"type", "scatter"}, {"x", {"2024-01-01T00:00:00"}}, {"y", {1}}});
  // A copy of the whole layout, so a change on either axis would show.
  const Json before = numbers.layout();
  apply_axis_label_compaction(numbers, Json::object());
  EXPECT_EQ(numbers.layout(), before);

  // Several series: each category once, in first-seen order; numbers among texts are skipped.
  Figure series;
  series.add_trace({{"type", "bar"}, {"x", {"b", "a"}}, {"y", {1, 2}}});
  series.add_trace({{"type", "bar"}, {"x", {"a", 7, "c", nullptr}}, {"y", {1, 2, 3, 4}}});
  // A trace without x values adds no categories and must not break the collection.
  series.add_trace({{"type", "bar"}, {"y", {1}}});
  apply_axis_label_compaction(series, Json::object());
  EXPECT_EQ(series.layout()["xaxis"]["tickvals"], Json({"b", "a", "c"}));

  Figure bare;
  // An indicator has neither x nor y, so nothing at all may be written to the layout.
  bare.add_trace({{"type", "indicator"}, {"value", 3}});
  apply_axis_label_compaction(bare, Json::object());
  EXPECT_TRUE(bare.layout().empty());
}

// Outer blanks are ignored and several date styles are accepted, but bare digits such as "2021" or
// "12345" are not dates.
TEST(AxisCompaction, DateLikeValues) {
  for (const char* yes : {"2021-01-31", " 2021-01-31 ", "31.01.2024", "Jan 31, 2024", "2024-01-31 10:00"}) {
    EXPECT_TRUE(_is_date_like_axis_value(yes)) << yes;
  }
  for (const char* no : {"", "   ", "2021", "Q1", "Kuzey", "12345"}) EXPECT_FALSE(_is_date_like_axis_value(no)) << no;
}

// The three dots count towards the limit. At 11, eight characters remain, "Marmara ", and the
// trailing blank is dropped; at 12, nine remain, "Marmara B". At least one character is kept, so a
// limit of 2 gives the longer "A...". A limit of 0 means no shortening, null becomes empty text
// and numbers are turned into text first.
TEST(AxisCompaction, PlainTruncation) {
  EXPECT_EQ(_truncate_axis_label("Marmara Bölgesi", 20), "Marmara Bölgesi");
  EXPECT_EQ(_truncate_axis_label("Marmara Bölgesi", 11), "Marmara...");  // the blank before the cut goes
  EXPECT_EQ(_truncate_axis_label("Marmara Bölgesi", 12), "Marmara B...");
  EXPECT_EQ(_truncate_axis_label("Marmara Bölgesi", 10), "Marmara...");
  EXPECT_EQ(_truncate_axis_label("Ankara", 2), "A...");
  EXPECT_EQ(_truncate_axis_label("Ankara", 0), "Ankara");
  EXPECT_EQ(_truncate_axis_label(nullptr, 5), "");
  EXPECT_EQ(_truncate_axis_label(123456, 5), "12...");
}

// If all labels fit, or the limit is 0 or less, they come back untouched, double blanks included.
// Otherwise shared leading words go, compared without letter case, then small filler words, and
// what is still too long is cut at a word end with an ellipsis. "East-Central-Region" has no blank
// to cut at, so nine characters plus the ellipsis fill the limit of 10. A label that would lose
// all its words keeps some, as "Sales" and "of…" show, and two results may be equal.
TEST(LabelShortening, Stages) {
  struct Case {
    Labels labels;
    std::int64_t max_length;
    Labels expected;
  } cases[] = {
      {{}, 5, {}},
      {{"Total Sales", "Total Cost"}, 0, {"Total Sales", "Total Cost"}},
      {{"Total Sales", "Total Cost"}, -1, {"Total Sales", "Total Cost"}},
      {{"Total Sales", "Total Cost"}, 20, {"Total Sales", "Total Cost"}},
      {{"Total Sales North", "Total Sales South", "Total Sales East-Central-Region"}, 10,
       {"North", "South", "East-Cent…"}},
      {{"Net revenue 2023", "NET Revenue 2024"}, 5, {"2023", "2024"}},
      {{"Sales", "Sales North America Region"}, 10, {"Sales", "North…"}},
      {{"Sales in the North Region", "Cost"}, 18, {"Sales North Region", "Cost"}},
      {{"Sales of North", "Sales in North"}, 5, {"North", "North"}},
      {{"of the and", "x"}, 6, {"of…", "x"}},
      {{"Uzun bir etiket", "Kısa"}, 1, {"…", "…"}},
      {{"Satış ve Pazarlama Giderleri"}, 12, {"Satış…"}},
      {{"Bölge  ile   Şube", "Kısa"}, 40, {"Bölge  ile   Şube", "Kısa"}},
      {{"Bölge  ile   Şube Toplamı Uzun", "Kısa"}, 25, {"Bölge Şube Toplamı Uzun", "Kısa"}},
      {{"İstanbul  Avrupa   Yakası", "İSTANBUL Anadolu Yakası"}, 12, {"Avrupa…", "Anadolu…"}},
      {{"Gelirlerin ın Dağılımı"}, 18, {"Gelirlerin…"}},
  };
  for (const auto& c : cases) {
    const Labels got = _smart_shorten_labels(c.labels, c.max_length);
    EXPECT_EQ(got, c.expected) << (c.labels.empty() ? "" : c.labels[0]) << " / " << c.max_length;
    // Unchanged labels are exempt, since with a limit of 0 or -1 they are longer than the limit.
    if (got != c.labels) {
      // Length is counted in code points because the ellipsis and letters such as "Ş" take several
      // bytes in UTF-8.
      for (const std::string& t : got) EXPECT_LE(vx::py::len_code_points(t), static_cast<std::size_t>(c.max_length));
    }
  }
}

}  // namespace
}  // namespace vx::charts
