// Filters: loose items to canonical filters, their keys, the move of shared filters to the base.
#include "charts/spec/metric_filters.h"

#include "charts/spec/value_order.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

// Checks how loose filter items become canonical ones, when two filters count as the same, and how
// filters shared by all measures move into the base list. Later tests lean on the rules of earlier
// ones: keys ignore the differences that normalization removes, and moved filters come out in the
// order of kinds that compare_values defines. The last test goes the other way and joins the base
// list with a measure's own filters. Functions under test must leave their arguments as they were,
// which is checked by dumping before and after or by changing the result.
Json J(const char* text) { return json::loads(text); }
std::string D(const Json& v) { return json::dumps(v); }

// For in and not_in the result holds texts under values. From a list, the items 0, false, null, ""
// and [] are dropped, while 1.0 stays as "1.0". One inner list is flattened, so ["x", [1, 2]]
// gives x, 1 and 2; anything nested deeper turns into text such as "[1, 2]". A values key that is
// an empty list or a plain text drops the item, even when value holds something usable.
TEST(NormalizeFilter, LooseItemsToCanonicalFiltersOrNothing) {
  // Expected "null": the item is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"column": " region ", "operator": " IN ", "value": "north, south", "extra": 1})",
       R"({"column": "region", "operator": "in", "values": ["north", "south"]})"},
      {R"({"column": "y", "operator": "in", "values": [2023, 2024]})",
       R"({"column": "y", "operator": "in", "values": ["2023", "2024"]})"},
      {R"({"column": "y", "operator": "in", "values": [0, "x", false, null, "", [], 1.0]})",
       R"({"column": "y", "operator": "in", "values": ["x", "1.0"]})"},
      {R"({"column": "c", "operator": "in", "values": "a,b"})", "null"},
      {R"({"column": "c", "operator": "in", "value": "a,b"})", R"({"column": "c", "operator": "in", "values": ["a", "b"]})"},
      {R"({"column": "c", "operator": "in", "values": [], "value": "x"})", "null"},
      {R"({"column": "c", "operator": "in", "value": "['a','b']"})",
       R"({"column": "c", "operator": "in", "values": ["a", "b"]})"},
      {R"({"column": "c", "operator": "in", "value": "[a, b]"})",
       R"({"column": "c", "operator": "in", "values": ["[a", "b]"]})"},
      {R"({"column": "c", "operator": "not_in", "value": "#ff0000,#00ff00"})",
       R"({"column": "c", "operator": "not_in", "values": ["#ff0000,#00ff00"]})"},
      {R"({"column": "c", "operator": "in", "value": "a,"})", R"({"column": "c", "operator": "in", "values": ["a,"]})"},
      {R"({"column": "c", "operator": "in", "values": [["a,b"], "c"]})",
       R"({"column": "c", "operator": "in", "values": ["a,b", "c"]})"},
      {R"({"column": "c", "operator": "NOT_IN", "value": ["x", [1, 2]]})",
       R"({"column": "c", "operator": "not_in", "values": ["x", "1", "2"]})"},
      {R"({"column": "c", "operator": "in", "values": [["x", [1, 2], {"k": 1}]]})",
       R"({"column": "c", "operator": "in", "values": ["x", "[1, 2]", "{'k': 1}"]})"},
      {R"({"column": "c", "operator": "in", "value": null})", "null"},
      {R"({"column": "c", "operator": "==", "value": 1})", "null"},
      {R"({"column": "c", "operator": "not in", "value": 1})", "null"},
      {R"({"column": "c", "operator": "between", "value": 1})", "null"},
      {R"({"column": "c", "value": 5})", R"({"column": "c", "operator": "=", "value": 5})"},
      {R"({"column": "c", "operator": "  ", "value": 5})", R"({"column": "c", "operator": "=", "value": 5})"},
      {R"({"column": "c", "operator": "=", "value": "", "values": ["x", "y"]})",
       R"({"column": "c", "operator": "=", "value": "x"})"},
      {R"({"column": "c", "operator": ">", "value": 0})", R"({"column": "c", "operator": ">", "value": 0})"},
      {R"({"column": "c", "operator": "!=", "value": false})", R"({"column": "c", "operator": "!=", "value": false})"},
      {R"({"column": "c", "operator": "<=", "value": " x "})", R"({"column": "c", "operator": "<=", "value": " x "})"},
      {R"({"column": "c", "operator": "<", "value": {"a": 1}})", R"({"column": "c", "operator": "<", "value": {"a": 1}})"},
      {R"({"column": "c", "operator": ">=", "value": ""})", "null"},
      {R"({"column": "c", "operator": "="})", "null"},
      {R"({"column": "", "value": 1})", "null"},
      {R"({"column": 0, "value": 1})", "null"},
      {R"({"column": 12, "value": 1})", R"({"column": "12", "operator": "=", "value": 1})"},
      {R"("region = x")", "null"},
  };
  // A text under value is split at commas only in some cases: "a,b" gives two values, but "a," and
  // "#ff0000,#00ff00" stay whole. "['a','b']" is read as a list, while "[a, b]" is merely split
  // and keeps its brackets in "[a" and "b]".
  for (const auto& [in, out] : cases) {
    const Json item = J(in);
    // Comparison operators keep the payload and its kind, so 0, false and " x " survive unchanged,
    // but an empty text or a lacking value drops the item. With = an empty value is replaced by
    // the first entry of values. The column 12 becomes the text "12", while the column 0 counts as
    // empty.
    auto f = _normalize_filter(item);
    // A dropped item is written as null, which is also how the expected JSON null dumps, so one
    // comparison serves both outcomes.
    EXPECT_EQ(f ? D(*f) : std::string("null"), D(J(out))) << in;
  }
  // A single record is not taken for a list of one; anything but a list should be wrapped by the
  // caller.
  EXPECT_EQ(_normalize_filters(J(R"({"column": "c", "value": 1})")), Json::array());
  // The number 1 and the item with an empty column vanish, and the others keep their order.
  EXPECT_EQ(D(_normalize_filters(J(R"([1, {"column": "a", "value": 1}, {"column": ""}, {"column": "b", "value": 2}])"))),
            D(J(R"([{"column": "a", "operator": "=", "value": 1}, {"column": "b", "operator": "=", "value": 2}])")));
}

