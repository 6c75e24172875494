// The health-check fixture: the predicates, the generated rows checked against their rules, the
// store table ensured on demand (written, left alone, rewritten), the virtual subject and the
// resolved target, and the digest of the stored table that every installation must reproduce.
#include "data/subjects/fixture_dataset.h"

#include "data/store/store.h"
#include "platform/frame/civil_time.h"
#include "platform/json/json.h"
#include "platform/sql/fail_hook.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <numeric>
#include <set>

namespace vx::admin {
namespace {

using frame::Column;
using frame::Frame;

// Points the store at a temporary directory before the first test and restores the default after
// the last one, so the tests in this binary share one store. A table left by one test is still
// there for the next, which is why tests that need a missing table drop it first.
class StoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { store::set_store_base_dir(dir.str()); }
  void TearDown() override {
    // The connection is closed while the directory still exists: dir is a member, so it is
    // destroyed only with the environment object, after TearDown has run.
    store::close_thread_connection();
    store::set_store_base_dir(std::nullopt);
  }
  test_support::TempDir dir{"vx-fixture-store"};
};
::testing::Environment* const store_env = ::testing::AddGlobalTestEnvironment(new StoreEnvironment);

const std::string kTable(HEALTH_CHECK_FIXTURE_TABLE);

std::string text(const Column& c, std::size_t i) { return std::string(c.str(i)); }

// Datetime columns hold integers, so a cell has to be rendered as civil text before it can be
// compared with a date such as "2003-01-04".
std::string date_text(const Column& c, std::size_t i) {
  std::string out;
  frame::civil::append(out, c.ints()[i], false, ' ', 0);
  return out;
}

// Returns the digest as lowercase hex, high half of each byte first, so byte 0x8c becomes "8c".
// EVP_Digest sets n to the digest length, 32 bytes for SHA-256, which gives 64 characters.
std::string sha256_hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) out += hex[md[i] >> 4], out += hex[md[i] & 15];
  return out;
}

// The real store, with its writes counted.
struct CountingStore {
  int writes = 0;
  // Both functions forward to the local store, but only writes are counted; table-information
  // reads pass through unseen. The lambda holds this, so a copied CountingStore would go on
  // counting into the original object.
  FixtureStore store{local_fixture_store().get_table_info, [this](const Frame& df, std::string_view t) {
                       ++writes;
                       return local_fixture_store().create_table_from_dataframe(df, t);
                     }};
};

// Returns -1 for a missing table, which keeps it distinct from an existing table with 0 rows.
std::int64_t stored_rows() {
  auto info = store::get_table_info(kTable);
  return info ? info->row_count : -1;
}

TEST(FixturePredicates, SubjectAndDatasetIds) {
  // The JSON type matters as well as the value: the integer -99901 matches, and so does its text
  // with surrounding whitespace, but the float -99901.0 does not. Trailing characters, as in
  // "-99901x", also rule a text out.
  const std::pair<Json, bool> subjects[] = {
      {-99901, true},  {"-99901", true},  {" \t-99901\n", true}, {99901, false},
      {-99901.0, false}, {nullptr, false}, {true, false},         {"-99901x", false},
  };
  for (const auto& [id, yes] : subjects) EXPECT_EQ(is_health_check_fixture_subject(id), yes) << id;
  // Surrounding whitespace is ignored here too, while letter case and hyphens must match exactly.
  // The table name, with its underscores, is not accepted as a dataset id.
  const std::pair<Json, bool> etls[] = {
      {"health-check-sales-fixture-v1", true}, {"  health-check-sales-fixture-v1 \n", true},
      {"HEALTH-CHECK-SALES-FIXTURE-V1", false}, {"health_check_sales_fixture_v1", false}, {nullptr, false},
  };
  for (const auto& [id, yes] : etls) EXPECT_EQ(is_health_check_fixture_etl(id), yes) << id;
}

