// The chart assistant's rules: match forms and the family and grain tables, filter values from
// the request, column scoring, the rule-based chart over small frames, the merges with the locked
// plan and the current chart, style-only edits, scatter label hints and the summary.
#include "ai/interpret/chart_rules.h"

#include "charts/spec/metric_spec.h"
#include "platform/frame/frame.h"

#include <gtest/gtest.h>

namespace vx::ai::interpret {
namespace {

using frame::Column;
using frame::Frame;

Json J(const char* text) { return json::loads(text); }

// Gives "" for a missing key as well as for a value that is not a string, so a table row can write
// "" for "not set". A check through this helper cannot tell those cases apart.
std::string str(const Json& v, const char* key) { return v.contains(key) && v[key].is_string() ? v[key].get<std::string>() : ""; }

TEST(MatchText, NormalizeAndTokenize) {
  const std::pair<Json, const char*> cases[] = {
      {Json(), ""},
      {Json(""), ""},
      {Json(0), ""},
      {Json::array(), ""},
      {Json("  Çubuk-Grafik: Şehir/Ülke  "), "cubuk grafik sehir ulke"},
      {Json("Satış_Tutarı (TL)"), "satis tutari tl"},
      {Json("1.250,50"), "1 250 50"},
      {Json("Kâr"), "k r"},
      {Json("İzmir IŞIK"), "izmir isik"},
      {Json(2024), "2024"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(_normalize_match_text(value), expected) << value.dump();
  EXPECT_EQ(_tokenize_match_text("Satış Tutarı"), (std::vector<std::string>{"satis", "tutari"}));
  EXPECT_TRUE(_tokenize_match_text("").empty());
  // Repeated tokens stay, so the result is a sequence and not a set.
  EXPECT_EQ(_tokenize_match_text("a a"), (std::vector<std::string>{"a", "a"}));
}

TEST(MatchText, FamilyAndGrainHints) {
  // Matching is by substring and the order of the rules decides. "pie chart or bar chart" gives
  // pie, "bubble scatter" gives bubble, and "inbox" yields box because it contains that word. A
  // bare "bar" or "line" is not enough, but "area" is. The suffix matters too: "alan grafik"
  // matches while "alan grafiği" does not. "dört bölge", four regions, stands for a scatter chart.
  const std::pair<Json, const char*> families[] = {
      {"Bölgelere göre çubuk grafik", "bar"},  {"Bolgelere gore cubuk grafik", "bar"},
      {"scatter map of stores", "map_scatter"}, {"bubble scatter", "bubble"},
      {"pie chart or bar chart", "pie"},       {"sales by area", "area"},
      {"inbox count", "box"},                  {"show a bar", ""},
      {"show a line", ""},                     {"alan grafiği", ""},
      {"alan grafik", "area"},                 {Json(), ""},
      {"ÇİZGİ GRAFİK", "line"},                {"make it a line chart", "line"},
      {"dört bölge analizi", "scatter"},       {"Choropleth harita", "map_choropleth"},
  };
  for (const auto& [message, expected] : families)
    EXPECT_EQ(_infer_chart_family_from_request(message), expected) << message.dump();
  // One grain is returned even when the text names two: "günlük ve aylık" gives day. A word such
  // as "trend" says nothing about the step and leaves the grain empty.
  const std::pair<const char*, const char*> grains[] = {
      {"günlük ve aylık", "day"}, {"AYLIK satış", "month"}, {"Quarterly revenue", "quarter"},
      {"annual totals", "year"},  {"trend", ""},             {"haftalık", "week"},
  };
  for (const auto& [message, expected] : grains) EXPECT_EQ(_infer_time_grain_from_request(message), expected) << message;
}

TEST(MatchText, ApplyRequestFamilyHint) {
  // Without a usable chart the hint has nothing to work on, so the result is an empty object
  // whatever the request asks for.
  EXPECT_EQ(_apply_request_family_hint(Json(), "pie chart"), Json::object());
  EXPECT_EQ(_apply_request_family_hint(J(R"({"chart_family": "bar"})"), "pie chart"), Json::object()) << "no measure";
  const Json bar = J(R"({"chart_family": "bar", "x_dimension": "country", "measures": [{"column": "sales", "aggregation": "sum"}]})");
  // The family named in the request beats the one the spec already carries.
  EXPECT_EQ(_apply_request_family_hint(bar, "pasta grafik olarak göster")["chart_family"], "pie");
  // The spec has no grain of its own, so "monthly" sets month and also turns the category axis
  // into a time axis.
  const Json monthly = _apply_request_family_hint(
      J(R"({"x_dimension": "order_date", "x_role": "category", "measures": [{"column": "sales"}]})"), "monthly sales");
  EXPECT_EQ(monthly["time_grain"], "month");
  EXPECT_EQ(monthly["x_role"], "time");
  // "auto" counts as a grain already chosen, so "weekly" does not replace it.
  const Json timed = _apply_request_family_hint(
      J(R"({"x_dimension": "d", "x_role": "time", "time_grain": "auto", "measures": [{"column": "sales"}]})"), "weekly");
  EXPECT_EQ(timed["time_grain"], "auto");
  // The grain is still recorded, but with no x_dimension there is no axis to turn, and the role
  // stays category.
  const Json no_x = _apply_request_family_hint(J(R"({"x_role": "category", "measures": [{"column": "sales"}]})"), "yearly");
  EXPECT_EQ(no_x["time_grain"], "year");
  EXPECT_EQ(no_x["x_role"], "category");

  // The chat's two passes: the intent takes the request's month and a time axis; the model's
  // specification keeps its category axis and takes the month from the locked intent; the second
  // pass turns that axis to time as well. A grain the chart definition brings itself stays with its axis.
  const Json category = J(R"({"chart_family": "line", "x_dimension": "şehir", "x_role": "category",
                               "measures": [{"column": "tutar", "aggregation": "sum"}]})");
  // The axis is a city column, yet its role becomes time: the hint goes by the requested grain and
  // not by what the column holds.
  const Json intent = _apply_request_family_hint(category, "aylık tutar");
  EXPECT_EQ(intent["x_role"], "time");
  const Json merged = _merge_locked_chart_intent(category, intent);
  ASSERT_EQ(merged["time_grain"], "month");
  // The grain now present is month, the same as the one requested, and that is what lets this pass
  // turn the axis although a grain is already set.
  const Json spec = _apply_request_family_hint(merged, "aylık tutar");
  EXPECT_EQ(spec["x_role"], "time");
  EXPECT_EQ(spec["time_grain"], "month");
  // Here the spec's year differs from the requested month, so the axis keeps its category role.
  Json yearly = category;
  yearly["time_grain"] = "year";
  EXPECT_EQ(_apply_request_family_hint(yearly, "aylık tutar")["x_role"], "category");
}

TEST(FilterValues, FromTheRequest) {
  const std::vector<std::string> aliases{"status", "state", "stage", "durum", "phase", "step"};
  using V = std::vector<std::string>;
  // Values start after an alias followed by "=", are split at commas and at and, or, ve and veya,
  // and come back in match form. An empty piece, as in "a,,b", is dropped. A number ends the list,
  // which also removes the "for" before 2024; without the number, "closed for" stays one value. A
  // colon does not start a list. The alias must be a whole word, so "substatus" and "order_status"
  // do not match. A second condition is not parsed: "stage = won" comes back as a value.
  const std::pair<Json, V> cases[] = {
      {"Durum = Açık ve Beklemede kayıtları", {"acik", "beklemede"}},
      {"status=open,closed", {"open", "closed"}},
      {"status = open, closed.", {"open", "closed"}},
      {"status = open or closed for 2024", {"open", "closed"}},
      {"status = open or closed for", {"open", "closed for"}},
      {"durum = x ve y veya z", {"x", "y", "z"}},
      {"durum = a,,b", {"a", "b"}},
      {"status = new york", {"new york"}},
      {"status = open and stage = won", {"open", "stage = won"}},
      {"status: open", {}},
      {"status =", {}},
      {"substatus = x", {}},
      {"order_status = x", {}},
      {Json(), {}},
  };
  for (const auto& [message, expected] : cases)
    EXPECT_EQ(_extract_filter_values_from_request(message, aliases), expected) << message.dump();
  // With no aliases there is no column word to look for, so even a clear condition yields nothing.
  EXPECT_TRUE(_extract_filter_values_from_request("status = open", {}).empty());

  const Frame df = Frame::from_columns({{"durum", Column::strings({"Açık", "ACIK", "Kapalı", "Beklemede"})}});
  // Requested values are replaced by the spelling found in the column. "Açık" and "ACIK" share the
  // match form "acik", and the first one wins. "iptal" matches no cell and is passed on as it is,
  // while "-" has an empty match form and disappears.
  EXPECT_EQ(_resolve_filter_values_for_column(&df, "durum", {"acik", "beklemede", "iptal", "-"}),
            (V{"Açık", "Beklemede", "iptal"}));
  // An unknown column offers no cells to compare with, so the values pass through in match form.
  // An empty column name or an empty value list gives no result at all.
  EXPECT_EQ(_resolve_filter_values_for_column(&df, "missing", {" acik "}), (V{"acik"}));
  EXPECT_TRUE(_resolve_filter_values_for_column(&df, "", {"acik"}).empty());
  EXPECT_TRUE(_resolve_filter_values_for_column(&df, "durum", {}).empty());
  // Only the first 1000 distinct values are looked at.
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back("v" + std::to_string(i));
  // This is value number 1001 and so falls just outside the range that is searched.
  many.push_back("Late Value");
  const Frame wide = Frame::from_columns({{"s", Column::strings(many)}});
  // "late value" therefore keeps its match form instead of the cell's spelling, while "V7" is
  // found among the first thousand as "v7".
  EXPECT_EQ(_resolve_filter_values_for_column(&wide, "s", {"late value", "V7"}), (V{"late value", "v7"}));
}

// Builds a profile the way the rules do, from a frame with this single column, so that the scores
// below rest on real column types and not on hand-filled profiles. at(0) throws if no profile came
// back, which fails the test.
RequestColumnProfile profile_of(const char* name, Column column) {
  const Frame df = Frame::from_columns({{name, std::move(column)}});
  return _build_fallback_column_profiles(&df).at(0);
}

TEST(ColumnProfiles, ScoresAndPicks) {
  const Column text = Column::strings({"a"});
  const RequestColumnProfile sehir = profile_of("Sehir", text);
  // Name and alias are compared in match form, so "Sehir" and "şehir" count as equal and reach the
  // high score of a full match.
  EXPECT_EQ(_score_column_profile(sehir, {"şehir"}), 122);
  // "rate" lies inside "generated". Such a partial hit still scores, but far below a full match,
  // so a column that really bears the name wins.
  EXPECT_EQ(_score_column_profile(profile_of("generated", text), {"rate"}), 28);
  EXPECT_EQ(_score_column_profile(profile_of("product_line_name", text), {"product line"}), 62);
  EXPECT_EQ(_score_column_profile(profile_of("line", text), {"product line"}), 10);
  EXPECT_EQ(_score_column_profile(profile_of("total sales", Column::float64({1})), {"total", "sales"}), 126);
  // Scores add up over the aliases, and a repeated alias counts again: 244 is twice the 122 of a
  // single full match.
  EXPECT_EQ(_score_column_profile(profile_of("maliyet", text), {"maliyet", "maliyet"}), 244);
  // With no alias the column type alone earns a few points, 4 for a datetime and 2 for a boolean,
  // whereas a text column gets none.
  EXPECT_EQ(_score_column_profile(profile_of("d", Column::datetime({0})), {}), 4);
  EXPECT_EQ(_score_column_profile(profile_of("flag", Column::boolean({1})), {}), 2);
  // A failed requirement gives -1, which keeps it apart from the 0 of a column that is allowed but
  // matches nothing. A boolean column does not count as categorical.
  EXPECT_EQ(_score_column_profile(profile_of("flag", Column::boolean({1})), {}, {.require_categorical = true}), -1);
  EXPECT_EQ(_score_column_profile(profile_of("when", text), {}, {.require_datetime = true}), -1);
  // Aliases that are empty in match form are skipped; otherwise an empty string would be found in
  // every name.
  EXPECT_EQ(_score_column_profile(sehir, {"", "--"}), 0);

  // "Region" and "region" have the same match form and type, so they score equally and show how
  // ties and exclusions behave.
  const Frame df = Frame::from_columns({{"name", text},
                                        {"Region", text},
                                        {"region", text},
                                        {"d1", Column::datetime({0})},
                                        {"n1", Column::int64({1})}});
  const auto profiles = _build_fallback_column_profiles(&df);
  // Turns the returned pointer into a name, with "(none)" for null, so that a failed pick shows up
  // as a readable mismatch.
  auto picked = [&](std::vector<std::string> aliases, ProfileRequirements req, std::vector<std::string> exclude,
                    int min_score) {
    const RequestColumnProfile* p = _pick_best_profile(profiles, aliases, req, exclude, min_score);
    return p ? p->name : std::string("(none)");
  };
  // No alias is given, so the points for the column type alone must reach the minimum score of 1.
  EXPECT_EQ(picked({}, {.require_datetime = true}, {}, 1), "d1");
  EXPECT_EQ(picked({}, {.require_numeric = true}, {}, 1), "n1");
  // Text columns score 0 without an alias and miss the minimum of 1. With a minimum of 0 further
  // down, the first of them is picked.
  EXPECT_EQ(picked({}, {.require_categorical = true}, {}, 1), "(none)");
  EXPECT_EQ(picked({"region"}, {}, {}, 1), "Region") << "a tie keeps the first column";
  EXPECT_EQ(picked({"region"}, {}, {"Region"}, 1), "region");
  EXPECT_EQ(picked({"region"}, {}, {"REGION"}, 1), "Region") << "exclusion by exact name";
  EXPECT_EQ(picked({}, {.require_categorical = true}, {}, 0), "name");
  // The requirement is applied before the name counts: "name" fits the alias but is not numeric,
  // so n1 is chosen with no match at all.
  EXPECT_EQ(picked({"name"}, {.require_numeric = true}, {}, 0), "n1");
  // The map leads from match form to real column name. The candidate is normalized before the
  // lookup, and a null or unknown candidate just fails to match.
  EXPECT_EQ(_first_existing_column(J(R"({"region": "Region"})"), {Json("  Region "), Json()}), "Region");
  EXPECT_EQ(_first_existing_column(J(R"({"region": "Region"})"), {Json("x")}), "");
}

// A small sales frame: the fallback's picks over it.
Frame sales_frame() {
  // The order of the columns matters, since the picks fall back on earlier ones: sales stands
  // before the other numbers. The column names are written as the rules' aliases expect them, and
  // the status cells are capitalized to show that filter values take the cell's spelling.
  return Frame::from_columns({
      {"orderdate", Column::datetime({1'700'000'000'000'000'000, 1'710'000'000'000'000'000})},
      {"status", Column::strings({"Shipped", "Cancelled"})},
      {"productline", Column::strings({"Cars", "Planes"})},
      {"country", Column::strings({"France", "USA"})},
      {"city", Column::strings({"Paris", "NYC"})},
      {"sales", Column::float64({10, 20})},
      {"quantityordered", Column::int64({1, 2})},
      {"customername", Column::strings({"A", "B"})},
      {"defect_rate", Column::float64({0.1, 0.2})},
  });
}

TEST(FallbackSpec, OverSmallFrames) {
  const Frame df = sales_frame();
  // One request per row with the fields its spec must have. The years show two edge cases: "2023
  // ve 2024" filters on the first year only, and "12023" gives no year filter because the digits
  // belong to a longer number. A grain word takes over the axis, so "monthly line chart by
  // country" runs along orderdate.
  struct Case {
    const char* message;
    const char* family;  // "" for no chart
    // When the request filters on a column and names no axis, the filtered column itself becomes
    // the axis, as in the two "durum" rows. A gauge has none.
    const char* x;
    const char* x_role;
    // Empty in every row: even "monthly line chart by country" does not turn the country into a
    // series.
    const char* breakout;
    // "*" stands for counting rows and goes with the count aggregation. A histogram also counts,
    // but over the sales column.
    const char* column;
    const char* aggregation;
    // One value gives "=" with "value"; several give "in" with a "values" list. The text is
    // compared as it stands, so the order of keys and filters is part of the check.
    const char* filters;  // JSON of base_filters
  } cases[] = {
      {"ülkelere göre çubuk grafik", "bar", "country", "category", "", "sales", "sum", "[]"},
      {"bar chart by country", "bar", "country", "category", "", "*", "count", "[]"},  // "country" holds "count"
      {"monthly line chart by country", "line", "orderdate", "time", "", "*", "count", "[]"},
      {"şehirlere göre ortalama satış çubuk grafik", "bar", "city", "category", "", "sales", "avg", "[]"},
      {"bar chart durum = shipped ve cancelled", "bar", "status", "category", "", "sales", "sum",
       R"([{"column":"status","operator":"in","values":["Shipped","Cancelled"]}])"},
      {"pasta grafik 2023 ve 2024, durum = shipped", "pie", "status", "category", "", "sales", "sum",
       R"([{"column":"status","operator":"=","value":"Shipped"},{"column":"orderdate","operator":"=","value":"2023"}])"},
      {"treemap of sales", "", "", "", "", "", "", ""},
      {"treemap of sales by product line", "", "", "", "", "", "", ""},  // x takes the only category column
      {"gauge of sales", "gauge", "", "category", "", "sales", "sum", "[]"},
      {"histogram", "histogram", "country", "category", "", "sales", "count", "[]"},
      {"scatter sales vs defect rate four regions", "scatter", "sales", "numeric", "", "defect_rate", "avg", "[]"},
      {"choropleth count", "map_choropleth", "country", "category", "", "sales", "sum", "[]"},  // maps always sum
      {"show me the numbers", "", "", "", "", "", "", ""},
      {"12023 bar chart", "bar", "country", "category", "", "sales", "sum", "[]"},
  };
  for (const Case& c : cases) {
    const std::optional<Json> spec = _build_request_fallback_spec(c.message, &df);
    // In the rows that expect no chart both fields are empty, so either one is enough to recognize
    // them.
    if (!*c.family || !*c.column) {
      // The message reads the spec through the pointer, which is fine because it is only built
      // when the check fails, and then a spec exists.
      EXPECT_FALSE(spec.has_value()) << c.message << " -> " << spec->dump();
      continue;
    }
    // Has to be an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(spec.has_value()) << c.message;
    EXPECT_EQ(str(*spec, "chart_family"), c.family) << c.message;
    EXPECT_EQ(str(*spec, "x_dimension"), c.x) << c.message;
    EXPECT_EQ(str(*spec, "x_role"), c.x_role) << c.message;
    EXPECT_EQ(str(*spec, "breakout_dimension"), c.breakout) << c.message;
    EXPECT_EQ((*spec)["measures"][0]["column"], c.column) << c.message;
    EXPECT_EQ((*spec)["measures"][0]["aggregation"], c.aggregation) << c.message;
    // Drops the spaces after separators so that the output matches the compact JSON written in the
    // table.
    json::DumpOptions compact{.item_separator = ",", .key_separator = ":"};
    EXPECT_EQ(json::dumps((*spec)["base_filters"], compact), c.filters) << c.message;
  }
  // The words "four regions" switch the quadrants on. A plain scatter request does not even carry
  // the key, rather than holding it as false.
  const Json quadrants = _build_request_fallback_spec("scatter four regions", &df).value();
  EXPECT_EQ(quadrants["presentation"]["quadrants"]["enabled"], true);
  EXPECT_FALSE(_build_request_fallback_spec("scatter", &df).value()["presentation"].contains("quadrants"));
  // Passing a current pie chart changes nothing in the result: the request and the frame alone
  // decide.
  EXPECT_EQ(_build_request_fallback_spec("bar chart", &df, J(R"({"chart_family": "pie"})")),
            _build_request_fallback_spec("bar chart", &df));
  // Three ways of having no data, a frame without columns, a null pointer and columns without
  // rows, all end in no chart.
  const Frame empty;
  EXPECT_FALSE(_build_request_fallback_spec("bar chart", &empty));
  EXPECT_FALSE(_build_request_fallback_spec("bar chart", nullptr));
  const Frame no_rows = df.head(0);
  EXPECT_FALSE(_build_request_fallback_spec("bar chart", &no_rows));
  // A box plot needs a numeric column; a histogram then counts rows.
  const Frame texts = Frame::from_columns({{"country", Column::strings({"A"})}});
  EXPECT_FALSE(_build_request_fallback_spec("box plot", &texts));
  EXPECT_FALSE(_build_request_fallback_spec("choropleth count", &texts)) << "a map sums, and nothing to sum";
  EXPECT_EQ(_build_request_fallback_spec("histogram", &texts).value()["measures"][0]["column"], "*");
  const Json counted = _build_request_fallback_spec("pasta grafik", &texts).value();
  EXPECT_EQ(counted["measures"][0]["aggregation"], "count") << "no number column: the rows are counted";
  EXPECT_EQ(counted["x_dimension"], "country");
}

// The chart being edited in the EditMode and StyleOnly tests. It has two measures, so that a lost
// or replaced one is noticed, and two style keys, so that a merge key by key can be told from a
// replaced style.
const char* kCurrentBar = R"({"title": "Sales", "chart_family": "bar", "x_dimension": "country",
  "style": {"palette": "ocean", "color_scheme": "default"},
  "measures": [{"label": "Sales", "column": "sales", "aggregation": "sum"},
               {"label": "Qty", "column": "quantityordered", "aggregation": "sum", "top_n": 5}]})";

// The plan lists its measures as measure_requests and names the family donut. Both are brought to
// the normal form, measures and pie, in the merged result.
TEST(LockedIntent, Merge) {
  const Json plan = J(R"({"chart_family": "donut", "x_dimension": "country",
      "base_filters": [{"column": "status", "operator": "=", "value": "Shipped"}],
      "style": {"palette": "bold"},
      "measure_requests": [{"column": "sales", "aggregation": "sum"}, {"column": "*", "aggregation": "count"}]})");
  // With no model answer the plan itself becomes the chart, including both of its measures.
  EXPECT_EQ(_merge_locked_chart_intent(Json(), plan)["measures"].size(), 2u);
  // An answer without measures is discarded whole, so even its title is lost and the plan stands
  // in for it.
  EXPECT_EQ(_merge_locked_chart_intent(J(R"({"title": "t", "measures": []})"), plan)["title"], "");
  // A usable answer that disagrees with the plan on nearly every field and leaves its axis empty,
  // to show who wins where.
  const Json bar = J(R"({"chart_family": "bar", "edit_mode": "modify", "x_dimension": "",
      "base_filters": [{"column": "city", "operator": "=", "value": "Paris"}], "style": {"palette": "pastel"},
      "measures": [{"column": "quantityordered", "aggregation": "avg"}]})");
  // A plan that is not an object locks nothing, so the answer keeps its own family.
  EXPECT_EQ(_merge_locked_chart_intent(bar, Json("x"))["chart_family"], "bar");
  EXPECT_EQ(_merge_locked_chart_intent(J(R"({"measures": []})"), J(R"({"measure_requests": []})")), Json::object());
  // The plan decides family and filters, and the result is marked as a rebuild even though the
  // answer said modify. The axis is taken from the plan because the answer's is empty. The
  // answer's single measure stays, although the plan lists two.
  const Json merged = _merge_locked_chart_intent(bar, plan);
  EXPECT_EQ(merged["chart_family"], "pie");
  EXPECT_EQ(merged["edit_mode"], "rebuild");
  EXPECT_EQ(merged["x_dimension"], "country");
  EXPECT_EQ(merged["base_filters"][0]["column"], "status");
  EXPECT_EQ(merged["style"]["palette"], "pastel") << "the plan's style never reaches the result";
  EXPECT_EQ(merged["measures"].size(), 1u);
  // A plan without a family still overrides the answer: it is normalized first, which gives it the
  // default family, line. Its missing filters do not clear those of the answer.
  const Json no_family = _merge_locked_chart_intent(bar, J(R"({"measure_requests": [{"column": "sales"}]})"));
  EXPECT_EQ(no_family["chart_family"], "line");
  EXPECT_EQ(no_family["base_filters"][0]["column"], "city");
  // An axis named by the answer is kept; the plan only fills a gap.
  const Json own_x = _merge_locked_chart_intent(J(R"({"chart_family": "bar", "x_dimension": "city", "measures": [{"column": "sales"}]})"), plan);
  EXPECT_EQ(own_x["x_dimension"], "city");
  // The result of the next call is ignored on purpose. Only the plan is compared, to show that
  // merging leaves its input alone.
  const Json before = plan;
  _merge_locked_chart_intent(bar, plan);
  EXPECT_EQ(plan, before);
}

