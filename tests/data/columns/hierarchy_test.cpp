// Drill-down hierarchy inference and validation over column lists.
#include "data/columns/hierarchy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::dashboards {
namespace {

Json J(const char* text) { return Json::parse(text); }

// Builds a level with the five keys a normalised level has. The bounds default to empty text,
// which is also how an absent bound appears in the results, so most cases can leave them out.
Json lvl(const char* column, const char* type, const char* op, Json min = "", Json max = "") {
  return {{"column", column}, {"type", type}, {"operation", op}, {"min", std::move(min)}, {"max", std::move(max)}};
}

// Reduces a validation result to its error codes in order, for checks where the other error fields
// do not matter.
std::vector<std::string> codes(const Json& validation) {
  std::vector<std::string> out;
  for (const Json& e : validation["errors"]) out.push_back(e["code"].get<std::string>());
  return out;
}

// The sources are tried in turn: calendar columns win over date columns, and location columns
// count only when neither exists. Within calendar and location the levels run from coarse to fine
// whatever the column order, so a list starting with std_day still yields year, quarter, month,
// day. std_date adds no level.
TEST(HierarchyInference, CalendarThenDateThenLocation) {
  struct Case {
    const char* name;
    // Entries may be bare names or objects, mixed in one list. Names are matched without regard to
    // case, but the level keeps the dataset's spelling, as STD_MONTH shows.
    Json columns;
    Json levels;
  } cases[] = {
      {"calendar columns, spelled as the dataset does",
       J(R"([{"name": "amount", "type": "number"}, {"name": "STD_MONTH"}, "std_year"])"),
       Json::array({lvl("std_year", "string", "full"), lvl("STD_MONTH", "string", "full")})},
      {"all four in their order", J(R"(["std_day", "std_month", "std_quarter", "std_year", "std_date"])"),
       Json::array({lvl("std_year", "string", "full"), lvl("std_quarter", "string", "full"),
                    lvl("std_month", "string", "full"), lvl("std_day", "string", "full")})},
      {"std_day beats date columns",
       J(R"([{"name": "created", "type": "date"}, {"name": "shipped", "type": "date"}, "std_day"])"),
       Json::array({lvl("std_day", "string", "full")})},
      {"first date column by year, no location",
       J(R"(["std_city", {"name": "created", "type": "date"}, {"name": "shipped", "type": "date"}])"),
       Json::array({lvl("created", "date", "year")})},
      {"a date raw type alone is no date column", J(R"([{"name": "created", "raw_type": "DATE"}])"), Json::array()},
      {"country before city", J(R"(["std_city", "region", "std_country"])"),
       Json::array({lvl("std_country", "string", "full"), lvl("std_city", "string", "full")})},
      {"the later of two equal names", J(R"(["Std_City", "std_city"])"),
       Json::array({lvl("std_city", "string", "full")})},
      {"nothing to infer", J(R"(["region", {"name": "amount", "type": "number"}])"), Json::array()},
      {"empty", Json::array(), Json::array()},
      {"absent", nullptr, Json::array()},
  };
  // With no usable column, or null instead of a list, the result is an empty array, not null.
  for (const auto& c : cases) EXPECT_EQ(infer_hierarchy_from_columns(c.columns), c.levels) << c.name;
}

// Column list shared by the validation tests, built on first use and returned by reference. The
// capitals in "Region" and "NUMBER" matter: they show that a level takes over the dataset's
// spelling of the name but a lower-cased type.
const Json& columns() {
  static const Json cols = J(R"([
      {"name": "Region", "type": "string", "raw_type": "VARCHAR"},
      {"name": "order_date", "type": "date", "raw_type": "DATE"},
      {"name": "amount", "type": "number", "raw_type": "DOUBLE"},
      {"name": "qty", "type": "NUMBER", "raw_type": "BIGINT"}])");
  return cols;
}