TEST(FixtureRows, GeneratedByTheRules) {
  const Frame df = build_health_check_fixture_dataframe();
  // An assertion rather than an expectation, because the code below reads row 215 and indexes up
  // to i + 108.
  ASSERT_EQ(df.num_rows(), 216u);
  // The order of the names is part of the check, and the dtype positions below rely on it: 5 is
  // orderdate and 25 is std_date.
  EXPECT_EQ(df.columns(), (std::vector<std::string>{
                              "ordernumber", "quantityordered", "priceeach", "orderlinenumber", "sales", "orderdate",
                              "status", "qtr_id", "month_id", "year_id", "productline", "msrp", "productcode",
                              "customername", "phone", "addressline1", "addressline2", "city", "state", "postalcode",
                              "country", "territory", "contactlastname", "contactfirstname", "dealsize", "std_date",
                              "std_year", "std_quarter", "std_month", "std_day", "std_country", "std_city"}));
  std::vector<std::string> dtypes;
  for (auto d : df.dtypes()) dtypes.emplace_back(d);
  EXPECT_EQ(dtypes[0], "int64");
  EXPECT_EQ(dtypes[2], "float64");
  EXPECT_EQ(dtypes[5], "datetime64[ns]");
  EXPECT_EQ(dtypes[25], "datetime64[ns]");
  EXPECT_EQ(dtypes[6], "object");

  // The first and the last row, cell by cell.
  auto row = [&](std::size_t i) {
    // Turns a whole row into text keyed by column name, so one comparison covers all 32 cells.
    // Numbers go through the JSON writer, which keeps integer and float cells apart: "19" for a
    // quantity, "43.0" for a price.
    std::map<std::string, std::string> r;
    for (const auto& name : df.columns()) {
      const Column& c = df.column(name);
      if (c.type() == frame::Type::datetime) {
        r[name] = date_text(c, i);
      } else if (c.type() == frame::Type::string) {
        r[name] = text(c, i);
      } else {
        r[name] = json::dumps(c.json_at(i));
      }
    }
    return r;
  };
  // Sales is quantity times price: 19 * 43.0 = 817.0 here, and 42 * 100.0 = 4200.0 in the last
  // row.
  const std::map<std::string, std::string> first = {
      {"ordernumber", "10000"}, {"quantityordered", "19"}, {"priceeach", "43.0"}, {"orderlinenumber", "1"},
      {"sales", "817.0"}, {"orderdate", "2003-01-04"}, {"status", "Shipped"}, {"qtr_id", "1"}, {"month_id", "1"},
      {"year_id", "2003"}, {"productline", "Motorcycles"}, {"msrp", "68.0"}, {"productcode", "S1101"},
      {"customername", "France Customer 1"}, {"phone", "+1-555-030100"}, {"addressline1", "Paris Main Street 1"},
      {"addressline2", ""}, {"city", "Paris"}, {"state", "IDF"}, {"postalcode", "030100"}, {"country", "France"},
      {"territory", "EMEA"}, {"contactlastname", "Contact0"}, {"contactfirstname", "User0"}, {"dealsize", "Small"},
      {"std_date", "2003-01-04"}, {"std_year", "2003"}, {"std_quarter", "2003Q1"}, {"std_month", "2003-01"},
      {"std_day", "2003-01-04"}, {"std_country", "France"}, {"std_city", "Paris"}};
  EXPECT_EQ(row(0), first);
  const std::map<std::string, std::string> last = {
      {"ordernumber", "10215"}, {"quantityordered", "42"}, {"priceeach", "100.0"}, {"orderlinenumber", "3"},
      {"sales", "4200.0"}, {"orderdate", "2004-12-20"}, {"status", "Resolved"}, {"qtr_id", "4"}, {"month_id", "12"},
      {"year_id", "2004"}, {"productline", "Motorcycles"}, {"msrp", "125.0"}, {"productcode", "S3312"},
      {"customername", "USA Customer 3"}, {"phone", "+1-555-041222"}, {"addressline1", "San Francisco Main Street 12"},
      {"addressline2", ""}, {"city", "San Francisco"}, {"state", "CA"}, {"postalcode", "041222"}, {"country", "USA"},
      {"territory", "NA"}, {"contactlastname", "Contact2"}, {"contactfirstname", "User2"}, {"dealsize", "Large"},
      {"std_date", "2004-12-20"}, {"std_year", "2004"}, {"std_quarter", "2004Q4"}, {"std_month", "2004-12"},
      {"std_day", "2004-12-20"}, {"std_country", "USA"}, {"std_city", "San Francisco"}};
  EXPECT_EQ(row(215), last);
  const auto& sales = df.column("sales").floats();
  EXPECT_EQ(std::vector<double>(sales.begin(), sales.begin() + 3), (std::vector<double>{817, 1029, 1265}));

  // Totals and counts per group.
  auto sum_by = [&](const std::string& key) {
    // A missing key starts at 0.0 in the map, so groups need no set-up. The totals are compared
    // exactly, which works because doubles hold whole numbers of this size without rounding.
    std::map<std::string, double> out;
    const Column& k = df.column(key);
    for (std::size_t i = 0; i < df.num_rows(); ++i) out[text(k, i)] += sales[i];
    return out;
  };
  auto count_by = [&](const std::string& key) {
    std::map<std::string, int> out;
    const Column& k = df.column(key);
    for (std::size_t i = 0; i < df.num_rows(); ++i) ++out[text(k, i)];
    return out;
  };
  // The 0.0 makes std::accumulate add in double; an integer 0 would cut every partial sum to int.
  // The groupings below each split this same total, for example 242568 + 242568 = 485136 by year.
  EXPECT_EQ(std::accumulate(sales.begin(), sales.end(), 0.0), 485136);
  EXPECT_EQ(sum_by("std_year"), (std::map<std::string, double>{{"2003", 242568}, {"2004", 242568}}));
  EXPECT_EQ(sum_by("country"), (std::map<std::string, double>{{"France", 105420}, {"Germany", 158448}, {"USA", 221268}}));
  EXPECT_EQ(sum_by("status"), (std::map<std::string, double>{{"Cancelled", 161136}, {"Resolved", 185472}, {"Shipped", 138528}}));
  EXPECT_EQ(sum_by("productline"),
            (std::map<std::string, double>{{"Classic Cars", 161712}, {"Motorcycles", 161712}, {"Planes", 161712}}));
  const auto& qty = df.column("quantityordered").ints();
  EXPECT_EQ(std::accumulate(qty.begin(), qty.end(), std::int64_t{0}), 6588);
  EXPECT_EQ(*std::min_element(sales.begin(), sales.end()), 817);
  EXPECT_EQ(*std::max_element(sales.begin(), sales.end()), 4200);
  // The three sizes cover every row: 80 + 92 + 44 = 216.
  EXPECT_EQ(count_by("dealsize"), (std::map<std::string, int>{{"Large", 80}, {"Medium", 92}, {"Small", 44}}));
  // With 72 rows for each value and 216 rows in all, each of these columns must hold exactly three
  // values.
  for (const char* key : {"status", "country", "productline"})
    for (const auto& [value, n] : count_by(key)) EXPECT_EQ(n, 72) << key << "=" << value;
  // Two years give 8 quarters and 24 months, so no period is left without a row.
  EXPECT_EQ(count_by("std_quarter").size(), 8u);
  EXPECT_EQ(count_by("std_month").size(), 24u);
  EXPECT_EQ(count_by("phone").size(), 216u);
  EXPECT_EQ(count_by("postalcode").size(), 216u);
  // As many distinct dates as rows means that no two rows share an order date.
  EXPECT_EQ(std::set<std::int64_t>(df.column("orderdate").ints().begin(), df.column("orderdate").ints().end()).size(), 216u);
  const auto codes = count_by("productcode");
  EXPECT_EQ(codes.size(), 108u);
  for (const auto& [code, n] : codes) EXPECT_EQ(n, 2) << code;
  // Both years hold the same numbers.
  for (std::size_t i = 0; i < 108; ++i) {
    // Row i of the first half is paired with row i + 108 of the second, which is why both years
    // add up to 242568.
    EXPECT_EQ(sales[i], sales[i + 108]);
    EXPECT_EQ(text(df.column("dealsize"), i), text(df.column("dealsize"), i + 108));
  }
  // A second build must give an equal frame, so the generator may not depend on the clock, on
  // random values or on state kept between calls.
  EXPECT_TRUE(build_health_check_fixture_dataframe().equals(df));
}

