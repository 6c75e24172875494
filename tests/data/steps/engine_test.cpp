// The step engine: label normalisation and the formula rewrite, the runner's copies and
// failures, and the calc, filter, sort, drop and language branches (tables of cases).
#include "data/steps/engine.h"

#include "platform/pybridge/bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace vx::steps {
namespace {

using frame::Column;
using frame::Frame;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds a frame from label and cell-list pairs, leaving the column type to from_json. A braced
// list of plain values becomes a JSON array; get_ref throws for anything else. The span views the
// caller's cells, which outlive the call.
Frame make(const std::vector<std::pair<std::string, Json>>& cols) {
  std::vector<std::pair<std::string, Column>> out;
  for (const auto& [name, values] : cols)
    out.emplace_back(name, Column::from_json(std::span<const Json>(values.get_ref<const Json::array_t&>())));
  return Frame::from_columns(std::move(out));
}

// The cells of one column as JSON (missing as null).
Json cells(const Frame& df, const std::string& col) {
  Json out = Json::array();
  const Column& c = df.column(col);
  for (std::size_t i = 0; i < c.size(); ++i) out.push_back(c.json_at(i));
  return out;
}

// Turns the outcome into text so that a case table can compare messages. When nothing is thrown,
// the returned marker matches none of the expected messages, so a step that wrongly succeeds shows
// up as a readable mismatch.
std::string failure(const Frame& df, const Json& steps) {
  try {
    process_steps(df, steps);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(StepLabels, NormalisationAndFormulaRewrite) {
  // Space, hyphen and dot become underscores and letters are lowered, while a tab stays. Nothing
  // is trimmed, so a leading space turns into a leading underscore. The capital dotted İ lowers to
  // two code points, i and a combining dot, spelt here as bytes because the dot is hard to see in
  // an editor.
  const std::pair<const char*, const char*> labels[] = {
      {" Tutar", "_tutar"}, {"Ad Soyad", "ad_soyad"}, {"ad-soyad", "ad_soyad"}, {"Net.Sales", "net_sales"},
      {"Kar Marjı", "kar_marjı"}, {"İl", "i\xCC\x87l"}, {"a\tb", "a\tb"}, {"Şehir", "şehir"}, {"2023", "2023"},
  };
  for (const auto& [in, out] : labels) EXPECT_EQ(normalize_label(in), out) << in;

  struct Case {
    std::vector<std::string> labels;
    const char* formula;
    const char* expected;
  };
  // Labels are replaced as whole words and without regard to case, inside quotes too: "E" changes
  // in 'E' but not in Ev. "Net Sales" wins over "Sales" whichever is listed first. A label that
  // equals its normalised form is skipped, so SALES stays as typed for the label "sales". The
  // backslash in Gelir\Gider is plain text, not a pattern or an escape, and IŞIK finds Işık
  // although plain lowering gives another i.
  const Case cases[] = {
      {{"Net Sales", "Sales"}, "Net Sales - Sales", "net_sales - sales"},
      {{"Sales", "Net Sales"}, "NET SALES / sales", "net_sales / sales"},
      {{"E"}, "E + 'E' + Ev", "e + 'e' + ev"},
      {{"sales"}, "SALES * 2", "SALES * 2"},
      {{"Gelir\\Gider"}, "Gelir\\Gider * 2", "gelir\\gider * 2"},
      {{"Işık"}, "IŞIK + ışık", "işık + işık"},
      {{"Tutar"}, "df['Tutar'] * 2", "df['tutar'] * 2"},
      {{}, "a + b", "a + b"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> map;
    for (const std::string& l : c.labels) map.emplace_back(l, normalize_label(l));
    EXPECT_EQ(rewrite_formula(c.formula, map), c.expected) << c.formula;
  }
}

TEST(StepLabels, RealColumnNameForgivesCaseOnly) {
  // Two labels differ in case alone, to show the order of the search: an exact match wins, so
  // "SALES" finds the second column, and otherwise the first match without case is taken, so
  // "sales" finds "Sales".
  const Frame df = make({{"Sales", {1}}, {"SALES", {2}}, {"Net_Sales", {3}}, {"İl", {4}}});
  EXPECT_EQ(get_real_column_name(df, "sales"), "Sales");
  EXPECT_EQ(get_real_column_name(df, "SALES"), "SALES");
  EXPECT_EQ(get_real_column_name(df, "net_sales"), "Net_Sales");
  // A name that matches nothing comes back unchanged. The space is not turned into an underscore
  // here, and "il" below misses "İl" because that lowers to i with a combining dot.
  EXPECT_EQ(get_real_column_name(df, "Net Sales"), "Net Sales");
  EXPECT_EQ(get_real_column_name(df, "il"), "il");
  // A null name becomes the text "None", which then shows up in messages such as that of a sort
  // step without a column.
  EXPECT_EQ(get_real_column_name(df, nullptr), "None");
}

TEST(StepRunner, CopiesNormalisesAndFailsUnworded) {
  const Frame df = make({{"Ad Soyad", {"a", "b"}}, {"ad-soyad", {"c", "d"}}, {" Tutar", {1, 2}}});
  const Frame same = process_steps(df, Json::array());
  // Labels are normalised even when there are no steps. Two labels may collapse into the same
  // name; both columns stay, without a suffix.
  EXPECT_EQ(same.columns(), (std::vector<std::string>{"ad_soyad", "ad_soyad", "_tutar"}));
  EXPECT_EQ(df.columns()[0], "Ad Soyad");

  // Both steps still use the label " Tutar" after the column has become "_tutar". The calculation
  // gives 2 and 4, and the descending sort turns them into 4 and 2.
  const Json steps = Json::parse(R"([{"type": "calc", "params": {"col_name": "Kar Marjı", "formula": " Tutar * 2"}},
                                     {"type": "sort", "params": {"col": " Tutar", "asc": false}}])");
  // A copy to prove that running the steps leaves the caller's JSON untouched.
  const Json before = steps;
  const Frame out = process_steps(df, steps);
  EXPECT_EQ(steps, before);
  EXPECT_EQ(cells(out, "kar_marjı"), Json::parse("[4, 2]"));

  // A step without a type fails before any branch is chosen, so its message carries no step name
  // and no Turkish prefix.
  EXPECT_EQ(failure(df, Json::parse(R"([{"params": {"col": "x"}}])")), "'type'");
  EXPECT_EQ(failure(df, Json::parse(R"([{"desc": "no type"}])")), "'type'");
  // Null params fail outside the wrapped part as well, while a list in their place gets as far as
  // the drop branch and is worded by it.
  EXPECT_THAT(failure(df, Json::parse(R"([{"type": "drop", "params": null}])")), ::testing::Not(StartsWith("İşlem")));
  EXPECT_THAT(failure(df, Json::parse(R"([{"type": "drop", "params": [1]}])")), StartsWith("İşlem hatası (drop): "));
  EXPECT_THAT(failure(df, Json::parse(R"({"type": "drop"})")), HasSubstr("not iterable"));
  // Unknown types are passed over without an error, and type names are case-sensitive: "Calc"
  // leaves the same frame as an empty list of steps.
  for (const char* type : {"Calc", "", "pivot"})
    EXPECT_TRUE(process_steps(df, Json::array({{{"type", type}, {"params", Json::object()}}})).equals(same)) << type;
}

TEST(StepCalc, FormulasRunOnTheLanguage) {
  const Frame df = make({{"a", {1, 2, 3}}, {"Net Sales", {10, 0, -5}}, {"c", {"x", "y", "z"}}});
  // The full column list is compared because the position of the new column matters as much as its
  // values.
  struct Case {
    Json params;
    std::vector<std::string> columns;
    Json values;  // of the calculated column
  };
  // In the division row 1/10 is 0.1, 2/0 is missing and 3/-5 is -0.6. The anchor in insert_after
  // is found without regard to case, but insert_position is exact: "BEFORE" counts as after. An
  // unknown anchor puts the column last, and a result named like an existing column replaces it in
  // place, so a becomes 2, 3, 4.
  const Case cases[] = {
      {{{"col_name", "x"}, {"formula", "df['Net Sales'] + df[\"a']"}}, {"a", "net_sales", "c", "x"}, Json::parse("[11, 2, -2]")},
      {{{"col_name", "x"}, {"formula", "Net Sales + a"}}, {"a", "net_sales", "c", "x"}, Json::parse("[11, 2, -2]")},
      {{{"col_name", "x"}, {"formula", "a / net_sales"}}, {"a", "net_sales", "c", "x"}, Json::parse("[0.1, null, -0.6]")},
      {{{"col_name", "x"}, {"formula", "a * 2"}, {"insert_after", "NET_SALES"}}, {"a", "net_sales", "x", "c"}, Json::parse("[2, 4, 6]")},
      {{{"col_name", "x"}, {"formula", "a * 2"}, {"insert_after", "net_sales"}, {"insert_position", "before"}},
       {"a", "x", "net_sales", "c"}, Json::parse("[2, 4, 6]")},
      {{{"col_name", "x"}, {"formula", "a"}, {"insert_after", "net_sales"}, {"insert_position", "BEFORE"}},
       {"a", "net_sales", "x", "c"}, Json::parse("[1, 2, 3]")},
      {{{"col_name", "x"}, {"formula", "a"}, {"insert_after", "nowhere"}}, {"a", "net_sales", "c", "x"}, Json::parse("[1, 2, 3]")},
      {{{"col_name", "a"}, {"formula", "a + 1"}}, {"a", "net_sales", "c"}, Json::parse("[2, 3, 4]")},
      {{{"col_name", "t"}, {"formula", "c"}}, {"a", "net_sales", "c", "t"}, Json::parse(R"(["x", "y", "z"])")},
  };
  for (const Case& c : cases) {
    const Frame out = process_steps(df, Json::array({{{"type", "calc"}, {"params", c.params}}}));
    EXPECT_EQ(out.columns(), c.columns) << c.params.dump();
    const std::string name = c.params["col_name"];
    EXPECT_EQ(cells(out, name), c.values) << c.params.dump();
  }
  // 1/0 and -1/0 become missing.
  const Frame inf = process_steps(df, Json::parse(R"([{"type": "calc", "params": {"col_name": "r", "formula": "net_sales / 0"}}])"));
  // The rows are 10/0, 0/0 and -5/0; the undefined 0/0 is missing just like the two infinities.
  EXPECT_EQ(inf.column("r").null_count(), 3u);

  // The first case anchors the new column on itself, which fails, unlike an unknown anchor. Where
  // the expected text ends after the prefix, the wording of the reason is left open.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"col_name": "x", "formula": "a", "insert_after": "x"})", "İşlem hatası (calc): "},
      {R"({"col_name": "x"})", "İşlem hatası (calc): expected string"},
      {R"({"col_name": "x", "formula": "nope + 1"})", "İşlem hatası (calc): Unknown column: nope"},
      {R"({"col_name": "x", "formula": "a +"})", "İşlem hatası (calc): "},
  };
  for (const auto& [params, message] : failures)
    EXPECT_THAT(failure(df, Json::array({{{"type", "calc"}, {"params", Json::parse(params)}}})), StartsWith(message)) << params;
}

TEST(StepFilter, OperatorsOnTypedValues) {
  // The n column numbers the rows so that a result can be read as a list of survivors. The last
  // row is 42, which gives the equality cases a value that differs from its position. Row 4 is
  // missing, row 5 is empty text and row 8 is the literal word None, three things a filter must
  // tell apart.
  const Frame df = make({{"city", {"Ankara", "abc", "a.cx", nullptr, "", "it's", "-3", "None", "b"}},
                         {"n", {1, 2, 3, 4, 5, 6, 7, 8, 42}}});
  struct Case {
    const char* col;
    Json op;
    Json val;
    std::vector<std::int64_t> kept;  // values of n
  };
  // Leaving the key out is not the same as sending a value, so the loop below omits "val" for this
  // marker. The filter then compares with the text "None", which keeps row 8 and not the missing
  // row 4.
  const Json absent = Json::object();  // marks a missing val
  // Operators outside the known set, such as "==", "EQ", "between" or null, keep every row. On a
  // number column "7" is read as a number, "41.5" is not cut to 41, and ".5e" is no number, so
  // every row differs from it. "contains" takes a pattern, so "a.c" finds abc and a.cx, while
  // "starts_with" is literal and finds a.cx alone. "in" trims its pieces and drops empty ones;
  // with none left it filters nothing, and on a number column its text pieces match no row.
  const Case cases[] = {
      {"n", "gte", 7, {7, 8, 42}},
      {"N", ">=", "7", {7, 8, 42}},
      {"n", "==", 1, {1, 2, 3, 4, 5, 6, 7, 8, 42}},
      {"n", "EQ", 1, {1, 2, 3, 4, 5, 6, 7, 8, 42}},
      {"n", "lte", 2, {1, 2}},
      {"n", "le", 1, {1}},
      {"n", "lteq", "2", {1, 2}},
      {"n", "lt", 2, {1}},
      {"n", "equals", 42, {42}},
      {"n", "=", "42", {42}},
      {"n", "=", "41.5", {}},
      {"n", "!=", ".5e", {1, 2, 3, 4, 5, 6, 7, 8, 42}},
      {"n", "=", "-3", {}},
      {"city", "=", "-3", {7}},
      {"city", "=", "it's", {6}},
      {"city", "!=", "abc", {1, 3, 4, 5, 6, 7, 8, 42}},
      {"city", "=", absent, {8}},
      {"city", "contains", "ank", {}},
      {"city", "contains", "Ank", {1}},
      {"city", "contains", "a.c", {2, 3}},
      {"city", "starts_with", "a.c", {3}},
      {"city", "endswith", "c", {2}},
      {"city", "is_null", absent, {4}},
      {"city", "isnotnull", absent, {1, 2, 3, 5, 6, 7, 8, 42}},
      {"city", "in", " abc, ,b ", {2, 42}},
      {"city", "in", ", ,", {1, 2, 3, 4, 5, 6, 7, 8, 42}},
      {"city", "not_in", "abc,b", {1, 3, 4, 5, 6, 7, 8}},
      {"city", "in", absent, {8}},
      {"n", "in", "1,2", {}},
      {"city", "=", "5,6", {}},
      {"city", "between", 1, {1, 2, 3, 4, 5, 6, 7, 8, 42}},
      {"city", nullptr, 1, {1, 2, 3, 4, 5, 6, 7, 8, 42}},
  };
  // The surviving n values are compared in order, so a filter that reordered rows would fail as
  // well.
  for (const Case& c : cases) {
    Json params{{"col", c.col}, {"op", c.op}};
    if (c.val != absent) params["val"] = c.val;
    const Frame out = process_steps(df, Json::array({{{"type", "filter"}, {"params", params}}}));
    std::vector<std::int64_t> kept;
    for (const Json& v : cells(out, "n")) kept.push_back(v.get<std::int64_t>());
    EXPECT_EQ(kept, c.kept) << params.dump();
  }
  // A missing date-time is kept only by "!=", whatever the date compared with.
  const Frame dates = Frame::from_columns(
      {{"d", Column::datetime({1704067200000000000, frame::kNaT, 1717200000000000000})}, {"n", Column::int64({1, 2, 3})}});
  // The two dates present are midnight UTC on 2024-01-01 and 2024-06-01, in nanoseconds since
  // 1970. The second equals the limit of the "lte" case, which shows that the bound is included.
  const Case date_cases[] = {
      {"d", "<", "2024-03-01", {1}},
      {"d", "lte", "2024-06-01", {1, 3}},
      {"d", ">", "2024-03-01", {3}},
      {"d", "=", "2024-01-01", {1}},
      {"d", "!=", "2024-01-01", {2, 3}},
  };
  for (const Case& c : date_cases) {
    const Json params{{"col", c.col}, {"op", c.op}, {"val", c.val}};
    const Frame out = process_steps(dates, Json::array({{{"type", "filter"}, {"params", params}}}));
    std::vector<std::int64_t> kept;
    for (const Json& v : cells(out, "n")) kept.push_back(v.get<std::int64_t>());
    EXPECT_EQ(kept, c.kept) << params.dump();
  }
  // A broken pattern, a missing column, an operator that is a list and an ordering of text against
  // a number must all surface as a failure of the filter step.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"col": "city", "op": "contains", "val": "("})", "İşlem hatası (filter): "},
      {R"({"col": "city", "op": "contains", "val": "(a|aa)+$"})", "İşlem hatası (filter): "},
      {R"({"col": "nope", "op": "=", "val": 1})", "İşlem hatası (filter): 'nope'"},
      {R"({"col": "city", "op": ["="], "val": 1})", "İşlem hatası (filter): unhashable"},
      {R"({"col": "city", "op": ">", "val": 1})", "İşlem hatası (filter): "},
  };
  // A long run of a's that ends in "!" can be split by (a|aa)+ in a huge number of ways, none of
  // which reaches the end. The match has to stop with an error and not run on.
  Frame runaway = make({{"city", {std::string(4000, 'a') + "!"}}});
  for (const auto& [params, message] : failures) {
    // Just the runaway pattern needs the long text; the other failures are provoked on the
    // ordinary frame.
    const Frame& target = std::string_view(params).find("(a|aa)") != std::string_view::npos ? runaway : df;
    EXPECT_THAT(failure(target, Json::array({{{"type", "filter"}, {"params", Json::parse(params)}}})), StartsWith(message)) << params;
  }
}

TEST(StepSortDropDsl, Branches) {
  // The missing amount belongs to the row named n, so its place in the sorted names shows where
  // missing values go: last, in both directions.
  const Frame df = make({{"Amount", {3.0, nullptr, 1.0, 2.0}}, {"name", {"c", "n", "a", "b"}}});
  auto run = [&](const char* steps) { return process_steps(df, Json::parse(steps)); };
  EXPECT_EQ(cells(run(R"([{"type": "sort", "params": {"col": "AMOUNT"}}])"), "name"), Json::parse(R"(["a","b","c","n"])"));
  EXPECT_EQ(cells(run(R"([{"type": "sort", "params": {"col": "amount", "asc": false}}])"), "name"), Json::parse(R"(["c","b","a","n"])"));
  EXPECT_THAT(failure(df, Json::parse(R"([{"type": "sort", "params": {}}])")), StartsWith("İşlem hatası (sort): 'None'"));
  // "asc" must be a real boolean; a text is refused, not taken as true.
  EXPECT_THAT(failure(df, Json::parse(R"([{"type": "sort", "params": {"col": "name", "asc": "yes"}}])")),
              StartsWith("İşlem hatası (sort): For argument \"ascending\""));
  EXPECT_EQ(run(R"([{"type": "drop", "params": {"col": "NAME"}}])").columns(), (std::vector<std::string>{"amount"}));
  // Dropping a column that is not there, or giving no params at all, changes nothing and is no
  // failure.
  EXPECT_EQ(run(R"([{"type": "drop", "params": {"col": "other"}}])").columns(), (std::vector<std::string>{"amount", "name"}));
  EXPECT_EQ(run(R"([{"type": "drop"}])").columns(), (std::vector<std::string>{"amount", "name"}));

  // An empty "code" falls back to "script", and otherwise "code" wins. Amounts above 1 are 3 and
  // 2, giving two rows; above 2 there is one. The missing amount passes neither filter.
  EXPECT_EQ(run(R"([{"type": "dsl", "params": {"code": "", "script": "filter amount > 1"}}])").num_rows(), 2u);
  EXPECT_EQ(run(R"([{"type": "dsl", "params": {"code": "filter amount > 2", "script": "filter amount > 1"}}])").num_rows(), 1u);
  // A script of blanks counts as empty, so falling back to it does not help.
  EXPECT_EQ(failure(df, Json::parse(R"([{"type": "dsl", "params": {"code": "", "script": " "}}])")),
            "İşlem hatası (dsl): DSL script cannot be empty");
  EXPECT_THAT(failure(df, Json::parse(R"([{"type": "dsl", "params": {"code": "filter ((("}}])")),
              StartsWith("İşlem hatası (dsl): DSL parse error: "));
}

// Through the real python3 child.
TEST(StepPython, RunsInTheChild) {
  const Frame df = make({{"Tutar", {1, 2}}, {"ad", {"x", nullptr}}});
  const Frame added = process_steps(df, Json::parse(R"([{"type": "python", "params": {"code": "df['iki'] = df['tutar'] * 2"}}])"));
  EXPECT_EQ(added.columns(), (std::vector<std::string>{"tutar", "ad", "iki"}));
  EXPECT_EQ(cells(added, "iki"), Json::parse("[2, 4]"));
  EXPECT_TRUE(cells(added, "ad")[1].is_null());

  // The code leaves df as a single column, not a frame. Such a result is ignored and the step
  // hands on the frame it was given.
  const Frame kept = process_steps(df, Json::parse(R"([{"type": "python", "params": {"code": "df = df['tutar']"}}])"));
  EXPECT_EQ(kept.columns(), (std::vector<std::string>{"tutar", "ad"}));

  const std::string syntax = failure(df, Json::parse(R"([{"type": "python", "params": {"code": "df['a'] = ("}}])"));
  EXPECT_THAT(syntax, StartsWith("İşlem hatası (python): "));
  // The position is Python's own, for code compiled from a string.
  EXPECT_THAT(syntax, HasSubstr("(<string>, line 1)"));
  EXPECT_THAT(failure(df, Json::parse(R"([{"type": "python", "params": {}}])")), StartsWith("İşlem hatası (python): exec()"));

  // An exit asked for by the user's code is not worded as a step failure; it arrives as its own
  // exception type, so a caller can tell it apart.
  EXPECT_THROW(process_steps(df, Json::parse(R"j([{"type": "python", "params": {"code": "raise SystemExit(1)"}}])j")),
               pybridge::InterpreterExit);
  // The exit above must not spoil later steps: the next run works again.
  EXPECT_EQ(process_steps(df, Json::parse(R"([{"type": "python", "params": {"code": "pass"}}])")).num_rows(), 2u);

  ::setenv("VEXORANT_PYTHON", "/nonexistent/bin/python3", 1);
  // The message is captured first and checked after the variable is cleared, so a failed
  // expectation cannot leave the wrong interpreter set for other tests. That the step fails at
  // all, after earlier ones succeeded in the same process, shows that the variable is looked up
  // again.
  const std::string missing = failure(df, Json::parse(R"([{"type": "python", "params": {"code": "pass"}}])"));
  ::unsetenv("VEXORANT_PYTHON");
  EXPECT_THAT(missing, StartsWith("İşlem hatası (python): python3 could not be started (/nonexistent/bin/python3)"));
}

}  // namespace
}  // namespace vx::steps
