// Every case of the Python-made table (tests/fixtures/platform/frame/golden.json): sorting,
// group-by aggregates, pivots, describe, quantiles, windows, parsing, text forms, displays,
// CSV text, sampling and combining, each against what the frame library gave.
#include "golden_support.h"

#include "platform/frame/combine.h"
#include "platform/frame/convert.h"
#include "platform/frame/csv.h"
#include "platform/frame/date_ops.h"
#include "platform/frame/datetime_parse.h"
#include "platform/frame/errors.h"
#include "platform/frame/group_by.h"
#include "platform/frame/reshape.h"
#include "platform/frame/sort.h"
#include "platform/frame/stats.h"
#include "platform/frame/str_ops.h"
#include "platform/frame/text_form.h"
#include "platform/frame/to_html.h"
#include "platform/frame/to_string.h"
#include "platform/frame/window.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace vx::frame;
using vx::frame::testing::decode_column;
using vx::frame::testing::decode_frame;
using vx::frame::testing::expect_near_values;
using vx::frame::testing::expect_same_column;
using vx::frame::testing::expect_same_frame;
using vx::frame::testing::golden_cases;

namespace {

// Replays the recorded cases: each test fetches the cases of its kinds, decodes their inputs, runs
// the operation with the case's own parameters and compares the outcome with the recorded one.
// Results go through one of three checks: frames and columns cell by cell with their types, number
// lists within a tolerance after this flattening to doubles, and texts character by character.
// Flattening drops the column type, so a test that cares about it has to check it separately.
// Cases run in a loop inside one test, so the label passed along is what tells them apart in a
// failure.
std::vector<double> doubles(const Column& c) {
  std::vector<double> out;
  for (std::size_t i = 0; i < c.size(); ++i) out.push_back(c.at(i).to_double());
  return out;
}

// The default float64 reads null as NaN; with int64 a null makes the decoding throw, so integer
// cases can't hold missing values.
Column column_of(const Json& values, const std::string& dtype = "float64") {
  return decode_column(dtype, values);
}

// The other tests loop over their cases and pass when there are none, so an empty table would go
// unnoticed without this. Only two kinds are looked up; the rest are not covered here.
TEST(FrameGolden, TableIsPresent) {
  EXPECT_FALSE(golden_cases("sort").empty());
  EXPECT_FALSE(golden_cases("display").empty());
}

TEST(FrameGolden, SortValues) {
  for (const Json& c : golden_cases("sort")) {
    std::vector<SortKey> keys;
    // "by" and "ascending" are parallel lists with one direction for each key.
    for (std::size_t k = 0; k < c["by"].size(); ++k)
      keys.push_back({c["by"][k].get<std::string>(), c["ascending"][k].get<bool>()});
    expect_same_frame(sort_values(decode_frame(c["input"]), keys), decode_frame(c["expected"]),
                      c["by"].dump());
  }
}

TEST(FrameGolden, GroupByAggregates) {
  for (const Json& c : golden_cases("group_by")) {
    const Frame df = decode_frame(c["input"]);
    std::vector<Aggregation> aggs;
    // The table writes an aggregate as [result name, column, function], while Aggregation takes
    // column, function, result name, hence the index order 1, 2, 0.
    for (const Json& a : c["aggs"])
      aggs.push_back({a[1].get<std::string>(), agg_func(a[2].get<std::string>()), a[0].get<std::string>()});
    // Counting rows needs no source column, so its name is empty. It is added to every case, so
    // each expected frame must have a "size" column after the listed aggregates.
    aggs.push_back({"", AggFunc::size, "size"});
    const GroupBy g(df, c["keys"].get<std::vector<std::string>>(),
                    {c["sort"].get<bool>(), c["dropna"].get<bool>()});
    expect_same_frame(g.agg(df, aggs), decode_frame(c["expected"]),
                      "group by " + c["keys"].dump() + " dropna " + c["dropna"].dump());
  }
}

TEST(FrameGolden, PivotAndPivotTable) {
  for (const Json& c : golden_cases("pivot")) {
    const Frame in = decode_frame(c["input"]);
    // A case holds either "error" or "expected". The message must match word for word, and an
    // exception of another type escapes the catch and fails the test.
    if (c.contains("error")) {
      try {
        pivot(in, c["index"], c["columns"], c["values"]);
        ADD_FAILURE() << "no error for " << c["input"].dump();
      } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), c["error"].get<std::string>());
      }
      // Skips the comparison below, which would read an "expected" entry that an error case need
      // not have.
      continue;
    }
    expect_same_frame(pivot(in, c["index"], c["columns"], c["values"]), decode_frame(c["expected"]),
                      "pivot " + c["input"].dump());
  }
  // The fill runs on the finished pivot, so it reaches the gaps left by pairs without an input
  // row. Types are compared too: a float64 column filled with 0 does not pass for an int64 one.
  for (const Json& c : golden_cases("pivot_fill")) {
    const Frame got =
        fillna(pivot(decode_frame(c["input"]), c["index"], c["columns"], c["values"]), Scalar::of_int(0));
    expect_same_frame(got, decode_frame(c["expected"]), "pivot filled");
  }
  for (const Json& c : golden_cases("pivot_table")) {
    // A null fill stays an empty optional and is not turned into a missing Scalar, since giving a
    // fill at all can change the type of the result.
    std::optional<Scalar> fill;
    if (!c["fill"].is_null()) fill = Scalar::of_json(c["fill"]);
    const Frame got = pivot_table(decode_frame(c["input"]), c["index"], c["columns"], c["values"],
                                  agg_func(c["aggfunc"].get<std::string>()), fill);
    expect_same_frame(got, decode_frame(c["expected"]), "pivot_table " + c["aggfunc"].dump());
  }
}

