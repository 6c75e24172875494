// Columns read back from chart code text: the axis columns, the interaction key column and the
// frame aliases, over the edge lists of their rules, and texts built to make matching run away.
#include "charts/code/code_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::charts::code {
namespace {

// Pins how column names are recovered from chart code that is only read as text, never run. The
// tables pair a snippet with the name expected from it, and an empty string means no column was
// found. The axis and customdata readers are tested on whole snippets, while the alias collector
// and the expression reader are also tested alone, since they decide which frame names count and
// which part of an expression wins. Prefixing a snippet with this marker line switches on extra
// rules for variables such as runtime_x, so the same code can give another answer with and without
// it.
const std::string kMarked = "# METRIC_COMPILER\n";
// The name to be read is the quoted fallback after else, here Region; x_column is a variable and
// gives no name.
const std::string kRuntimeX = "runtime_x = x_column if (x_column and x_column in data.columns) else 'Region'";

// One row of the axis table. The name is printed when the row fails, and an empty expected value
// means that nothing was found.
struct AxisCase {
  const char* name;
  std::string code;
  std::string axis;
  std::string expected;
};

// The rows fix precedence as well as results. In marked code runtime_x beats series_dim, so Region
// wins over Country, but the axis spelled "X" passes over the marker rules and reads x='Other'.
// Only the first match of an argument is tried: y=total resolves to nothing, and the later
// y='Sales' is not used instead.
TEST(ExtractAxisFromCode, EdgeList) {
  const AxisCase cases[] = {
      {"empty code", "", "x", ""},
      {"empty code, bad axis", "", "z", ""},
      {"axis z", "fig = chart(data, x='Region')", "z", ""},
      {"empty axis", "fig = chart(data, x='Region')", "", ""},
      {"axis Y with blanks", "fig = chart(data, x='Region', y='Sales')", " Y ", "Sales"},
      {"marked runtime_x wins", kMarked + kRuntimeX + "\nseries_dim = 'Country'", "x", "Region"},
      {"marked series_dim without runtime_x", kMarked + "series_dim = 'Country'", "x", "Country"},
      {"marked time_dim", kMarked + "time_dim = 'order_date'", "x", "order_date"},
      {"marked metric_col untrimmed", kMarked + "metric_col = ' Sales '", "y", " Sales "},
      {"marked, axis X skips the marker rules", kMarked + kRuntimeX + "\nfig = chart(data, x='Other')", "X", "Other"},
      {"marked without marker lines", kMarked + "fig = chart(data, x='Region')", "x", "Region"},
      {"quoted literal x", "fig = chart(data, x='Region', y='Sales')", "x", "Region"},
      {"quoted literal y", "fig = chart(data, x='Region', y='Sales')", "y", "Sales"},
      {"through the assignment table", "x_col = data['Region']\nfig = chart(agg, x=x_col)", "x", "Region"},
      {"attribute of an alias", "df = data.copy()\nfig = chart(df, x=df.Region)", "x", "Region"},
      {"a method counts as attribute", "df = data.copy()\nfig = chart(df, x=df.index)", "x", "index"},
      {"names for x", "pie = chart(data, names='Region', values='Sales')", "x", "Region"},
      {"no y argument", "pie = chart(data, names='Region', values='Sales')", "y", ""},
      {"only the first y match counts", "a = f(y=total)\nb = f(y='Sales')", "y", ""},
      {"one-column groupby through the table", "col = data.region\nagg = data.groupby('col')", "x", "region"},
      {"groupby of a bare name resolves nothing", "agg = data.groupby(['region']).sum()", "x", ""},
      {"double-quoted subscript", "fig = chart(data, x=data[\"Bölge\"])", "x", "Bölge"},
      {"alias subscript beats a plain identifier", "fig = chart(data, x=other['a'] + data['b'])", "x", "b"},
      {"keyword argument line counts as assignment", "fig = chart(\n    data,\n    x='Region',\n)", "x", "Region"},
  };
  // EXPECT_EQ does not stop the test, so one run reports all failing rows by name.
  for (const AxisCase& c : cases) EXPECT_EQ(_extract_axis_from_code(c.code, c.axis), c.expected) << c.name;
  // Without an axis argument the reader behaves as for "x".
  EXPECT_EQ(_extract_axis_from_code("fig = chart(data, x='Region')"), "Region");
}

TEST(ExtractCustomdataColumnFromCode, EdgeList) {
  // A nested fallback with two else words. The quoted name after the inner one, order_date, is the
  // expected answer.
  const std::string rx2 = "runtime_x = x_column if x_column else (cols[0] if cols else 'order_date')";
  // An indirect key is followed through its assignments. The last one that resolves wins: 'a' then
  // 'b' gives b, but 'a' then compute() still gives a. The unmarked runtime_x row shows the same
  // path: agg[runtime_x] leads to the assignment, whose data.columns reads as an attribute of the
  // frame, hence "columns". Without that assignment the same argument gives an empty result.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {kMarked + "runtime_x = x_column if (x_column and x_column in data.columns) else 'month'", "month"},
      {kMarked + rx2, "order_date"},
      {kMarked + "runtime_x = x_column if x_column\nelse 'month'", ""},
      {kMarked + "time_dim = 'order_date'\nseries_dim = 'region'", "order_date"},
      {kMarked + "runtime_x = a if b else ' month '", " month "},
      {"runtime_x = x_column if (x_column and x_column in data.columns) else 'month'\n"
       "fig.add_trace(go.Bar(customdata=agg[runtime_x].astype(str)))",
       "columns"},
      {kMarked + "fig.update_traces(customdata=data['city'])", "city"},
      {"fig.add_trace(go.Bar(customdata=data['region']))", "region"},
      {"fig.add_trace(go.Bar(customdata=data[\"region\"]))", "region"},
      {"key = 'region'\nfig.update_traces(customdata=data[key])", "region"},
      {"key = 'a'\nkey = 'b'\nfig.update_traces(customdata=data[key])", "b"},
      {"key = 'a'\nkey = compute()\nfig.update_traces(customdata=data[key])", "a"},
      {"fig.update_traces(customdata=data[key])", ""},
      {"labels = data['city']\nfig.update_traces(customdata=labels)", "city"},
      {"labels = data.city\nfig.update_traces(customdata=labels)", "city"},
      {"frame2 = data.copy()\nfig.update_traces(customdata=frame2['city'])", "city"},
      {"fig.update_traces(customdata=data.copy())", "copy"},
      {"fig.update_traces(customdata='city', x=1)", "city"},
      {"fig.update_traces(customdata=agg[runtime_x].astype(str))", ""},
      {"fig.update_traces(customdata=data.loc[data['a'] > 0, 'b'])", "a"},
      {"fig.add_trace(go.Bar(customdata=compute()))\nfig.add_trace(go.Bar(customdata=data['city']))", ""},
      {"hover_customdata = data['city']", ""},
      {"fig.update_traces(customdata = data['city'])", "city"},
      {"fig.update_traces(customdata=\ndata['city'])", "city"},
  };
  // The snippet itself serves as the failure label, since these rows have no name.
  for (const auto& [code, expected] : cases) EXPECT_EQ(_extract_customdata_column_from_code(code), expected) << code;
}