TEST(HierarchyValidation, WholeListRefusals) {
  // These refusals concern the list as a whole, so the error has no index. Anything that is not an
  // array is treated like an empty one.
  const Json empty = {{"valid", false}, {"errors", J(R"([{"code": "empty_levels"}])")}, {"levels", Json::array()}};
  for (const Json& levels : {Json::array(), Json::object(), Json("year"), Json(), Json(3)})
    EXPECT_EQ(validate_hierarchy_levels(columns(), levels), empty) << levels;

  // Fills the list to exactly the limit of ten: six date operations, three text operations and one
  // number operation. Every pair of column and operation differs, so no duplicate error can
  // interfere.
  Json ten = Json::array();
  const char* ops[] = {"year", "quarter", "month", "year-quarter", "year-month", "date"};
  for (const char* op : ops) ten.push_back({{"column", "order_date"}, {"operation", op}});
  // Written in lower case although the column is "Region"; the lookup ignores case.
  for (const char* op : {"full", "first_letter", "first_2"}) ten.push_back({{"column", "region"}, {"operation", op}});
  ten.push_back({{"column", "amount"}, {"operation", "value"}});
  const Json ok = validate_hierarchy_levels(columns(), ten);
  EXPECT_TRUE(ok["valid"]);
  EXPECT_EQ(ok["levels"].size(), 10u);

  // The eleventh entry is not an object and would earn an error of its own. Only too_many_levels
  // is expected, so the count is checked before any level is examined, and the ten valid levels
  // are not returned either.
  Json eleven = ten;
  eleven.push_back("not even a level");
  EXPECT_EQ(validate_hierarchy_levels(columns(), eleven),
            (Json{{"valid", false}, {"errors", J(R"([{"code": "too_many_levels", "max": 10}])")}, {"levels", Json::array()}}));
}

