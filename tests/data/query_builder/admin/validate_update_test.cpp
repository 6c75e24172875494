// The column rules of the query change check: formula references, step column names and the
// source columns a step list reads.
#include "data/query_builder/admin/validate_update.h"

#include <gtest/gtest.h>

namespace vx::query_builder::admin {
namespace {

using Json = vx::json::Json;
using Names = std::set<std::string>;

// References come back lower-cased. A name is a run of ASCII letters, digits and underscores that
// does not start with a digit: "1e5" yields "e5", and "müşteri_no" breaks at ü and ş into "m" and
// "teri_no". ELSE, IS, NOT, NULL, AND and LIKE are dropped, while CASE, WHEN, THEN and END count
// as names.
TEST(ValidateUpdateRules, FormulaReferencesAndNames) {
  const std::pair<Json, Names> formulas[] = {
      {"price * 1.18 + tax_rate", {"price", "tax_rate"}},
      {"CASE WHEN qty > 0 THEN amount ELSE 0 END", {"case", "when", "qty", "then", "amount", "end"}},
      {"round(price, 2)", {"round", "price"}},
      {"df['Net Amount'] * 2", {"df", "net", "amount"}},
      {"1e5 * rate", {"e5", "rate"}},
      {"x IS NOT NULL AND y LIKE 'a%'", {"x", "y", "a"}},
      {"müşteri_no + 1", {"m", "teri_no"}},
      {"", {}},
      {nullptr, {}},
  };
  for (const auto& [formula, names] : formulas) EXPECT_EQ(_extract_formula_column_refs(formula), names) << formula.dump();

  // A leading or trailing space turns into "_", but a leading tab disappears; null, false and 0
  // give an empty name.
  const std::pair<Json, const char*> names[] = {
      {"Net-Amount.Total", "net_amount_total"}, {" amount", "_amount"}, {"\tamount", "amount"},
      {"Net Amount ", "net_amount_"},           {nullptr, ""},          {false, ""}, {0, ""},
  };
  for (const auto& [name, expected] : names) EXPECT_EQ(_normalize_step_column_name(name), expected) << name.dump();
}

// The calc step gives the names in its formula, not its output "Total". "Source_Column" matches
// despite its capitals, "col" wins over "COL", and plugin_params is read one level deep, so "v" is
// absent.
TEST(ValidateUpdateRules, RequiredSourceColumnsOfSteps) {
  const Json steps = Json::parse(R"([
    {"type": " CALC ", "params": {"formula": "price * qty", "col_name": "Total"}},
    {"type": "filter", "params": {"col": "Region", "COL": "ignored"}},
    {"type": "plugin", "params": {"plugin_params": {"date_column": "Order Date", "nested": {"value_column": "v"}},
                                  "Source_Column": "Src", "columns": "no"}},
    "not a step",
    {"type": "calc", "params": "not a mapping"}
  ])");
  // The string under "columns", the bare string step and the non-mapping params add nothing and
  // raise no error.
  EXPECT_EQ(_extract_required_source_columns(steps), (Names{"price", "qty", "region", "order_date", "src"}));
  EXPECT_TRUE(_extract_required_source_columns(Json("x")).empty());
}

}  // namespace
}  // namespace vx::query_builder::admin