TEST(FrameGolden, DescribeAndItsText) {
  for (const Json& c : golden_cases("describe")) {
    const Frame d = describe(decode_frame(c["input"]));
    expect_same_frame(d, decode_frame(c["expected"]), "describe " + c["input"].dump());
    // The numbers above may differ by the tolerance, but the text may not, so a digit rounded
    // differently in print shows up only here.
    EXPECT_EQ(to_string(d), c["text"].get<std::string>());
  }
}

TEST(FrameGolden, QuantilesAndMoments) {
  for (const Json& c : golden_cases("quantile")) {
    const Column col = column_of(c["values"]);
    const auto qs = c["q"].get<std::vector<double>>();
    const std::string what = c["values"].dump();
    expect_near_values(quantiles(col, qs), c["expected"], "quantiles " + what);
    // Both lists must keep the same order, as a failure names only the position: [1] is the
    // standard deviation. Null stands for NaN, for example the skew of fewer than three values.
    expect_near_values({skew(col), stddev(col), mean(col), median(col)},
                       Json::array({c["skew"], c["std"], c["mean"], c["median"]}),
                       "skew/std/mean/median " + what);
  }
  for (const Json& c : golden_cases("corr")) {
    const Frame got = corr(decode_frame(c["input"]));
    expect_same_frame(got, decode_frame(c["expected"]), "corr " + c["input"].dump());
    // Symmetric and never beyond ±1, where rounding in the frame library can carry it past.
    for (std::size_t i = 0; i < got.num_columns(); ++i) {
      // The matrix has as many rows as columns, so j serves as row of column i and as column in
      // the mirrored cell.
      for (std::size_t j = 0; j < got.num_columns(); ++j) {
        const double v = got.column_at(i).floats()[j];
        // Bits are compared because == would reject a NaN facing a NaN and would accept 0.0 facing
        // -0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(got.column_at(j).floats()[i]))
            << "corr " << i << " " << j;
        EXPECT_TRUE(std::isnan(v) || (v >= -1 && v <= 1)) << "corr " << i << " " << j << ": " << v;
      }
    }
  }
  // A single coefficient is wrapped in a list so that a null expectation is read as NaN.
  for (const Json& c : golden_cases("series_corr")) {
    const Frame df = decode_frame(c["input"]);
    expect_near_values({corr(df.column("a"), df.column("b"))}, Json::array({c["expected"]}),
                       "series corr " + c["input"].dump());
  }
}