TEST(FixtureTable, EnsuredOnDemand) {
  CountingStore counting;
  const Frame df = build_health_check_fixture_dataframe();
  store::drop_table(kTable);

  // Missing: written, and the existence probe prints no engine error on the way.
  ::testing::internal::CaptureStdout();
  const Json info = ensure_health_check_fixture_table(counting.store);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("Catalog Error"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("DuckDB tablo bilgisi hatası"), std::string::npos) << printed;
  EXPECT_EQ(counting.writes, 1);
  EXPECT_EQ(info["table_name"], kTable);
  EXPECT_EQ(info["row_count"], 216);
  EXPECT_EQ(info["columns"].size(), 32u);
  EXPECT_EQ(info["columns"][31], "std_city");
  EXPECT_EQ(stored_rows(), 216);
  // Present: left alone.
  EXPECT_EQ(ensure_health_check_fixture_table(counting.store), info);
  EXPECT_EQ(counting.writes, 1);

  // Each case gives the table stored beforehand, the number of writes the ensure call should make
  // and the rows left afterwards. Missing columns trigger a rewrite; extra columns or a lack of
  // rows do not.
  struct Case {
    const char* name;
    Frame table;
    int writes;
    std::int64_t rows_after;
  } cases[] = {
      {"a column missing: rewritten", df.drop({"std_city"}), 1, 216},
      {"extra columns: left alone", [&] {
         Frame f = df;
         // The added column needs 216 values to match the frame's row count.
         f.set_column("extra", Column::int64(std::vector<std::int64_t>(216, 1)));
         return f;
       }(), 0, 216},
      {"no rows: left alone", df.head(0), 0, 0},
      {"two columns only: rewritten", df.select({"std_city", "ordernumber"}), 1, 216},
  };
  for (auto& c : cases) {
    // Stored directly and not through counting.store, so preparing a case does not add to the
    // counter.
    ASSERT_TRUE(store::create_table_from_dataframe(c.table, kTable)) << c.name;
    counting.writes = 0;
    // The returned information is the same in every case, even for the empty table: it still
    // reports 216 rows while the store holds 0. It describes the fixture, not what was found in
    // the store.
    EXPECT_EQ(ensure_health_check_fixture_table(counting.store), info) << c.name;
    EXPECT_EQ(counting.writes, c.writes) << c.name;
    EXPECT_EQ(stored_rows(), c.rows_after) << c.name;
  }
  // A reversed column order with every column is complete.
  std::vector<std::string> reversed(df.columns().rbegin(), df.columns().rend());
  ASSERT_TRUE(store::create_table_from_dataframe(df.select(reversed), kTable));
  counting.writes = 0;
  ensure_health_check_fixture_table(counting.store);
  EXPECT_EQ(counting.writes, 0);
}