// Equal keys mean the same filter. The move test further down shows the same rules at work: 2024
// and 2024.0 are shared, 1 and "1" are not.
TEST(FilterKey, LooseAndCanonicalFormsShareOneKey) {
  const Json loose = J(R"({"column": " region ", "operator": " IN ", "value": "north, south"})");
  // A raw item and its canonical form have one key, so a caller need not normalize before asking
  // for it.
  EXPECT_EQ(_filter_key(loose), _filter_key(*_normalize_filter(loose)));
  // Spaces are ignored around the column and the operator but count inside the value.
  EXPECT_FALSE(_filter_key(J(R"({"column": "c", "value": "x"})")) == _filter_key(J(R"({"column": "c", "value": " x "})")));
  EXPECT_FALSE(_filter_key(J(R"({"column": "c", "value": 5})")) == _filter_key(J(R"({"column": "c", "value": "5"})")));
  // The numbers 2 and 2.0 are equal by value although their dumped texts differ, so a key compared
  // as dumped text would fail here.
  EXPECT_TRUE(_filter_key(J(R"({"column": "c", "value": 2})")) == _filter_key(J(R"({"column": "c", "value": 2.0})")));
  // The order inside values counts: the same two values swapped make another filter.
  EXPECT_FALSE(_filter_key(J(R"({"column": "c", "operator": "in", "values": ["a", "b"]})")) ==
               _filter_key(J(R"({"column": "c", "operator": "in", "values": ["b", "a"]})")));
  EXPECT_FALSE(_filter_key(J(R"({"column": "C", "value": 1})")) == _filter_key(J(R"({"column": "c", "value": 1})")));
  // An item that normalization drops has no key at all, so it cannot match another dropped item by
  // way of an empty key.
  EXPECT_FALSE(_filter_key(J(R"({"column": "", "value": 1})")).has_value());
}