TEST(FrameGolden, ValueCounts) {
  for (const Json& c : golden_cases("value_counts")) {
    ValueCountsOptions o;
    o.dropna = c["dropna"];
    const Frame got = value_counts(decode_frame(c["input"]).column("v"), "v", o);
    // Rows are compared by position, so the order among values with equal counts matters as well
    // as the counts. Cases that name no dtype hold texts.
    expect_same_column(got.column("v"), decode_column(c.value("dtype", "str"), c["expected"]["values"]),
                       "values " + c["input"].dump());
    expect_same_column(got.column("count"), decode_column("int64", c["expected"]["counts"]), "counts");
  }
}

TEST(FrameGolden, RollingWindows) {
  // Each name is also the key of its expected list, so a function added here needs that list in
  // every rolling case.
  const std::pair<const char*, RollingFunc> funcs[] = {
      {"sum", RollingFunc::sum},    {"mean", RollingFunc::mean}, {"min", RollingFunc::min},
      {"max", RollingFunc::max},    {"std", RollingFunc::std},   {"var", RollingFunc::var},
      {"count", RollingFunc::count}};
  for (const Json& c : golden_cases("rolling")) {
    const Column col = column_of(c["values"]);
    // Null leaves the choice to the default of rolling, which is not the same as passing 0.
    std::optional<std::size_t> minp;
    if (!c["min_periods"].is_null()) minp = c["min_periods"].get<std::size_t>();
    for (const auto& [name, f] : funcs) {
      expect_near_values(doubles(rolling(col, c["window"], f, minp)), c["expected"][name],
                         std::string("rolling ") + name + " window " + c["window"].dump());
    }
  }
}

TEST(FrameGolden, ShiftDiffCumsum) {
  for (const Json& c : golden_cases("window")) {
    const Column col = column_of(c["values"], c["dtype"]);
    // A positive shift moves values down and a negative one up: 1, 2, 3 becomes null, 1, 2 by 1
    // and 3, null, null by -2.
    expect_near_values(doubles(shift(col, 1)), c["shift1"], "shift 1");
    expect_near_values(doubles(shift(col, -2)), c["shift_2"], "shift -2");
    expect_near_values(doubles(diff(col)), c["diff1"], "diff");
    // A running sum keeps the type of its input, which the flattened comparison below can't show.
    EXPECT_EQ(cumsum(col).dtype(), c["dtype"].get<std::string>());
    expect_near_values(doubles(cumsum(col)), c["cumsum"], "cumsum");
  }
}

TEST(FrameGolden, DateTimesDifferByTimeSpans) {
  for (const Json& c : golden_cases("date_diff")) {
    const Column spans = diff(column_of(c["values"], "datetime64[ns]"), c["periods"].get<std::int64_t>());
    // The loop reads raw nanoseconds through ints(), so a wrong type ends the whole test here,
    // later cases included.
    ASSERT_EQ(spans.dtype(), "timedelta64[ns]");
    const Column texts = astype_str(spans);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      // A missing span is stored as the kNaT integer, so it is turned into null by hand before the
      // comparison.
      EXPECT_EQ(spans.is_null(i) ? Json(nullptr) : Json(spans.ints()[i]), c["ns"][i]) << "row " << i;
      EXPECT_EQ(spans.json_at(i), c["texts"][i]) << "row " << i;
      // The column text depends on the whole column, the cell text above does not: one day reads
      // "1 days 00:00:00" as a cell, but "1 days" in a column of whole days.
      EXPECT_EQ(std::string(texts.str(i)), c["column_texts"][i].get<std::string>()) << "row " << i;
    }
  }
}