// An alias is a name whose assigned text mentions a known frame as a whole word. The match is
// textual: 'data overview' inside a string makes title an alias, while my_data, data_frame and
// ödata on the right do not count. The name data is in the result even when the code never assigns
// it.
TEST(CollectDfAliases, EdgeList) {
  using S = std::set<std::string>;
  // The chain is written backwards, so each name depends on a line further down. Five links are
  // followed, from b up to f; with g = f put in front, g would be the sixth and is expected to be
  // left out.
  const std::string five = "f = e\ne = d\nd = c\nc = b\nb = data";
  const std::pair<std::string, S> cases[] = {
      {"fig = go.Figure()", {"data"}},
      {"title = 'data overview'", {"data", "title"}},
      {"my = my_data\nz = data_frame", {"data"}},
      {"fig = px.bar(\ndata_frame=data,\nx='a')", {"data", "data_frame"}},
      {"x == data", {"data", "x"}},
      {"x += data\na, b = data, 1", {"data"}},
      {"agg =\ndata.groupby('region')", {"data", "agg"}},
      {five, {"data", "b", "c", "d", "e", "f"}},
      {"g = f\n" + five, {"data", "b", "c", "d", "e", "f"}},
      {"sales = data_raw.copy()", {"data"}},
      {"data = data.copy()", {"data"}},
      {"\n\n   \n  k = data", {"data", "k"}},
      {"k = ödata", {"data"}},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(_collect_df_aliases(code), expected) << code;
}

// The alias set is passed in directly, so these rows test the order of the expression rules
// without the collector. Blanks around a subscript key are trimmed here (" b " gives b), whereas
// the marker rules keep them.
TEST(ExtractColFromExpr, Rules) {
  const std::set<std::string> aliases{"data", "df"};
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"  data['a']  ", "a"},
      {"data[ \" b \" ]", "b"},
      {"df.Region", "Region"},
      {"x.attr + data['k']", "k"},              // an alias subscript before any identifier's attribute
      {"other['s'] + other.t", "s"},            // any identifier: subscript before attribute
      {"'Sales\"", "Sales"},                    // the two quotes need not agree
      {"'a' + 'b'", ""},                        // quotes inside: not one quoted literal
      {"42", ""},
  };
  for (const auto& [expr, expected] : cases) EXPECT_EQ(_extract_col_from_expr(expr, aliases), expected) << expr;
}

