// The store table of a subject's dataset.
#include "charts/serving/etl_table.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

Json J(const char* text) { return json::loads(text); }

TEST(EtlTable, ResolvedByTextFormFirstEntryDecides) {
  // Id 12, a number, matches the stored text "12", and the padded " t12 " comes back as "t12". Two
  // records share the id "a": the first has a blank table, so the answer is nothing and "later" is
  // not reached.
  const Json subject = J(R"({"id": 1, "etl": [{"id": "12", "duckdb_table": " t12 "}, {"id": "a", "duckdb_table": "  "},
      {"id": "a", "duckdb_table": "later"}, {"id": "b"}, "not a record", {"id": "c", "duckdb_table": "tc"}]})");
  // Here the id asked for matches no record: the hyphenated, padded text gives the table of the
  // first entry, whose own id is "whatever". The same id asked of the subject with id 1 finds
  // nothing.
  const Json fixture = J(R"({"id": -99901, "internal_fixture": true,
      "etl": [{"id": "whatever", "duckdb_table": "health_check_sales_fixture_v1"}]})");
  struct Case {
    const char* name;
    Json subject;
    Json etl_id;
    std::optional<std::string> table;
  } cases[] = {
      {"a number against a text id, trimmed", subject, 12, "t12"},
      {"the first match decides, even blank", subject, "a", std::nullopt},
      {"no table", subject, "b", std::nullopt},
      {"past an entry that is no record", subject, "c", "tc"},
      {"no match", subject, "z", std::nullopt},
      {"empty id", subject, "", std::nullopt},
      {"null id", subject, nullptr, std::nullopt},
      {"not a subject", J("[1]"), "12", std::nullopt},
      {"no datasets", J(R"({"id": 1})"), "12", std::nullopt},
      {"the fixture's first entry", fixture, " health-check-sales-fixture-v1 ", "health_check_sales_fixture_v1"},
      {"the fixture id on a stored subject", subject, "health-check-sales-fixture-v1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(_resolve_etl_table_name_from_subject(c.subject, c.etl_id), c.table) << c.name;
}

}  // namespace
}  // namespace vx::charts