TEST(FrameGolden, ToNumeric) {
  // Floats exactly as the frame library reads them (signed zeros included).
  auto expect_exact = [](const Column& got, const Column& want, const std::string& what) {
    expect_same_column(got, want, what);
    // The size is checked again because the assertion inside expect_same_column returns only from
    // that function, and the loop would still run on columns of different length.
    if (got.type() != Type::float64 || want.type() != Type::float64 || got.size() != want.size()) return;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // NaN can have many bit patterns, and the check above has already matched the missing cells.
      if (std::isnan(want.floats()[i])) continue;
      // Bits tell 0.0 from -0.0 and catch a difference in the last place, both of which the
      // tolerance lets pass.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got.floats()[i]), std::bit_cast<std::uint64_t>(want.floats()[i]))
          << what << " row " << i << ": " << got.floats()[i] << " vs " << want.floats()[i];
    }
  };
  for (const Json& c : golden_cases("to_numeric")) {
    const Column in = decode_column("str", c["input"]);
    // Each input is converted twice: here with unreadable texts turned into missing values, then
    // in the default mode, which raises.
    const Column got = to_numeric(in, Errors::coerce);
    expect_exact(got, decode_column(c["dtype"], c["expected"]), c["input"].dump());
    // Without a recorded error the raising mode also returns a column, but it has its own dtype
    // and values in the table because the two modes can differ.
    if (c["error"].is_null()) {
      const Json& raised = c["raised"];
      // Unsigned values beside negative ones come back unchanged unless coerced.
      const std::string dtype = raised["dtype"] == "object" ? "str" : raised["dtype"].get<std::string>();
      expect_exact(to_numeric(in), decode_column(dtype, raised["values"]), c["input"].dump() + " (raise)");
    } else {
      try {
        to_numeric(in);
        ADD_FAILURE() << "no error for " << c["input"].dump();
      } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), c["error"].get<std::string>());
      }
    }
  }
}

TEST(FrameGolden, ToDatetime) {
  for (const Json& c : golden_cases("to_datetime")) {
    // Coercing turns a text that can't be read into NaT, which the table writes as null.
    const Column got = to_datetime(decode_column("str", c["input"]),
                                   {.errors = Errors::coerce, .dayfirst = false, .format = ""});
    expect_same_column(got, decode_column("datetime64[ns]", c["expected"]), c["input"].dump());
  }
}

TEST(FrameGolden, AstypeStrTextForms) {
  for (const Json& c : golden_cases("astype_str")) {
    Json values = c["values"];
    const Column col = decode_column(c["dtype"], values);
    const Column text = astype_str(col);
    // Ends the test before the loop could index past the expected texts.
    ASSERT_EQ(text.size(), c["expected"].size());
    for (std::size_t i = 0; i < text.size(); ++i)
      EXPECT_EQ(text.str(i), c["expected"][i].get<std::string>()) << c["dtype"] << " " << values.dump();
  }
}

TEST(FrameGolden, AstypeObjectKeepsTimestamps) {
  for (const Json& c : golden_cases("astype_object")) {
    const Column got = astype(decode_column(c["dtype"], c["values"]), Type::object);
    // This check also compares the timestamp flag of each cell, so a date that became a plain text
    // in the object column fails even if it reads the same.
    expect_same_column(got, decode_column("object", c["expected"]), "astype object " + c["values"].dump());
    // The text is made from the object column, not from the original, so it shows that the kept
    // timestamps still print as the table expects.
    const Column text = astype_str(got);
    for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(text.str(i), c["text"][i].get<std::string>());
  }
}