TEST(HierarchyValidation, EachLevelAndItsErrors) {
  struct Case {
    const char* name;
    Json levels;
    // Positions in the errors count from 1 and refer to the list as given: when entry 2 is
    // refused, the next one is still reported as 3. Texts are echoed as the caller wrote them
    // apart from trimming, so a duplicate names "REGION", not "Region".
    Json errors;
    // The levels that were accepted. Bound errors do not remove a level: a range from " 10 " to
    // 5.0 reports min_gt_max, yet the level is listed with its bounds as the texts " 10 " and
    // "5.0". A wrong column, type or operation, or a repeated pair, does remove it.
    Json normalised;
  } cases[] = {
      {"blanks, letter case and capitals normalised", J(R"([{"column": " region", "type": "STRING", "operation": "FULL", "extra": 1}])"),
       Json::array(), Json::array({lvl("Region", "string", "full")})},
      {"missing type takes the column's own", J(R"([{"column": "order_date", "operation": "year"}])"), Json::array(),
       Json::array({lvl("order_date", "date", "year")})},
      {"a column's own type is lower-cased", J(R"([{"column": "qty", "operation": "value"}])"), Json::array(),
       Json::array({lvl("qty", "number", "value")})},
      {"a date column is not a string level", J(R"([{"column": "order_date", "type": "string", "operation": "full"}])"),
       J(R"([{"code": "type_mismatch", "index": 1, "column": "order_date", "real_type": "date", "selected_type": "string"}])"),
       Json::array()},
      {"not an object, later positions kept", J(R"([{"column": "region", "operation": "full"}, 5, {"column": "", "operation": "full"}])"),
       J(R"([{"code": "invalid_level_format", "index": 2}, {"code": "column_required", "index": 3}])"),
       Json::array({lvl("Region", "string", "full")})},
      {"unknown column", J(R"([{"column": " Price ", "operation": "value"}])"),
       J(R"([{"code": "column_not_found", "index": 1, "column": "Price"}])"), Json::array()},
      {"column null reads as None", J(R"([{"column": null, "operation": "value"}])"),
       J(R"([{"code": "column_not_found", "index": 1, "column": "None"}])"), Json::array()},
      {"unknown type", J(R"([{"column": "region", "type": "text", "operation": "full"}])"),
       J(R"([{"code": "invalid_type", "index": 1, "type": "text"}])"), Json::array()},
      {"operation of another type", J(R"([{"column": "amount", "operation": "year"}])"),
       J(R"([{"code": "unsupported_op", "index": 1, "op": "year", "type": "number"}])"), Json::array()},
      {"missing operation", J(R"([{"column": "amount"}])"),
       J(R"([{"code": "unsupported_op", "index": 1, "op": "", "type": "number"}])"), Json::array()},
      {"a word as lower bound, 5 as upper", J(R"([{"column": "amount", "operation": "range", "min": "low", "max": 5}])"),
       J(R"([{"code": "min_not_numeric", "index": 1}])"), Json::array({lvl("amount", "number", "range", "low", "5")})},
      {"bounds 10 and 5", J(R"([{"column": "amount", "operation": "range", "min": " 10 ", "max": 5.0}])"),
       J(R"([{"code": "min_gt_max", "index": 1}])"), Json::array({lvl("amount", "number", "range", " 10 ", "5.0")})},
      {"equal bounds, underscores and exponents", J(R"([{"column": "amount", "operation": "range", "min": "1_000", "max": "1e3"}])"),
       Json::array(), Json::array({lvl("amount", "number", "range", "1_000", "1e3")})},
      {"both bounds words", J(R"([{"column": "amount", "operation": "range", "min": "a", "max": "b"}])"),
       J(R"([{"code": "min_not_numeric", "index": 1}, {"code": "max_not_numeric", "index": 1}])"),
       Json::array({lvl("amount", "number", "range", "a", "b")})},
      {"null bound reads as None, zero passes and is dropped", J(R"([{"column": "amount", "operation": "range", "min": null, "max": 0}])"),
       J(R"([{"code": "min_not_numeric", "index": 1}])"), Json::array({lvl("amount", "number", "range")})},
      {"bounds of other levels are not checked", J(R"([{"column": "amount", "operation": "value", "min": "low"}, {"column": "order_date", "operation": "year", "max": true}])"),
       Json::array(), Json::array({lvl("amount", "number", "value", "low"), lvl("order_date", "date", "year", "", "True")})},
      {"a pair twice, the second in other case", J(R"([{"column": "Region", "operation": "full"}, {"column": "REGION", "operation": "full"}, {"column": "region", "operation": "first_letter"}])"),
       J(R"([{"code": "duplicate_pair", "index": 2, "column": "REGION", "op": "full"}])"),
       Json::array({lvl("Region", "string", "full"), lvl("Region", "string", "first_letter")})},
      {"a refused level registers no pair", J(R"([{"column": "region", "type": "label", "operation": "full"}, {"column": "region", "operation": "full"}])"),
       J(R"([{"code": "invalid_type", "index": 1, "type": "label"}])"), Json::array({lvl("Region", "string", "full")})},
      {"bound errors still register and list the level", J(R"([{"column": "amount", "operation": "range", "min": "x"}, {"column": "amount", "operation": "range"}])"),
       J(R"([{"code": "min_not_numeric", "index": 1}, {"code": "duplicate_pair", "index": 2, "column": "amount", "op": "range"}])"),
       Json::array({lvl("amount", "number", "range", "x")})},
  };
  // For the range cases, bounds are compared as numbers, so "1_000" and "1e3" are both 1000, and
  // equal bounds pass. A null lower bound is checked as the word None and fails, but is listed as
  // empty text; an upper bound of 0 passes and is listed as empty too.
  for (const auto& c : cases) {
    // Each call starts with no registered pairs, so duplicates are found only within one case's
    // list.
    const Json v = validate_hierarchy_levels(columns(), c.levels);
    EXPECT_EQ(v["errors"], c.errors) << c.name;
    EXPECT_EQ(v["levels"], c.normalised) << c.name;
    // One error anywhere makes the result invalid, even when accepted levels are still listed.
    EXPECT_EQ(v["valid"], c.errors.empty()) << c.name;
  }
  // Against no columns every well-formed level is unknown.
  const Json none = validate_hierarchy_levels(nullptr, J(R"([{"column": "a", "operation": "full"}, {"column": "b"}])"));
  EXPECT_EQ(codes(none), (std::vector<std::string>{"column_not_found", "column_not_found"}));
}

