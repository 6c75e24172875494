// Element-wise conversions, reductions, reshaping errors and merges on small frames where the
// expected result is plain to see.
#include "platform/frame/combine.h"
#include "platform/frame/convert.h"
#include "platform/frame/csv.h"
#include "platform/frame/datetime_parse.h"
#include "platform/frame/errors.h"
#include "platform/frame/factorize.h"
#include "platform/frame/group_by.h"
#include "platform/frame/records.h"
#include "platform/frame/reshape.h"
#include "platform/frame/sort.h"
#include "platform/frame/stats.h"
#include "platform/frame/text_form.h"
#include "platform/frame/to_string.h"
#include "platform/frame/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace vx::frame;

namespace {

TEST(FrameConvert, RoundHalfEvenAbsFillAndMembership) {
  const Column r = round(Column::float64({2.5, 3.5, 0.125, -0.5, 1234.5, NAN}), 0);
  EXPECT_EQ(r.floats()[0], 2.0);
  EXPECT_EQ(r.floats()[1], 4.0);
  EXPECT_EQ(round(Column::float64({0.125}), 2).floats()[0], 0.12);
  EXPECT_EQ(round(Column::float64({1250.0}), -2).floats()[0], 1200.0);
  EXPECT_EQ(round(Column::int64({25, 35}), -1).ints(), (std::vector<std::int64_t>{20, 40}));
  // Integers round through doubles as numpy's do: 2**62 stays, as its nearest double does.
  EXPECT_EQ(round(Column::int64({-4611686018427387904LL}), -3).ints()[0], -4611686018427387904LL);
  EXPECT_TRUE(std::isnan(r.floats()[5]));
  EXPECT_THROW(round(Column::strings({"1"})), TypeError);
  EXPECT_EQ(abs(Column::int64({-3, 4})).ints(), (std::vector<std::int64_t>{3, 4}));
  EXPECT_THROW(abs(Column::strings({"x"})), TypeError);

  const Frame f =
      from_records(Json::parse(R"([{"n": 1.0, "s": "a", "i": 1}, {"n": null, "s": null, "i": 2}])"));
  const Frame filled = fillna(f, Scalar::of_int(0));
  EXPECT_EQ(filled.column("n").floats()[1], 0.0);
  EXPECT_EQ(filled.column("s").dtype(), "object");
  EXPECT_EQ(filled.column("i").dtype(), "int64");
  EXPECT_EQ(fillna(f, {{"s", Scalar::of_string("")}}).column("s").str(1), "");

  const Scalar wanted[] = {Scalar::of_int(2), Scalar::of_string("a"), Scalar::null()};
  EXPECT_EQ(isin(Column::float64({2.0, 3.0, NAN}), wanted).bools(), (std::vector<std::uint8_t>{1, 0, 1}));
  EXPECT_EQ(isin(Column::strings({"a", "2"}), wanted).bools(), (std::vector<std::uint8_t>{1, 0}));
  EXPECT_EQ(isna(f.column("s")).bools(), (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(notna(f.column("n")).bools(), (std::vector<std::uint8_t>{1, 0}));
}

TEST(FrameStats, ReductionsKeepTypesAndSkipMissingValues) {
  EXPECT_EQ(sum(Column::int64({1, 2})).kind(), Scalar::Kind::int64);
  EXPECT_EQ(sum(Column::boolean({1, 1, 0})).as_int(), 2);
  EXPECT_EQ(sum(Column::float64({NAN, NAN})).as_float(), 0.0);
  EXPECT_TRUE(std::isnan(mean(Column::float64({NAN}))));
  // Sums start from 0.0, so -0.0 values sum, average and take a median of 0.0.
  EXPECT_FALSE(std::signbit(mean(Column::float64(std::vector<double>(9, -0.0)))));
  EXPECT_FALSE(std::signbit(median(Column::float64({-0.0}))));
  EXPECT_EQ(min(Column::strings({"b", "a"})).as_string(), "a");
  EXPECT_TRUE(max(Column::float64({NAN})).is_missing());
  EXPECT_TRUE(std::isnan(stddev(Column::float64({7.0}))));
  EXPECT_EQ(skew(Column::float64({2, 2, 2})), 0.0);
  EXPECT_TRUE(std::isnan(skew(Column::float64({1, 2}))));
  EXPECT_THROW(mean(Column::strings({"1"})), TypeError);
  ValueCountsOptions share;
  share.normalize = true;
  const Frame vc = value_counts(Column::strings({"x", "y", "x", "x"}), "v", share);
  EXPECT_EQ(vc.columns(), (std::vector<std::string>{"v", "proportion"}));
  EXPECT_EQ(vc.column("proportion").floats()[0], 0.75);
  EXPECT_THROW(quantile(Column::float64({1}), 1.5), ValueError);
  // Integers keep their exact difference until it meets the fraction (numpy's interpolation).
  EXPECT_EQ(quantile(Column::int64({10, 9007199254740993LL}), 0.5), 4503599627370500.0);
}

TEST(FrameReshape, PivotRefusesDuplicatesAndTransposeWidens) {
  const Frame f =
      from_records(Json::parse(R"([{"r": "a", "c": "x", "v": 1}, {"r": "a", "c": "x", "v": 2}])"));
  try {
    pivot(f, "r", "c", "v");
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Index contains duplicate entries, cannot reshape");
  }
  EXPECT_THROW(pivot(f, "r", "zz", "v"), KeyError);
  const Frame t = transpose(from_records(Json::parse(R"([{"a": 1, "b": 2.5}, {"a": 3, "b": 4.0}])")));
  EXPECT_EQ(t.columns(), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(t.column("0").dtype(), "float64");
  EXPECT_EQ(t.index().str(1), "b");
  EXPECT_EQ(t.column("1").floats()[1], 4.0);
  // Whole sums become integers again down to the smallest int64, with or without a fill.
  const std::int64_t half = std::int64_t{-1} << 62;
  const Frame sums = Frame::from_columns({{"r", Column::int64({0, 0, 1, 1})}, {"c", Column::int64({0, 0, 0, 1})},
                                          {"v", Column::int64({half, half, 1, 2})}});
  for (const std::optional<Scalar>& fill : {std::optional<Scalar>(), std::optional<Scalar>(Scalar::of_float(0.5))}) {
    const Frame p = pivot_table(sums, "r", "c", "v", AggFunc::sum, fill);
    EXPECT_EQ(p.column("0").dtype(), fill ? "int64" : "float64");
    EXPECT_EQ(p.column("0").json_at(0), fill ? Json(std::numeric_limits<std::int64_t>::min()) : Json(-0x1p63));
  }
}

TEST(FrameCombine, MergeMatchesMissingKeysAndSuffixesClashes) {
  const Frame left =
      from_records(Json::parse(R"([{"k": 1, "v": "a"}, {"k": null, "v": "b"}, {"k": 2, "v": "c"}])"));
  const Frame right =
      from_records(Json::parse(R"([{"k": null, "v": "N"}, {"k": 1.0, "v": "one"}, {"k": 1, "v": "uno"}])"));
  const Frame m = merge(left, right, {"k"});
  EXPECT_EQ(m.columns(), (std::vector<std::string>{"k", "v_x", "v_y"}));
  EXPECT_EQ(to_records(m),
            Json::parse(R"([{"k": 1.0, "v_x": "a", "v_y": "one"}, {"k": 1.0, "v_x": "a", "v_y": "uno"},
                                           {"k": null, "v_x": "b", "v_y": "N"}, {"k": 2.0, "v_x": "c", "v_y": null}])"));
  EXPECT_EQ(merge(left, right, {"k"}, MergeHow::inner).num_rows(), 3u);
  EXPECT_THROW(merge(left, right, {"zz"}), KeyError);
}

TEST(FrameCombine, ReindexLinesValuesUpByLabel) {
  const Column values = Column::int64({10, 20, 30});
  const Column labels = Column::int64({5, 7, 9});
  const Column got = reindex(values, labels, Column::int64({9, 5, 6}));
  EXPECT_EQ(got.dtype(), "float64");
  EXPECT_EQ(got.floats()[0], 30.0);
  EXPECT_EQ(got.floats()[1], 10.0);
  EXPECT_TRUE(got.is_null(2));
  EXPECT_EQ(reindex(values, labels, labels).ints(), values.ints());
  EXPECT_THROW(reindex(values, Column::int64({1, 1, 2}), labels), ValueError);
}

TEST(FrameWindow, ShiftWithFillAndTypeErrors) {
  EXPECT_EQ(shift(Column::int64({1, 2, 3}), 1, Scalar::of_int(0)).ints(),
            (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(shift(Column::boolean({1, 0}), 1).dtype(), "object");
  // Texts and general values shift None in, as the library's do.
  EXPECT_EQ(shift(Column::strings({"a", "b"}), -1).null_kind(1), NullKind::none);
  EXPECT_EQ(shift(Column::object({Json(1), Json("a")}), 1).objects()[0], Json(nullptr));
  EXPECT_EQ(cumsum(Column::boolean({1, 1, 0})).ints(), (std::vector<std::int64_t>{1, 2, 2}));
  // Texts have no windows, running sums or differences, those that read as numbers neither (the
  // library sums "1", "2", "3" in a window and concatenates them in a running sum).
  for (const Column& texts : {Column::strings({"a"}), Column::strings({"1", "2", "3"})}) {
    EXPECT_THROW(cumsum(texts), TypeError);
    EXPECT_THROW(diff(texts), TypeError);
    for (RollingFunc f : {RollingFunc::sum, RollingFunc::count, RollingFunc::mean})
      EXPECT_THROW(rolling(texts, 2, f), TypeError);
  }
  // Booleans differ by exclusive or (object), a leading -0.0 stays in a running sum, empty
  // columns shift into the type that holds missing values.
  const Column flips = diff(Column::boolean({1, 0, 0}));
  EXPECT_EQ(flips.dtype(), "object");
  EXPECT_EQ(flips.objects()[1], Json(true));
  EXPECT_TRUE(std::signbit(cumsum(Column::float64({-0.0, NAN})).floats()[0]));
  EXPECT_EQ(shift(Column::int64({}), 1).dtype(), "float64");
  EXPECT_THROW(rolling(Column::float64({1}), 0, RollingFunc::sum), ValueError);
  EXPECT_THROW(rolling(Column::float64({1}), 2, RollingFunc::sum, 3), ValueError);
  // Date-times in a window are counted; any other window function has no numbers to work on.
  const Column stamps = Column::datetime({0, kNaT, 86400000000000, 0});
  EXPECT_EQ(rolling(stamps, 2, RollingFunc::count, 1).floats(), (std::vector<double>{1, 1, 1, 2}));
  for (RollingFunc f : {RollingFunc::sum, RollingFunc::mean, RollingFunc::max, RollingFunc::std})
    EXPECT_THROW(rolling(stamps, 2, f), DataError);
  EXPECT_THROW(rolling(stamps, 2, RollingFunc::sum, 3), ValueError);
}

TEST(FrameWindow, DateTimesDifferByTimeSpans) {
  constexpr std::int64_t day = 86400'000'000'000, base = 1704067200 * 1'000'000'000LL;  // 2024-01-01
  const Column stamps = Column::datetime({base, base + day, kNaT, base + 3 * day + 3600'000'000'000 + 1500});
  const Column spans = diff(stamps);
  EXPECT_EQ(spans.dtype(), "timedelta64[ns]");
  EXPECT_EQ(spans.ints(), (std::vector<std::int64_t>{kNaT, day, kNaT, kNaT}));
  EXPECT_TRUE(spans.is_null(0));
  // Cells read as the library writes a time span: days floored, the rest of the day after "+".
  const Column back = diff(stamps, -3);
  EXPECT_EQ(back.json_at(0), Json("-4 days +22:59:59.999998500"));
  EXPECT_EQ(spans.json_at(1), Json("1 days 00:00:00"));
  EXPECT_EQ(spans.json_at(0), Json(nullptr));
  EXPECT_EQ(Column::timedelta({500'000'000}).json_at(0), Json("0 days 00:00:00.500000"));
  // A column of whole days shows the days alone (texts, CSV); one with a time of day shows all.
  EXPECT_EQ(astype_str(spans).str(1), "1 days");
  EXPECT_EQ(astype_str(spans).str(0), "NaT");
  EXPECT_EQ(astype_str(Column::timedelta({day, 1})).str(0), "1 days 00:00:00");
  EXPECT_EQ(to_csv(Frame::from_columns({{"d", spans}})), ",d\n0,\n1,1 days\n2,\n3,\n");
  // diff(0) is zero where a value is present.
  EXPECT_EQ(diff(stamps, 0).ints(), (std::vector<std::int64_t>{0, 0, kNaT, 0}));
  EXPECT_EQ(diff(spans).dtype(), "timedelta64[ns]");
  // Date-times have no running sum; time spans add up past NaT. Windows only count them.
  EXPECT_THROW(cumsum(stamps), TypeError);
  EXPECT_EQ(cumsum(Column::timedelta({day, kNaT, 1})).ints(), (std::vector<std::int64_t>{day, kNaT, day + 1}));
  EXPECT_EQ(rolling(spans, 2, RollingFunc::count, 1).floats(), (std::vector<double>{0, 1, 1, 0}));
  EXPECT_THROW(rolling(spans, 2, RollingFunc::sum), DataError);
}

TEST(FrameWindow, TimeSpansAggregateCompareAndConvert) {
  constexpr std::int64_t day = 86400'000'000'000;
  const Column spans = Column::timedelta({day, kNaT, 1, 3});
  EXPECT_EQ(sum(spans).kind(), Scalar::Kind::timedelta);
  EXPECT_EQ(sum(spans).as_timedelta(), day + 4);
  EXPECT_EQ(min(spans).as_timedelta(), 1);
  EXPECT_EQ(max(spans).to_json(), Json("1 days 00:00:00"));
  EXPECT_EQ(count(spans), 3u);
  EXPECT_THROW(mean(spans), TypeError);
  EXPECT_EQ(spans.null_mask(), (std::vector<std::uint8_t>{0, 1, 0, 0}));
  // Groups: sums and means are spans, spreads fail as the library's do.
  const Frame df = Frame::from_columns({{"k", Column::int64({1, 1, 2, 2})}, {"d", spans}});
  const Frame g = group_by(df, {"k"}, {{"d", AggFunc::sum, "s"}, {"d", AggFunc::mean, "m"}, {"d", AggFunc::max, "x"},
                                       {"d", AggFunc::count, "n"}});
  EXPECT_EQ(g.column("s").dtype(), "timedelta64[ns]");
  EXPECT_EQ(g.column("s").ints(), (std::vector<std::int64_t>{day, 4}));
  EXPECT_EQ(g.column("m").ints(), (std::vector<std::int64_t>{day, 2}));
  EXPECT_EQ(g.column("x").ints(), (std::vector<std::int64_t>{day, 3}));
  EXPECT_EQ(g.column("n").ints(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_THROW(group_by(df, {"k"}, {{"d", AggFunc::std, "v"}}), TypeError);
  // Order, distinct values, texts and the conversions the library allows.
  const Frame sorted = sort_values(df, {{"d", true}});
  EXPECT_EQ(sorted.column("d").ints(), (std::vector<std::int64_t>{1, 3, day, kNaT}));
  EXPECT_EQ(nunique(spans), 3u);
  EXPECT_EQ(to_numeric(spans).ints()[2], 1);
  EXPECT_THROW(astype(spans, Type::float64), TypeError);
  EXPECT_THROW(to_datetime(spans), TypeError);
  EXPECT_EQ(astype(spans, Type::object).objects()[0], Json("1 days 00:00:00"));
  EXPECT_NE(to_string(df).find("1 days 00:00:00"), std::string::npos);
}

// Span arithmetic is exact and fails past the 64-bit range with the library's error, in every
// sum (of a column, of groups, running) and in differences, where the library's sum goes
// through float64 (2^53 + 2 comes out 2^53) and its group and running sums and differences
// wrap silently.
TEST(FrameWindow, TimeSpanArithmeticIsExactAndFailsPastTheRange) {
  constexpr std::int64_t day = 86400'000'000'000, far = 60000 * day, p53 = std::int64_t{1} << 53;
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(sum(Column::timedelta({p53 + 1, kNaT, 1})).as_timedelta(), p53 + 2);
  EXPECT_EQ(sum(Column::timedelta({far, far, -far})).as_timedelta(), far) << "only the sum itself must fit";
  EXPECT_EQ(sum(Column::timedelta({most, 0})).as_timedelta(), most);
  EXPECT_EQ(diff(Column::timedelta({far, -far / 2})).ints()[1], -far - far / 2);
  const auto failure = [](auto&& work) -> std::string {
    try {
      work();
    } catch (const ValueError& e) {
      return e.what();
    }
    return "no error";
  };
  const Column twice = Column::timedelta({far, kNaT, far});
  const Frame groups = Frame::from_columns({{"k", Column::int64({2, 1, 1, 1, 2})},
                                            {"d", Column::timedelta({day, far, kNaT, far, -day})}});
  const struct {
    const char* name;
    std::function<void()> work;
  } cases[] = {
      {"a sum", [&] { sum(twice); }},
      {"a negative sum", [&] { sum(Column::timedelta({-far, -far})); }},
      {"a sum reaching NaT's value", [&] { sum(Column::timedelta({-most, -1})); }},
      {"a group's sum beside one that fits", [&] { group_by(groups, {"k"}, {{"d", AggFunc::sum, "s"}}); }},
      {"a running sum", [&] { cumsum(twice); }},
      {"a difference of spans", [&] { diff(Column::timedelta({-far, far})); }},
      {"a difference of date-times", [&] { diff(Column::datetime({-most, most}), -1); }},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.work), "overflow in timedelta operation") << c.name;
}

// Spans beside missing values: a running sum passes over them (the library's adds NaT's raw
// value in), a group median leaves them out (the library's sorts NaT in as the smallest).
TEST(FrameWindow, TimeSpansSkipMissingValuesInRunningSumsAndMedians) {
  constexpr std::int64_t day = 86400'000'000'000;
  EXPECT_EQ(cumsum(Column::timedelta({day, kNaT, 2 * day})).ints(), (std::vector<std::int64_t>{day, kNaT, 3 * day}));
  const Frame df = Frame::from_columns({{"k", Column::int64({1, 1, 1, 2})},
                                        {"d", Column::timedelta({day, kNaT, 3 * day, kNaT})}});
  const Frame g = group_by(df, {"k"}, {{"d", AggFunc::median, "m"}});
  EXPECT_EQ(g.column("m").ints(), (std::vector<std::int64_t>{2 * day, kNaT}));
}

}  // namespace