TEST(FrameGolden, ToStringAndToHtml) {
  for (const Json& c : golden_cases("display")) {
    const Frame df = decode_frame(c["input"]);
    const std::string what = c["input"].dump();
    EXPECT_EQ(to_string(df), c["to_string"].get<std::string>()) << what;
    // Each variant starts from fresh defaults, so this one only drops the row labels and the next
    // one only sets the precision.
    DisplayOptions plain;
    plain.index = false;
    EXPECT_EQ(to_string(df, plain), c["to_string_noindex"].get<std::string>()) << what;
    DisplayOptions two;
    two.float_precision = 2;
    EXPECT_EQ(to_string(df, two), c["to_string_2f"].get<std::string>()) << what;
    EXPECT_EQ(to_html(df), c["to_html"].get<std::string>()) << what;
    // HtmlOptions holds the display options as a member and adds the table's classes; this variant
    // changes both at once.
    HtmlOptions h;
    h.display.index = false;
    h.classes = "table table-sm";
    EXPECT_EQ(to_html(df, h), c["to_html_noindex"].get<std::string>()) << what;
  }
}

TEST(FrameGolden, CsvText) {
  for (const Json& c : golden_cases("csv")) {
    const Frame df = decode_frame(c["input"]);
    EXPECT_EQ(to_csv(df), c["text"].get<std::string>());
    CsvOptions plain;
    plain.index = false;
    EXPECT_EQ(to_csv(df, plain), c["text_noindex"].get<std::string>());
    // Row labels stay on here, so the header begins with an empty cell: a column d with a missing
    // first value starts as ";d" and then "0;NA".
    CsvOptions semi;
    semi.sep = ';';
    semi.na_rep = "NA";
    EXPECT_EQ(to_csv(df, semi), c["text_semicolon"].get<std::string>());
  }
}

TEST(FrameGolden, SeededSample) {
  for (const Json& c : golden_cases("sample")) {
    // Rows and labels are compared in order, so a seed must draw the same rows in the same
    // sequence as the frame library, not merely as many.
    const Frame got = decode_frame(c["input"]).sample(c["n"], c["seed"]);
    expect_same_frame(got, decode_frame(c["expected"]), "sample seed " + c["seed"].dump());
  }
}

TEST(FrameGolden, MergeConcatDuplicatesMelt) {
  for (const Json& c : golden_cases("merge")) {
    // Anything but "left" runs as an inner merge, so cases with a further method need a branch
    // here.
    const MergeHow how = c["how"] == "left" ? MergeHow::left : MergeHow::inner;
    expect_same_frame(merge(decode_frame(c["left"]), decode_frame(c["right"]), c["on"], how),
                      decode_frame(c["expected"]), "merge " + c["how"].dump());
  }
  for (const Json& c : golden_cases("concat")) {
    std::vector<Frame> parts;
    for (const Json& p : c["inputs"]) parts.push_back(decode_frame(p));
    // The row labels are compared too, which pins down how the labels of the parts carry over into
    // the result.
    expect_same_frame(concat(parts), decode_frame(c["expected"]), "concat");
  }
  for (const Json& c : golden_cases("drop_duplicates")) {
    // A value that is neither text, such as a JSON false, selects Keep::none, which leaves no copy
    // of a repeated row: of 1, 1, 2 only 2 remains.
    const Keep keep = c["keep"] == "first" ? Keep::first : c["keep"] == "last" ? Keep::last : Keep::none;
    expect_same_frame(drop_duplicates(decode_frame(c["input"]), c["subset"], keep),
                      decode_frame(c["expected"]), "drop_duplicates " + c["subset"].dump());
  }
  for (const Json& c : golden_cases("melt")) {
    expect_same_frame(melt(decode_frame(c["input"]), c["id_vars"], c["value_vars"]),
                      decode_frame(c["expected"]), "melt");
  }
}

