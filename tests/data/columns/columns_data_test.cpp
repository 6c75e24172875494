// Dataset column types and column data: the simple types of store types, loose column lists,
// the dataset lookup across subjects, and the whole column data of a real store table with its
// semantic model.
#include "data/columns/columns_data.h"

#include "data/semantic/bundle_store.h"
#include "data/store/store.h"
#include "data/subjects/subject_store.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vx::dashboards {
namespace {

// Fetched once at namespace scope, so the tests below share one environment; write_subjects takes
// its config directory from it.
testing::FoundationEnvironment* const env = testing::foundation_environment();

using frame::Column;
using frame::Frame;

// Takes the whole subject list, not one subject, and wraps it under the "subjects" key. A second
// call in the same test replaces the datasets the fixture wrote.
void write_subjects(const Json& subjects) {
  test_support::write_json_file(env->config_dir() / "subjects.json", Json{{"subjects", subjects}});
}

TEST(ColumnsData, SimpleTypesOfStoreTypes) {
  // The raw type is held as Json so that null and the number 0 can stand beside texts; both come
  // out as "string", like an unknown type name. Matching ignores letter case and tolerates
  // parameters, as "decimal(18,2)" shows.
  const std::pair<Json, const char*> cases[] = {
      {"BIGINT", "number"},   {"HUGEINT", "number"},   {"UTINYINT", "number"},
      {"DOUBLE", "number"},   {"INTERVAL", "number"},  {"decimal(18,2)", "number"},
      {"REAL", "number"},     {"long", "number"},      {"DATE", "date"},
      {"TIME", "date"},       {"DATETIME", "date"},    {"TIMESTAMP WITH TIME ZONE", "date"},
      {"VARCHAR", "string"},  {"BOOLEAN", "string"},   {"UUID", "string"},
      {"BLOB", "string"},     {"", "string"},          {nullptr, "string"},
      {0, "string"},          {"DATE_INT", "number"},  // the number test comes first
  };
  for (const auto& [raw, simple] : cases) EXPECT_EQ(normalize_simple_type(raw), simple) << raw;
}

TEST(ColumnsData, LooseListsAndTableSchemas) {
  // Six entries go in and four come out: 5 and null are dropped, while the empty object stays as a
  // nameless string column.
  const Json loose = Json::parse(R"(["region", {"name": "order_date", "type": "date"}, 5, null,
                                    {"type": "number", "raw_type": "BIGINT", "semantic_label": "x"}, {}])");
  // A bare name gets raw type VARCHAR, but an object without a raw type gets an empty one. Keys
  // beyond these three, such as semantic_label, are not carried over.
  EXPECT_EQ(normalize_columns_data(loose), Json::parse(R"([
      {"name": "region", "type": "string", "raw_type": "VARCHAR"},
      {"name": "order_date", "type": "date", "raw_type": ""},
      {"name": "", "type": "number", "raw_type": "BIGINT"},
      {"name": "", "type": "string", "raw_type": ""}])"));
  // A lone text is not taken as a list of one column; whatever is not an array gives an empty
  // array.
  for (const Json& nothing : {Json(), Json::array(), Json("region"), Json::object()})
    EXPECT_EQ(normalize_columns_data(nothing), Json::array()) << nothing;

  // Names and types are paired by position. The third name has no type beside it, so it falls back
  // to VARCHAR and thus to "string".
  EXPECT_EQ(build_columns_data_from_table_info(store::TableSchemaInfo{{"a", "b", "c"}, {"INTEGER", "DATE"}}),
            Json::parse(R"([{"name": "a", "type": "number", "raw_type": "INTEGER"},
                            {"name": "b", "type": "date", "raw_type": "DATE"},
                            {"name": "c", "type": "string", "raw_type": "VARCHAR"}])"));
  // The names decide the number of columns, so the surplus DATE is ignored.
  EXPECT_EQ(build_columns_data_from_table_info(store::TableSchemaInfo{{"a"}, {"DOUBLE", "DATE"}}).size(), 1u);
  EXPECT_EQ(build_columns_data_from_table_info(std::nullopt), Json::array());
}