TEST(FixtureTable, FailedWriteIsAnError) {
  store::drop_table(kTable);
  // Matches only statements that begin with CREATE TABLE and mention __rebuild, so the write fails
  // at that step while other statements run normally. Calling rfind with position 0 is a prefix
  // test.
  sql::set_fail_hook([](std::string_view sql) { return sql.find("__rebuild") != std::string_view::npos &&
                                                       sql.rfind("CREATE TABLE", 0) == 0; });
  ::testing::internal::CaptureStdout();
  try {
    ensure_health_check_fixture_table(local_fixture_store());
    // Records a failure without throwing, so the catch below cannot mistake it for the expected
    // error.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to create bundled health check fixture table");
  }
  ::testing::internal::GetCapturedStdout();
  // The hook has to be removed before the second half of the test, which needs a real write to
  // succeed.
  sql::set_fail_hook({});
  // The failed write must leave no table under the final name.
  EXPECT_EQ(stored_rows(), -1);
  // A table-information read that fails counts as a missing table.
  FixtureStore unreadable = local_fixture_store();
  // Only the read is replaced in this copy; the write function is still the local store's, so the
  // table can be created after the read throws.
  unreadable.get_table_info = [](std::string_view) -> std::optional<store::TableInfo> {
    throw std::runtime_error("describe failed");
  };
  EXPECT_EQ(ensure_health_check_fixture_table(unreadable)["row_count"], 216);
  EXPECT_EQ(stored_rows(), 216);
}