TEST(EditMode, AgainstTheCurrentChart) {
  const Json current = J(kCurrentBar);
  const Json line = J(R"({"chart_family": "line", "measures": [{"column": "sales", "aggregation": "sum"}]})");
  // With no current chart there is nothing to carry over, and the answer is only normalized.
  EXPECT_EQ(_apply_current_spec_edit_mode(line, Json()), charts::normalize_metric_spec(line));
  // An unusable answer gives an empty object and not the current chart, so the caller can see that
  // the edit failed.
  EXPECT_EQ(_apply_current_spec_edit_mode(Json("x"), current), Json::object());
  EXPECT_EQ(_apply_current_spec_edit_mode(J(R"({"measures": []})"), current), Json::object());

  // "make it a line chart" as a rebuild: family from the answer, the rest carried over.
  const Json rebuilt = _apply_current_spec_edit_mode(line, current);
  EXPECT_EQ(rebuilt["chart_family"], "line");
  EXPECT_EQ(rebuilt["title"], "Sales");
  EXPECT_EQ(rebuilt["x_dimension"], "country");
  EXPECT_EQ(rebuilt["measures"].size(), 1u) << "a rebuild with its own measures replaces them";
  EXPECT_EQ(rebuilt["style"]["palette"], "ocean");

  // No measures list: all current measures stay.
  const Json no_list = _apply_current_spec_edit_mode(J(R"({"chart_family": "line", "measure_requests": [{"column": "x"}]})"), current);
  EXPECT_EQ(no_list["measures"].size(), 2u);

  // Modify: merged by position.
  const Json modify = _apply_current_spec_edit_mode(
      J(R"({"edit_mode": "modify", "title": "", "measures": [{"column": "sales", "aggregation": "avg", "top_n": null, "color": ""}]})"), current);
  ASSERT_EQ(modify["measures"].size(), 2u);
  EXPECT_EQ(modify["measures"][0]["aggregation"], "avg");
  EXPECT_EQ(modify["measures"][1]["label"], "Qty");
  EXPECT_EQ(modify["title"], "Sales");
  EXPECT_EQ(modify["chart_family"], "bar") << "no family given: the current one, not the default";

  // Only the style differs: edit mode becomes modify.
  const Json restyled = _apply_current_spec_edit_mode(
      J(R"({"chart_family": "bar", "x_dimension": "country", "style": {"palette": "bold"},
            "measures": [{"label": "Sales", "column": "sales", "aggregation": "sum"},
                         {"label": "Qty", "column": "quantityordered", "aggregation": "sum", "top_n": 5}]})"),
      current);
  EXPECT_EQ(restyled["edit_mode"], "modify");
  EXPECT_EQ(restyled["style"]["palette"], "bold");
  EXPECT_EQ(restyled["style"]["color_scheme"], "default");
}