TEST(ColumnsData, DatasetLookupAcrossSubjects) {
  // Id 7 appears twice, as text in the first subject and as a number in the third, so the result
  // tells which subject was searched first. One subject has no "etl" list and one entry has no id;
  // neither may disturb the lookup.
  const Json subjects = Json::parse(R"([
      {"id": 1, "name": "A", "etl": [{"id": "7", "duckdb_table": ""}, {"id": "sales", "duckdb_table": "t_sales"}]},
      {"id": 2, "name": "B"},
      {"id": 3, "name": "C", "etl": [{"id": 7, "duckdb_table": "t_later"}, {"id": "x"}, {"duckdb_table": "t_no_id"}]}
  ])");
  int calls = 0;
  const SubjectsLoader load = [&] {
    ++calls;
    return subjects;
  };
  struct Case {
    Json etl_id;
    // Null means no table name was found, be it for an unknown id or an entry without a table; an
    // empty text means the entry was found with an empty table.
    Json table;
  } cases[] = {
      {"sales", "t_sales"},
      {7, ""},  // a number finds the same digits as text; the earlier subject decides, empty table and all
      {"x", nullptr},
      {"missing", nullptr},
      {"SALES", nullptr},
  };
  for (const auto& c : cases) {
    calls = 0;
    EXPECT_EQ(resolve_etl_table_name(load, c.etl_id), c.table) << c.etl_id;
    // One lookup loads the subjects exactly once, even when the id is found nowhere.
    EXPECT_EQ(calls, 1);
  }
}

class ColumnsDataStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // "Region" is capitalised on purpose: the tests expect the stored column to come back as
    // "region", which is also how the semantic model names it.
    const Frame df = Frame::from_columns({
        {"order_date", Column::datetime({0, 86'400'000'000'000})},
        {"Region", Column::strings({"Ege", "Marmara"})},
        {"amount", Column::float64({1.5, 2.5})},
        {"qty", Column::int64({1, 2})},
    });
    // A fatal failure here ends SetUp and skips the test body, so no test runs against a table
    // that was not created.
    ASSERT_TRUE(store::create_table_from_dataframe(df, "cd_sales"));
    // Three kinds of dataset: one whose table exists, one that names a table never created here,
    // and one that names no table.
    write_subjects(Json::parse(R"([{"id": 4, "name": "Satış", "etl": [
        {"id": "cd-sales", "duckdb_table": "cd_sales"},
        {"id": "cd-gone", "duckdb_table": "cd_gone"},
        {"id": "cd-none"}]}])"));
    // "amount" is both a dimension and a measure with different labels, so the tests can show that
    // the dimension's label is the one displayed.
    charts::save_semantic_model("cd-sales", Json::parse(R"({"profile_id": "main", "label": "Satış modeli",
        "dimensions": [{"column": "region", "label": "Bölge", "semantic_type": "geo", "synonyms": ["il", "şehir"]},
                       {"column": "amount", "label": " AMOUNT ", "description": " Tutar "}],
        "measures": [{"column": "amount", "label": "Toplam", "aggregation": "sum"}]})"));
  }
  void TearDown() override {
    store::drop_table("cd_sales");
    charts::delete_semantic_model("cd-sales");
    store::close_thread_connection();
  }
};