TEST(FrameGolden, DateFrequenciesRangesPartsAndFloors) {
  for (const Json& c : golden_cases("infer_freq")) {
    const auto got = infer_freq(decode_column("datetime64[ns]", c["values"]));
    // The message after the check is evaluated only on failure, when got holds a value and may be
    // dereferenced. In the other branch value_or turns a missing result into a readable mismatch
    // instead of an exception.
    if (c["expected"].is_null())
      EXPECT_FALSE(got.has_value()) << *got;
    else
      EXPECT_EQ(got.value_or("(none)"), c["expected"].get<std::string>());
  }
  for (const Json& c : golden_cases("date_range")) {
    expect_same_column(date_range(c["start"], c["periods"], c["freq"].get<std::string>()),
                       decode_column("datetime64[ns]", c["expected"]), "date_range " + c["freq"].dump());
  }
  // The names here and in the next table are keys into each case, so every date_parts case needs
  // an entry for each of them.
  const std::pair<const char*, DatePart> parts[] = {
      {"year", DatePart::year},     {"quarter", DatePart::quarter}, {"month", DatePart::month},
      {"day", DatePart::day},       {"hour", DatePart::hour},       {"minute", DatePart::minute},
      {"second", DatePart::second}, {"weekday", DatePart::weekday}, {"dayofyear", DatePart::dayofyear}};
  const std::pair<const char*, DateGrain> grains[] = {
      {"day", DateGrain::day},         {"week", DateGrain::week}, {"month", DateGrain::month},
      {"quarter", DateGrain::quarter}, {"year", DateGrain::year}, {"hour", DateGrain::hour}};
  for (const Json& c : golden_cases("date_parts")) {
    const Column col = decode_column("datetime64[ns]", c["values"]);
    for (const auto& [name, part] : parts)
      expect_near_values(doubles(date_part(col, part)), c["parts"][name], name);
    for (const auto& [name, grain] : grains)
      expect_same_column(date_floor(col, grain), decode_column("datetime64[ns]", c["floors"][name]), name);
    // The keys are the format strings themselves, so a format added to the table is tested without
    // a change here.
    for (auto it = c["strftime"].begin(); it != c["strftime"].end(); ++it)
      expect_same_column(strftime(col, it.key()), decode_column("str", it.value()), it.key());
  }
}

TEST(FrameGolden, TextColumnOperations) {
  for (const Json& c : golden_cases("str_ops")) {
    const Column col = decode_column("str", c["values"]);
    expect_same_column(str_lower(col), decode_column("str", c["lower"]), "lower");
    expect_same_column(str_upper(col), decode_column("str", c["upper"]), "upper");
    expect_same_column(str_strip(col), decode_column("str", c["strip"]), "strip");
    expect_near_values(doubles(str_len(col)), c["length"], "len");
    // The end is exclusive and a negative start counts from the end: "abcd" gives "bc" here and
    // "cd" on the next line.
    expect_same_column(str_slice(col, 1, 3), decode_column("str", c["slice"]), "slice");
    expect_same_column(str_slice(col, -2, std::nullopt), decode_column("str", c["slice_neg"]), "slice -2");
    expect_same_column(str_replace(col, "a", "X"), decode_column("str", c["replace"]), "replace");
    // As a pattern the dot matches any character, so "abc" counts; with the third argument false
    // only the literal "a.c" does. A bool column decodes no null, so the expected list needs true
    // or false even for a missing text.
    expect_same_column(str_contains(col, "a.c"), decode_column("bool", c["contains_regex"]),
                       "contains regex");
    expect_same_column(str_contains(col, "a.c", false), decode_column("bool", c["contains_literal"]),
                       "contains text");
    // The fourth argument turns case sensitivity off, so "BANK" contains "ank".
    expect_same_column(str_contains(col, "ank", true, false), decode_column("bool", c["contains_nocase"]),
                       "contains case");
    expect_same_column(str_startswith(col, "a"), decode_column("bool", c["startswith"]), "startswith");
    expect_same_column(str_endswith(col, "c"), decode_column("bool", c["endswith"]), "endswith");
  }
}

}  // namespace