// The texts stand in strictly rising order, so their positions give the expected sign for each
// pair. NaN has a fixed place after 1e300 and equals itself, unlike under the == of floating
// point; a sort needs such a total order.
TEST(ValueOrder, MixedPayloadsOrderByKindThenValue) {
  // null < booleans < numbers < texts < lists < records; a prefix before the longer list.
  const char* ascending[] = {"null", "false", "true", "-1e300", "-3", "2", "2.5", "18446744073709551615", "1e300",
                             "NaN", "\"\"", "\"a\"", "\"b\"", "[]", "[1]", "[1, 2]", "[2]", "{}", "{\"a\": 1}",
                             "{\"a\": 1, \"b\": 0}", "{\"b\": 0}"};
  const std::size_t n = std::size(ascending);
  for (std::size_t i = 0; i < n; ++i) {
    // The inner loop starts at 0, not at i, so each pair is compared both ways round and each
    // value with itself.
    for (std::size_t j = 0; j < n; ++j) {
      const int c = compare_values(J(ascending[i]), J(ascending[j]));
      EXPECT_EQ(c < 0, i < j) << ascending[i] << " vs " << ascending[j];
      EXPECT_EQ(c == 0, i == j) << ascending[i] << " vs " << ascending[j];
    }
  }
  EXPECT_EQ(compare_values(J("2"), J("2.0")), 0);
  // 9007199254740993 is 2 to the power 53 plus 1, which a double cannot hold; rounded to
  // 9007199254740992 the two would compare as equal.
  EXPECT_EQ(compare_values(J("9007199254740993"), J("9007199254740992.0")), 1);  // exact, not through a double
  // Records compare without regard to key order, and the rule for 2 and 2.0 also holds inside
  // nested lists.
  EXPECT_EQ(compare_values(J(R"({"a": 1, "b": [2]})"), J(R"({"b": [2.0], "a": 1})")), 0);
}

// One row of the table below. All fields but name hold JSON text, and new_filters is read only
// when new_base is set.
struct ExtractCase {
  const char* name;
  // A list of loose filters, or null, which is treated as an empty list when filters move.
  const char* base;
  const char* measures;
  const char* new_base;      // nullptr: inputs back untouched
  const char* new_filters;   // the measures' filter lists after the move
};

