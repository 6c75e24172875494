// Table references, their SQL form and the relation helpers.
#include "store_test_support.h"

namespace vx::store::testing {
namespace {

// Checks that a dotted table name stays one name, from the text helpers to a stored relation. The
// first test works on plain strings and needs no store. The second creates a table through the
// store fixture, looks it up through the public calls, then drops it through the helpers on an
// open connection.
TEST(TableReference, NormalisesQuotesAndSuffixes) {
  struct Case {
    std::optional<std::string> raw;
    std::string normalised;
  } cases[] = {{" Sales-2024 ", "sales_2024"}, {"\"Main\".\"Sales\"", "main.sales"}, {"a..b.", "a.b"},
               {".", ""},                     {"\"\"", ""},                       {"   ", ""},
               {std::nullopt, ""},            {"a\"b", "ab"},                     {"SALES-2024", "sales_2024"},
               {"my table", "my table"}};
  for (const auto& c : cases) {
    // Stays empty for the nullopt case, so a missing name is tested apart from an empty one.
    // Otherwise it views into c.raw, which outlives it.
    std::optional<std::string_view> raw;
    if (c.raw) raw = *c.raw;
    EXPECT_EQ(normalize_table_reference(raw), c.normalised) << c.raw.value_or("<none>");
  }
  EXPECT_EQ(quote_identifier("main.sales"), "\"main.sales\"");
  EXPECT_EQ(quote_identifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(_table_ref_with_suffix("sales", "__rebuild"), "sales__rebuild");
  EXPECT_EQ(_table_ref_with_suffix("main.sales", "__old"), "main.sales__old");
  for (const char* bad : {"", "  ", "."}) {
    try {
      _table_ref_with_suffix(bad, "__old");
      ADD_FAILURE() << "no failure for '" << bad << "'";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Table name is required");
    }
  }
}

TEST_F(StoreTest, DottedNamesStayOneRelationAndHelpersProbeAndDrop) {
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(3), "Main.Sales"));
  EXPECT_TRUE(table_exists("main.sales"));
  EXPECT_EQ(count("main.sales"), 3);
  auto tables = list_all_tables();
  EXPECT_NE(std::find(tables.begin(), tables.end(), "main.sales"), tables.end());

  auto conn = get_connection(false);
  conn->execute("CREATE VIEW v AS SELECT 1 AS x");
  EXPECT_TRUE(_relation_exists(*conn, "v"));
  EXPECT_FALSE(_relation_exists(*conn, "missing"));
  _drop_relation_if_exists(*conn, "v");
  // The helper that has just dropped a view also drops a table, and a name with no relation behind
  // it is accepted without an error.
  _drop_relation_if_exists(*conn, "main.sales");
  _drop_relation_if_exists(*conn, "missing");
  EXPECT_FALSE(_relation_exists(*conn, "v"));
  EXPECT_FALSE(_relation_exists(*conn, "main.sales"));
  conn->close();
  // On a closed connection the probe answers false instead of throwing, and the close helper below
  // accepts a connection that is already closed.
  EXPECT_FALSE(_relation_exists(*conn, "anything"));
  _safe_close_connection(conn);
}

}  // namespace
}  // namespace vx::store::testing