// A text column the store reads as dates ("date_like") is proposed by its year and takes the
// date operations; its text operations stay, and its stored type is not changed.
TEST(HierarchyRules, TextColumnsHoldingDatesAreDateColumns) {
  // The marked text column stands before a real date column, so the inference below shows that
  // both kinds count alike and the first in the list is taken.
  const Json dated = J(R"([{"name": "sehir", "type": "string", "raw_type": "VARCHAR"},
      {"name": "tarih", "type": "string", "raw_type": "VARCHAR", "date_like": true},
      {"name": "created", "type": "date", "raw_type": "DATE"}])");
  // The proposed level has type "date" although the column itself is stored as "string".
  EXPECT_EQ(infer_hierarchy_from_columns(dated), Json::array({lvl("tarih", "date", "year")}));
  // The flag has to be true; a column that carries it as false is ordinary text, and nothing is
  // left to infer.
  EXPECT_EQ(infer_hierarchy_from_columns(J(R"([{"name": "tarih", "type": "string", "date_like": false}])")), Json::array());

  struct Case {
    const char* name;
    Json levels;
    // A wrong type for a marked column still reports "string" as its real type. For an unmarked
    // one the error depends on the request: "year" without a type is an unsupported operation for
    // a string, while an explicit "date" is already a type mismatch.
    Json errors;
    // When the type is missing, the operation settles it for a marked column: "year" gives a date
    // level, "full" a string level. Operations are lower-cased, so "Month" is listed as "month".
    Json normalised;
  } cases[] = {
      {"every date operation without a type", J(R"([{"column": "tarih", "operation": "year"}, {"column": "TARIH", "operation": "Month"}, {"column": "tarih", "operation": "date"}])"),
       Json::array(), Json::array({lvl("tarih", "date", "year"), lvl("tarih", "date", "month"), lvl("tarih", "date", "date")})},
      {"typed as a date", J(R"([{"column": "tarih", "type": "date", "operation": "year-month"}])"), Json::array(),
       Json::array({lvl("tarih", "date", "year-month")})},
      {"its text operations stay", J(R"([{"column": "tarih", "operation": "full"}, {"column": "tarih", "type": "string", "operation": "first_2"}])"),
       Json::array(), Json::array({lvl("tarih", "string", "full"), lvl("tarih", "string", "first_2")})},
      {"no number for it", J(R"([{"column": "tarih", "type": "number", "operation": "value"}])"),
       J(R"([{"code": "type_mismatch", "index": 1, "column": "tarih", "real_type": "string", "selected_type": "number"}])"), Json::array()},
      {"an unmarked text column takes none", J(R"([{"column": "sehir", "operation": "year"}, {"column": "sehir", "type": "date", "operation": "year"}])"),
       J(R"([{"code": "unsupported_op", "index": 1, "op": "year", "type": "string"}, {"code": "type_mismatch", "index": 2, "column": "sehir", "real_type": "string", "selected_type": "date"}])"),
       Json::array()},
  };
  for (const auto& c : cases) {
    // Validated against the list above, not the shared columns(), because the date mark is read
    // from the column entry.
    const Json v = validate_hierarchy_levels(dated, c.levels);
    EXPECT_EQ(v["errors"], c.errors) << c.name;
    EXPECT_EQ(v["levels"], c.normalised) << c.name;
  }
}

}  // namespace
}  // namespace vx::dashboards