// A filter moves only if every measure has it: from a=1, b=2 and b=2, c=3 only b=2 moves. A single
// measure without usable filters stops the move, because a filter in the base applies to all
// measures and would start to narrow that one.
TEST(ExtractCommonMeasureFilters, SharedFiltersMoveToTheBase) {
  // A, B, C are filters on the columns a, b, c; "region" and "year" name real-looking columns.
  const ExtractCase cases[] = {
      {"two measures share B", "[]",
       R"([{"id": 1, "filters": [{"column": "a", "value": 1}, {"column": "b", "value": 2}]},
           {"id": 2, "filters": [{"column": "b", "value": 2}, {"column": "c", "value": 3}]}])",
       R"([{"column": "b", "operator": "=", "value": 2}])",
       R"([[{"column": "a", "operator": "=", "value": 1}], [{"column": "c", "operator": "=", "value": 3}]])"},
      {"a measure without filters stops the move", "[]",
       R"([{"filters": [{"column": "a", "value": 1}]}, {"filters": []}])", nullptr, nullptr},
      {"a measure of invalid filters only stops the move", "[]",
       R"([{"filters": [{"column": "a", "value": 1}]}, {"filters": [{"column": "a", "operator": "eq", "value": 1}]}])",
       nullptr, nullptr},
      {"one measure", "[]", R"([{"filters": [{"column": "a", "value": 1}]}])", nullptr, nullptr},
      {"nothing in common", "[]",
       R"([{"filters": [{"column": "a", "value": 1}]}, {"filters": [{"column": "a", "value": "1"}]}])", nullptr, nullptr},
      {"a common filter already in the base stands twice", R"([{"column": "b", "value": 2}])",
       R"([{"filters": [{"column": "a", "value": 1}, {"column": "b", "value": 2}]}, {"filters": [{"column": "b", "value": 2}]}])",
       R"([{"column": "b", "operator": "=", "value": 2}, {"column": "b", "operator": "=", "value": 2}])",
       R"([[{"column": "a", "operator": "=", "value": 1}], []])"},
      {"all filters shared: base in key order", "null",
       R"([{"filters": [{"column": "year", "value": 2024}, {"column": "region", "operator": "in", "value": "n,s"}]},
           {"filters": [{"column": "region", "operator": "in", "values": ["n", "s"]}, {"column": "year", "value": 2024.0}]}])",
       R"([{"column": "region", "operator": "in", "values": ["n", "s"]}, {"column": "year", "operator": "=", "value": 2024}])",
       "[[], []]"},
      {"mixed payload kinds under one column and operator order by kind", "[]",
       R"([{"filters": [{"column": "a", "value": "x"}, {"column": "a", "value": [1]}, {"column": "a", "value": 3},
                        {"column": "a", "value": true}, {"column": "a", "value": {"k": 1}}]},
           {"filters": [{"column": "a", "value": {"k": 1}}, {"column": "a", "value": 3}, {"column": "a", "value": "x"},
                        {"column": "a", "value": true}, {"column": "a", "value": [1]}]}])",
       R"([{"column": "a", "operator": "=", "value": true}, {"column": "a", "operator": "=", "value": 3},
           {"column": "a", "operator": "=", "value": "x"}, {"column": "a", "operator": "=", "value": [1]},
           {"column": "a", "operator": "=", "value": {"k": 1}}])",
       "[[], []]"},
      {"repeats of a measure's own filter stay; the operators order by code point", "[]",
       R"([{"filters": [{"column": "a", "operator": ">", "value": 1}, {"column": "a", "operator": "!=", "value": 1},
                        {"column": "c", "value": 3}, {"column": "c", "value": 3}]},
           {"filters": [{"column": "a", "operator": "!=", "value": 1}, {"column": "a", "operator": ">", "value": 1}]}])",
       R"([{"column": "a", "operator": "!=", "value": 1}, {"column": "a", "operator": ">", "value": 1}])",
       R"([[{"column": "c", "operator": "=", "value": 3}, {"column": "c", "operator": "=", "value": 3}], []])"},
  };
  // Moved filters are ordered by column, then by operator and value: year stands first in the
  // input, but region comes first in the result, and "!=" precedes ">". The base is not searched
  // for repeats, so b=2 in the base and b=2 shared by the measures stand there twice.
  for (const auto& c : cases) {
    const Json base = J(c.base), measures = J(c.measures);
    // Dumped before the call so that a change to either argument shows up afterwards.
    const std::string base_before = D(base), measures_before = D(measures);
    auto [new_base, new_measures] = _extract_common_measure_filters(base, measures);
    EXPECT_EQ(D(base), base_before) << c.name;
    EXPECT_EQ(D(measures), measures_before) << c.name;
    // When nothing moves, the inputs come back in their loose form: no operator "=" is filled in
    // and invalid filters remain.
    if (!c.new_base) {
      EXPECT_EQ(D(new_base), base_before) << c.name;
      EXPECT_EQ(D(new_measures), measures_before) << c.name;
      // Needed because new_base and new_filters are null pointers here and must not reach J.
      continue;
    }
    // Where measures write a shared filter differently, the first one's form is kept: 2024, not
    // 2024.0.
    EXPECT_EQ(D(new_base), D(J(c.new_base))) << c.name;
    Json filters = Json::array();
    for (std::size_t i = 0; i < new_measures.size(); ++i) {
      // Collecting the lists into one array lets a single comparison check the number of measures,
      // their order and their filters. A measure whose filters all moved keeps an empty list, not
      // a lacking key.
      filters.push_back(new_measures[i]["filters"]);
      // Every other key of the measure stays where it was.
      Json rest = new_measures[i], before = measures[i];
      // The filter lists are meant to differ, so they are taken out of both copies before the rest
      // is compared.
      rest.erase("filters");
      before.erase("filters");
      EXPECT_EQ(D(rest), D(before)) << c.name;
    }
    // What stays behind is canonical too, and a measure's own repeats are not merged: c=3 given
    // twice remains twice.
    EXPECT_EQ(D(filters), D(J(c.new_filters))) << c.name;
  }
}

// The result is the reverse of the move: base filters first, then the measure's own, each
// normalized. The text "junk" is dropped, while a=1 appears twice because repeats are kept.
TEST(MergeMeasureFilters, BaseThenOwnWithRepeats) {
  const Json spec = J(R"({"base_filters": [{"column": "a", "value": 1}, "junk"]})");
  const Json measure = J(R"({"filters": [{"column": "a", "value": 1}, {"column": "c", "operator": "IN", "value": "x,y"}]})");
  EXPECT_EQ(D(merge_measure_filters(spec, measure)),
            D(J(R"([{"column": "a", "operator": "=", "value": 1}, {"column": "a", "operator": "=", "value": 1},
                    {"column": "c", "operator": "in", "values": ["x", "y"]}])")));
  // Lacking base_filters and filters count as empty lists.
  EXPECT_EQ(merge_measure_filters(Json::object(), Json::object()), Json::array());
  // The caller owns the merged list: writing to it must not reach the spec it was built from.
  Json merged = merge_measure_filters(spec, measure);
  merged[0]["column"] = "changed";
  EXPECT_EQ(spec["base_filters"][0]["column"], "a");
}

}  // namespace
}  // namespace vx::charts