TEST(FixtureSubject, VirtualRecordAndTarget) {
  const Json expected = Json::parse(R"({"id": -99901, "name": "System Health Check Fixture", "enabled": true,
      "internal_fixture": true, "etl": [{"id": "health-check-sales-fixture-v1", "name": "Bundled Sales Dataset",
      "duckdb_table": "health_check_sales_fixture_v1", "row_count": 216}]})");
  store::drop_table(kTable);
  EXPECT_EQ(json::dumps(get_health_check_fixture_subject()), json::dumps(expected));  // key order too
  EXPECT_EQ(stored_rows(), -1);  // no store touched
  try {
    // Ensuring needs a store to write to, so a null store together with true is rejected with an
    // error.
    get_health_check_fixture_subject(nullptr, true);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "duckdb_manager is required when ensure=True");
  }
  CountingStore counting;
  // Passing a store alone does not write; the third argument is what asks for the table. The row
  // count is 216 in both cases, although no table exists yet at this point.
  EXPECT_EQ(get_health_check_fixture_subject(&counting.store), expected);
  EXPECT_EQ(counting.writes, 0);
  EXPECT_EQ(get_health_check_fixture_subject(&counting.store, true), expected);
  EXPECT_EQ(counting.writes, 1);
  EXPECT_EQ(stored_rows(), 216);

  Json target = resolve_health_check_fixture_target(counting.store);
  // The count stays at 1 because the call above has already created the table.
  EXPECT_EQ(counting.writes, 1);
  std::vector<std::string> keys;
  for (const auto& [k, v] : target.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"subject_id", "subject_name", "etl_id", "etl_name", "table_name",
                                             "row_count", "subject", "etl"}));
  EXPECT_EQ(target["subject_id"], -99901);
  EXPECT_EQ(target["subject_name"], "System Health Check Fixture");
  EXPECT_EQ(target["etl_name"], "Bundled Sales Dataset");
  EXPECT_EQ(target["row_count"], 216);
  EXPECT_EQ(target["etl"]["row_count"], 216);
  EXPECT_EQ(target["subject"], expected);
  // Changing the target's etl entry must not show up in the entry nested under subject, so the two
  // have to be separate copies.
  target["etl"]["row_count"] = 5;
  EXPECT_EQ(target["subject"]["etl"][0]["row_count"], 216);
}

TEST(FixtureTable, SameValuesOnEveryInstallation) {
  // Dropped first so that the digest covers a freshly written table and not one left by an earlier
  // test.
  store::drop_table(kTable);
  ensure_health_check_fixture_table(local_fixture_store());
  const auto info = store::get_table_info(kTable);
  ASSERT_TRUE(info);
  std::string dump;
  // Column names and types go into the digest ahead of the values, so a changed type is noticed
  // even when the cells print the same.
  for (std::size_t i = 0; i < info->columns.size(); ++i) dump += info->columns[i] + " " + info->types[i] + "\n";
  auto conn = store::get_connection();
  // SQL promises no row order without ORDER BY, and the digest depends on the order.
  auto result = conn->query("SELECT * FROM " + kTable + " ORDER BY ordernumber");
  const Frame stored = store::result_to_frame(result);
  ASSERT_EQ(stored.num_rows(), 216u);
  for (std::size_t r = 0; r < stored.num_rows(); ++r) {
    // The separator keeps neighbouring cells apart: without it, 1 next to 23 would read the same
    // as 12 next to 3.
    for (std::size_t c = 0; c < stored.num_columns(); ++c) dump += json::dumps(stored.column_at(c).json_at(r)) + "|";
    dump += "\n";
  }
  EXPECT_TRUE(stored.column("addressline2").is_null(0));  // empty texts are stored as nulls
  // On a mismatch the start of the dump is printed, since a digest alone does not show which
  // column or value differs.
  EXPECT_EQ(sha256_hex(dump), "8cf8b5737b9b8fe01f0a99958da07e27d9988dafbd52576f74e2920a1060731d") << dump.substr(0, 2000);
}

}  // namespace
}  // namespace vx::admin