// Model text built to make the scans and patterns run away: every reader returns (a scan that
// runs away ends the test at its time limit; the throughput is measured in bench/).
TEST(ChartCodeColumnReading, PathologicalTextsReturnPromptly) {
  // 204800 bytes, large enough that work growing with the square of the length would show up as a
  // stalled test.
  const std::size_t n = 200 * 1024;
  // Appends whole units until the size is reached, so the text can run slightly over: the 6-byte
  // unit data[' ends at 204804 bytes.
  auto repeat = [&](const std::string& unit) {
    std::string s;
    while (s.size() < n) s += unit;
    return s;
  };
  // Most of these texts come close to matching many times over, which is what makes a scan retry
  // from one position after another. The invalid UTF-8 row repeats a lead byte that never gets its
  // continuation byte.
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"blank lines", std::string(n, '\n')},
      {"blank lines then marker", kMarked + std::string(n, ' ') + "\n"},
      {"alias chain", [&] {
         std::string s = "a0 = data\n";
         // The loop is bounded by the text's size, not by i. It yields a1 = a0['c'], a2 = a1['c']
         // and so on, so a late name reaches data only through the whole chain before it.
         for (int i = 1; s.size() < n; ++i) s += "a" + std::to_string(i) + " = a" + std::to_string(i - 1) + "['c']\n";
         return s;
       }()},
      {"runtime_x without else", kMarked + repeat("runtime_x = ")},
      {"x= without end", repeat("x=x=")},
      {"open subscripts", repeat("data['")},
      {"customdata chains", repeat("customdata=data[data[")},
      {"attribute chain", "v = " + repeat("data.a.")},
      {"space before equals", repeat("k                 \n")},
      {"invalid UTF-8", std::string(n, '\xc3')},
      {"one long identifier subscripted", "fig.update_traces(customdata=" + std::string(n, 'a') + "['x' .y ]\nz = 1"},
      {"one long identifier assigned", "v = " + std::string(n, 'a') + "[\"x\" .y ]'"},
      {"long key without a closing quote", "x = data['" + std::string(n, 'k') + "\n]"},
  };
  // The results are discarded on purpose: returning at all is what is being tested.
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    (void)_extract_axis_from_code(text, "x");
    (void)_extract_axis_from_code(text, "y");
    (void)_extract_customdata_column_from_code(text);
  }
}

}  // namespace
}  // namespace vx::charts::code