TEST(StyleOnly, KeywordSets) {
  // The sizes are pinned, so adding or removing a keyword has to be matched here on purpose.
  EXPECT_EQ(STYLE_CONVERT_KEYWORDS.size(), 27u);
  EXPECT_EQ(STYLE_ONLY_KEYWORDS.size(), 19u);
}

TEST(StyleOnly, FallbackEdgeList) {
  const Json current = J(kCurrentBar);
  // A color name alone does not make a style edit: "make it blue" is left to the model, while
  // "KIRMIZI RENK" is accepted. Color words are found inside other words as well, so "colored"
  // yields red.
  struct Case {
    const char* message;
    bool styled;
    // The order follows the rule table and not the message: "kırmızı ve mavi" gives blue before
    // red. Two words for one color both count, so "mavi blue" gives two equal entries. At most
    // four are kept, which is why five color words end with a single green.
    const char* colors;  // JSON, or "" for unchanged
    // Exactly one color switches to monochrome. With none, or with several, the scheme stays at
    // default, and "mavi blue" counts as several.
    const char* scheme;
    const char* labels;  // show_labels, "" for none
  } cases[] = {
      {"renkleri kırmızı ve mavi yap", true, R"(["#0000FF","#FF0000"])", "default", ""},
      {"tek renk mavi olsun", true, R"(["#0000FF"])", "monochrome", ""},
      {"make it blue", false, "", "", ""},
      {"show the labels on the bars", false, "", "", ""},
      {"make the line thicker", false, "", "", ""},
      {"show colored labels", true, R"(["#FF0000"])", "monochrome", "end"},
      {"etiketleri kaldır", true, "", "default", "end"},
      {"use the pastel palette", true, "", "default", ""},
      {"KIRMIZI RENK", true, R"(["#FF0000"])", "monochrome", ""},
      {"mavi blue renk", true, R"(["#0000FF","#0000FF"])", "default", ""},
      {"renk: mavi, turuncu, kırmızı, yeşil, green", true, R"(["#0000FF","#F97316","#FF0000","#00A86B"])", "default", ""},
      {"", false, "", "", ""},
  };
  json::DumpOptions compact{.item_separator = ",", .key_separator = ":"};
  for (const Case& c : cases) {
    const std::optional<Json> got = _build_style_only_modify_fallback(c.message, current);
    // Stops the test on a mismatch, because the lines after it read the optional.
    ASSERT_EQ(got.has_value(), c.styled) << c.message;
    // Sends the same message through the merge with a model answer that wants a pie. When the
    // message counts as a style edit the current bar wins, otherwise the answer's family stands.
    EXPECT_EQ(_merge_style_only_update(J(R"({"chart_family": "pie", "measures": [{"column": "x"}]})"), current, c.message)["chart_family"],
              c.styled ? "bar" : "pie")
        << c.message;
    if (!got) continue;
    EXPECT_EQ((*got)["edit_mode"], "modify");
    // A style edit must leave the data alone, so the measures equal those of the normalized
    // current chart.
    EXPECT_EQ((*got)["measures"], charts::normalize_metric_spec(current)["measures"]);
    // A missing colors key is read as null and dumped as "null", which is what an empty table
    // entry stands for.
    EXPECT_EQ(json::dumps((*got)["style"].value("colors", Json()), compact), *c.colors ? c.colors : "null") << c.message;
    EXPECT_EQ((*got)["style"]["color_scheme"], c.scheme) << c.message;
    EXPECT_EQ(str((*got)["presentation"], "show_labels"), c.labels) << c.message;
  }
  EXPECT_EQ(_build_style_only_modify_fallback("annotate the last point", current).value()["presentation"]["annotate_last_point"], true);
  // A current chart without measures, or none at all, leaves nothing to restyle, even though the
  // message itself is a style request.
  EXPECT_FALSE(_build_style_only_modify_fallback("renk", J(R"({"chart_family": "bar", "measures": []})")));
  EXPECT_FALSE(_build_style_only_modify_fallback("renk", Json()));

  // The answer tries to change the family and the measures along with the colors. Only the title
  // and the style get through, and the palette it does not mention stays "ocean".
  const Json merged = _merge_style_only_update(
      J(R"({"title": "Red sales", "chart_family": "pie", "style": {"colors": ["#FF0000"]},
            "measures": [{"column": "other", "aggregation": "avg", "color": "#111111"}]})"),
      current, "colour red");
  EXPECT_EQ(merged["chart_family"], "bar");
  EXPECT_EQ(merged["measures"], charts::normalize_metric_spec(current)["measures"]);
  EXPECT_EQ(merged["title"], "Red sales");
  EXPECT_EQ(merged["style"]["palette"], "ocean");
  EXPECT_EQ(merged["style"]["colors"], J(R"(["#FF0000"])"));
  EXPECT_EQ(merged["edit_mode"], "modify");
  // As with the edit mode, an unusable answer gives an empty object instead of the current chart.
  EXPECT_EQ(_merge_style_only_update(J(R"({"measures": []})"), current, "renk"), Json::object());
  EXPECT_EQ(_merge_style_only_update(Json(5), current, "renk"), Json::object());
}

TEST(ScatterLabels, Hints) {
  // "product name" has to win over "product_code", which comes first but is a weaker label.
  // "name_number" carries the word too, but it is numeric and cannot serve as a label.
  const Frame df = Frame::from_columns({{"product_code", Column::strings({"A"})},
                                        {"product name", Column::strings({"n"})},
                                        {"name_number", Column::int64({1})},
                                        {"x", Column::float64({1})}});
  // Starts with labels on all points and the last point annotated, so that the test can see the
  // hint override both settings.
  const Json scatter = J(R"({"chart_family": "scatter", "x_dimension": "x", "measures": [{"column": "x"}],
                             "presentation": {"show_labels": "all", "annotate_last_point": true}})");
  const Json labelled = _apply_scatter_label_request_hints(scatter, "noktalara etiket koy", &df);
  EXPECT_EQ(labelled["label_dimension"], "product name");
  // "all" is reduced to "end" and the annotation of the last point is switched off once a label
  // column is in use.
  EXPECT_EQ(labelled["presentation"]["show_labels"], "end");
  EXPECT_EQ(labelled["presentation"]["annotate_last_point"], false);
  EXPECT_EQ(_apply_scatter_label_request_hints(scatter, "AÇIKLAMA göster", &df)["label_dimension"], "product name");
  EXPECT_FALSE(_apply_scatter_label_request_hints(scatter, "just points", &df).contains("label_dimension"));
  EXPECT_EQ(_apply_scatter_label_request_hints(scatter, "adet", &df)["label_dimension"], "product name") << "'ad' inside 'adet'";
  // The hint applies to scatter charts only. A bubble chart comes back normalized and otherwise
  // unchanged, although the message asks for labels.
  Json bubble = scatter;
  bubble["chart_family"] = "bubble";
  EXPECT_EQ(_apply_scatter_label_request_hints(bubble, "label", &df), charts::normalize_metric_spec(bubble));
  // A label column that is already set is kept, even though the frame has no column of that name.
  Json given = scatter;
  given["label_dimension"] = "own";
  EXPECT_EQ(_apply_scatter_label_request_hints(given, "label", &df)["label_dimension"], "own");
  // The only column has a fitting name but holds numbers. With no label column to be found, the
  // presentation is left alone too, and show_labels remains "all".
  const Frame numbers = Frame::from_columns({{"name", Column::int64({1})}});
  const Json none = _apply_scatter_label_request_hints(scatter, "label", &numbers);
  EXPECT_FALSE(none.contains("label_dimension"));
  EXPECT_EQ(none["presentation"]["show_labels"], "all");
  EXPECT_EQ(_apply_scatter_label_request_hints(Json(), "label", &df), Json::object());
}

TEST(Summary, BothLanguages) {
  const Json spec = J(R"({"title": "Revenue by region", "chart_family": "bar", "x_dimension": "region",
      "measures": [{"label": "Revenue", "column": "amount", "aggregation": "sum"}],
      "base_filters": [{"column": "country", "operator": "=", "value": "North"}]})");
  const std::string en = _render_metric_spec_summary(spec, "en");
  // Only the beginning is compared, up to the title inside the JSON block. The remaining fields of
  // the spec can change without breaking this check.
  const std::string expected_head =
      "### Revenue by region\n\nAI Reasoning:\n"
      "- `bar chart` was selected because it fits category comparison by `region`.\n"
      "- `region` was selected as the X axis.\n"
      "- No extra breakout was used so the chart stays focused on a single series.\n"
      "- The primary measure will be `Revenue (sum / amount)`.\n"
      "- These filters will be applied to preserve the requested scope: `country` = `North`.\n\n"
      "AI Plan:\n- Chart family: Bar\n- X axis: region\n- Time grain: -\n- Series / breakout: -\n"
      "- Measures: `Revenue` (sum / `amount`)\n- Filters: `country` = `North`\n\n"
      "Generated metric spec:\n```json\n{\n  \"title\": \"Revenue by region\",";
  EXPECT_EQ(en.substr(0, expected_head.size()), expected_head);
  // The last five characters are the closing brace, a line break and the fence, so the JSON block
  // is complete and nothing follows it.
  EXPECT_EQ(en.substr(en.size() - 5), "}\n```");

  const Json turkish = J(R"({"chart_family": "line", "x_dimension": "tarih", "time_grain": "month",
      "measures": [{"column": "*", "aggregation": "count"}],
      "base_filters": [{"column": "şehir", "operator": "in", "values": ["İzmir", "Muğla"]}]})");
  const std::string tr = _render_metric_spec_summary(turkish, "tr");
  // The spec has no title, so the heading falls back to a default one in the language asked for.
  // The 14 characters include the line break, which shows that nothing is added after it.
  EXPECT_EQ(tr.substr(0, 14), "### AI Grafik\n");
  // These pieces also show that Turkish letters are written out in filters and JSON instead of
  // being escaped, and that a measure without a label is called "Measure 1".
  for (const char* part : {"- `çizgi grafik`, `tarih` boyunca değişimi okumayı kolaylaştırdığı için seçildi.",
                           "Zaman kırılımı `Ay` olarak ayarlandı.", "- Zaman kırılımı: Ay",
                           "`şehir` in `[\"İzmir\", \"Muğla\"]`", "- Metrikler: `Measure 1` (adet)", "\"x_dimension\": \"tarih\"",
                           "- Grafik ailesi: Çizgi", "Üretilen grafik tanımı:"})
    EXPECT_NE(tr.find(part), std::string::npos) << part << "\n" << tr;
  EXPECT_EQ(_render_metric_spec_summary(turkish, "TR").substr(0, 13), "### AI Chart\n") << "upper-case code: Turkish texts, English title";
  EXPECT_NE(_render_metric_spec_summary(turkish, "TR").find("adet"), std::string::npos);
  EXPECT_NE(_render_metric_spec_summary(turkish, "de").find("(adet)"), std::string::npos) << "a code without a file reads Turkish";
  EXPECT_NE(_render_metric_spec_summary(turkish, "en").find("(count)"), std::string::npos);

  // Five measures and no axis: one more than the plan lists, and a gap where the axis would be
  // named.
  Json box = J(R"({"chart_family": "box", "measures": [{"column": "a", "aggregation": "avg"}, {"column": "b"}, {"column": "c"},
      {"column": "d"}, {"column": "e"}]})");
  const std::string boxed = _render_metric_spec_summary(box, "en");
  EXPECT_NE(boxed.find("- `box plot` was selected because it fits summarizing distribution and spread."), std::string::npos);
  // The search text has backticks and a closing bracket because the JSON block below the plan
  // still contains all five columns, with "e" in double quotes.
  EXPECT_EQ(boxed.find("`e`)"), std::string::npos) << "the plan lists four measures";
  // Without an axis the sentence explaining it is left out, while the line in the plan stays and
  // shows a dash.
  EXPECT_EQ(boxed.find("X axis was"), std::string::npos);
  EXPECT_NE(boxed.find("- X axis: -"), std::string::npos);

  // Whatever holds no usable measure gives an empty text, not a heading over an empty plan.
  for (const Json& nothing : {Json(), J("[1]"), Json("x"), Json::object(), J(R"({"measures": []})")})
    EXPECT_EQ(_render_metric_spec_summary(nothing, "en"), "") << nothing.dump();
}

}  // namespace
}  // namespace vx::ai::interpret