TEST_F(ColumnsDataStore, ColumnDataOfAStoreTable) {
  const Json data = get_etl_columns_data(local_column_sources(), "cd-sales");
  std::vector<std::string> keys;
  for (const auto& [k, v] : data.items()) keys.push_back(k);
  // Comparing the full key list also fails on an extra key.
  EXPECT_EQ(keys, (std::vector<std::string>{"columns", "columns_data", "semantic_model", "semantic_summary"}));
  EXPECT_EQ(data["columns"], Json::parse(R"(["order_date", "region", "amount", "qty"])"));
  const Json& cd = data["columns_data"];
  // The checks below index up to 3, so a shorter list has to stop the test here.
  ASSERT_EQ(cd.size(), 4u);
  // A column the model does not mention still carries every semantic key, with empty values, and
  // is displayed under its own name.
  EXPECT_EQ(cd[0], Json::parse(R"({"name": "order_date", "type": "date", "raw_type": "TIMESTAMP",
      "semantic_label": "", "semantic_type": "", "semantic_description": "", "semantic_synonyms": [],
      "display_name": "order_date"})"));
  EXPECT_EQ(cd[1]["type"], "string");
  // A label that differs from the column name is joined with it.
  EXPECT_EQ(cd[1]["display_name"], "Bölge · region");
  EXPECT_EQ(cd[1]["semantic_type"], "geo");
  EXPECT_EQ(cd[1]["semantic_synonyms"], Json::parse(R"(["il", "şehir"])"));
  // A label equal to the name but for case is the display name alone.
  EXPECT_EQ(cd[2]["display_name"], "AMOUNT");
  // The model holds " Tutar "; the blanks around it are trimmed.
  EXPECT_EQ(cd[2]["semantic_description"], "Tutar");
  EXPECT_EQ(cd[3]["type"], "number");
  EXPECT_EQ(cd[3]["raw_type"], "BIGINT");
  EXPECT_EQ(data["semantic_model"]["profile_id"], "main");
  EXPECT_EQ(data["semantic_summary"]["status"], "configured");
  // The measure is not counted among the dimensions.
  EXPECT_EQ(data["semantic_summary"]["dimension_count"], 2);
}

TEST_F(ColumnsDataStore, EmptyResultsAndWhatReachesTheCaller) {
  const Json empty = empty_etl_columns_data();
  EXPECT_EQ(empty["semantic_summary"]["status"], "missing");
  EXPECT_EQ(empty["semantic_summary"]["dimension_count"], 0);
  int reads = 0;
  // Counts the schema reads and passes each one on to the real store.
  const SchemaReader counting = [&](std::string_view t) {
    ++reads;
    return store::get_table_schema_info(t);
  };
  const SubjectsLoader subjects = [] { return subjects::load_subjects(); };
  struct Case {
    Json etl_id;
    // Expected schema reads: a dataset that is unknown or has no table is answered without asking
    // for a schema, while "cd-gone" costs one read that finds no table.
    int reads;
  } cases[] = {{"no-such-dataset", 0}, {"cd-none", 0}, {"cd-gone", 1}};
  for (const auto& c : cases) {
    // The counter restarts for each case. Standard output is captured around the call and
    // discarded, so printed text is not part of the check.
    reads = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(get_etl_columns_data(subjects, counting, c.etl_id), empty) << c.etl_id;
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(reads, c.reads) << c.etl_id;
  }
  // A dataset without a semantic model gets the default profile.
  write_subjects(Json::parse(R"([{"id": 5, "etl": [{"id": 99, "duckdb_table": "cd_sales"}]}])"));
  // The id is stored as the number 99 and asked for as text.
  const Json plain = get_etl_columns_data(local_column_sources(), "99");
  EXPECT_EQ(plain["columns"].size(), 4u);
  EXPECT_EQ(plain["semantic_summary"]["status"], "missing");
  EXPECT_EQ(plain["columns_data"][1]["display_name"], "region");

  // The body only throws, so without the written return type it would be deduced as void and not
  // fit a schema reader.
  const SchemaReader failing = [](std::string_view) -> std::optional<store::TableSchemaInfo> {
    throw std::runtime_error("store closed");
  };
  // A failing schema read is absorbed and gives the empty result, whereas a failing subjects
  // loader, below, lets its exception reach the caller.
  EXPECT_EQ(get_etl_columns_data(subjects, failing, 99), empty);
  const SubjectsLoader broken = []() -> Json { throw std::runtime_error("subjects unreadable"); };
  EXPECT_THROW(get_etl_columns_data(broken, counting, 99), std::runtime_error);
}

}  // namespace
}  // namespace vx::dashboards
