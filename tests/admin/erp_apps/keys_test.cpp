// Package keys and reference mapping.
#include "admin/erp_apps/keys.h"

#include <gtest/gtest.h>

namespace vx::erp_apps {
namespace {

// Checks the helpers that turn names into package keys and the two functions that exchange ids for
// keys in a dashboard layout. The tests compare plain values from tables and need no server or
// files. The last one feeds the exported layout back into the import, so both directions are
// checked against each other.
Json J(const char* text) { return Json::parse(text); }

TEST(PackageKeys, TextFormsAndSlugs) {
  for (const char* empty : {"null", "false", "0", "\"\"", "[]", "{}"}) EXPECT_EQ(_safe_text(J(empty)), "") << empty;
  EXPECT_EQ(_safe_text(13), "13");
  EXPECT_EQ(_safe_text(" \t a b \n"), "a b");

  // Runs of other characters shrink to one underscore and the ends are trimmed, so "__a--b  c__"
  // gives "a_b_c". Lower-casing is not Turkish: "I" becomes a dotted "i", and "İ" becomes "i" plus
  // a combining dot, which then turns into the underscore of "i_ade".
  const std::pair<Json, const char*> slugs[] = {
      {"Satış Analizi", "satış_analizi"}, {"İade", "i_ade"},       {"IŞIK", "işik"},  {"__a--b  c__", "a_b_c"},
      {"x²½Ⅻ", "x²½ⅻ"},                 {"0", "0"},               {"Çğöşü", "çğöşü"}, {"e\u0301", "e"},
  };
  for (const auto& [in, want] : slugs) EXPECT_EQ(_slug_key(in, "fb"), want) << in.dump();
  // The fallback comes back exactly as given, capitals and space included; it is not made into a
  // slug.
  EXPECT_EQ(_slug_key("", "Fall Back"), "Fall Back");
  EXPECT_EQ(_slug_key("  !!  "), "item");
  EXPECT_EQ(_slug_key(0, "fb"), "fb");

  std::set<std::string> seen;
  std::vector<std::string> keys;
  // The set carries the taken keys from call to call. "sales!" has the slug "sales" and finds
  // "sales" and "sales_2" taken, so it gets "sales_3"; "Sales 2" has the slug "sales_2", also
  // taken, so it gets "sales_2_2".
  for (const char* name : {"Sales", "Sales", "sales!", "Sales 2", ""}) keys.push_back(_unique_key(name, seen, "query"));
  EXPECT_EQ(keys, (std::vector<std::string>{"sales", "sales_2", "sales_3", "sales_2_2", "query"}));
  EXPECT_EQ(seen.size(), 5u);
  std::set<std::string> dashboards;
  EXPECT_EQ(_unique_key(nullptr, dashboards, "dashboard"), "dashboard");
  EXPECT_EQ(_unique_key("", dashboards, "dashboard"), "dashboard_2");
}

TEST(PackageKeys, BindingKeysAndChartReferences) {
  // The id counts only when the name is empty. A name such as "!!!" that leaves no slug gives the
  // provider alone, even with an id present, and "main_db" when there is no provider either.
  const std::pair<const char*, const char*> bindings[] = {
      {R"({"provider": "", "connection": {"name": "Muhasebe DB", "id": "x"}})", "muhasebe_db"},
      {R"({"provider": "mssql", "connection": {"name": "!!!", "id": "x"}})", "mssql"},
      {R"({"provider": "", "connection": {"name": "!!!"}})", "main_db"},
      {R"({"provider": "mssql", "connection": {"name": "", "id": "ab-12"}})", "mssql_ab_12"},
      {R"({"provider": "mssql", "connection": {"name": "Muhasebe DB"}})", "mssql_muhasebe_db"},
      {"null", "main_db"},
  };
  for (const auto& [info, want] : bindings) {
    const Json value = J(info);
    EXPECT_EQ(_binding_key_from_connection(value.is_null() ? nullptr : &value), want) << info;
  }
  EXPECT_EQ(_system_chart_id(13), "system_13");
  // The prefix must match exactly, case included, and the rest must be a whole number; blanks
  // around that number and a sign are accepted.
  const std::pair<Json, std::optional<std::int64_t>> refs[] = {
      {"system_13", 13}, {"system_007", 7}, {"system_ -4 ", -4}, {"user_5", std::nullopt}, {"System_13", std::nullopt},
      {" system_13", std::nullopt}, {"system_", std::nullopt}, {"system_13a", std::nullopt}, {"system_1.5", std::nullopt},
      {13, std::nullopt}, {nullptr, std::nullopt},
  };
  for (const auto& [value, want] : refs) EXPECT_EQ(_parse_system_chart_id(value), want) << value.dump();
  EXPECT_EQ(_next_chart_id(Json::array()), 1);
  // Only integer ids count: 12 is the highest, so 13 follows, and the text "7" and 2.5 are passed
  // over. With only -4 the answer is -3, so the count does not start from zero once an id exists.
  EXPECT_EQ(_next_chart_id(J(R"([{"id": 3}, {"id": "7"}, {"id": 12}, {"id": 2.5}, "x"])")), 13);
  EXPECT_EQ(_next_chart_id(J(R"([{"id": "9"}])")), 1);
  EXPECT_EQ(_next_chart_id(J(R"([{"id": -4}])")), -3);
}

TEST(PackageKeys, LayoutsExchangeIdsForKeysAndBack) {
  const Json layout = J(R"([
      {"id": "w1", "data-chart-id": "system_13", "data-etl-id": 42, "x": 1, "data-filters": {"a": [1]}},
      {"id": "w2", "data-chart-id": "user_5", "data-etl-id": "other"},
      {"id": "w3", "data-chart-id": "system_99"},
      {"id": "w4", "data-chart-id": "", "data-etl-id": null},
      {"id": "w5"}, 7])");
  const Json before = layout;
  // The dataset map is keyed by text, yet the numeric id 42 still finds "42". An id without a key
  // is exported as an empty key, while an empty or null id stays in place untouched.
  Json exported = _export_dashboard_layout(&layout, {{13, "sales_chart"}}, {{"42", "sales"}});
  EXPECT_EQ(layout, before);
  EXPECT_EQ(exported, J(R"([
      {"id": "w1", "x": 1, "data-filters": {"a": [1]}, "data-chart-key": "sales_chart", "data-etl-key": "sales"},
      {"id": "w2", "data-chart-key": "", "data-etl-key": ""},
      {"id": "w3", "data-chart-key": ""},
      {"id": "w4", "data-chart-id": "", "data-etl-id": null},
      {"id": "w5"}, 7])"));
  exported[0]["data-filters"]["a"].push_back(2);
  EXPECT_EQ(layout, before) << "copies are deep";

  Json back = _import_dashboard_layout(&exported, {{"sales_chart", 21}}, {{"sales", "new-etl"}});
  EXPECT_EQ(back[0]["data-chart-id"], "system_21");
  EXPECT_EQ(back[0]["data-etl-id"], "new-etl");
  EXPECT_EQ(back[1]["data-chart-id"], "");
  EXPECT_EQ(back[1]["data-etl-id"], "");
  EXPECT_EQ(back[3], exported[3]);
  EXPECT_EQ(back[4], J(R"({"id": "w5"})"));
  EXPECT_EQ(_export_dashboard_layout(nullptr, {}, {}), Json::array());
  EXPECT_EQ(_import_dashboard_layout(nullptr, {}, {}), Json::array());
}

}  // namespace
}  // namespace vx::erp_apps
