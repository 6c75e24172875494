// Filtered reads of store tables: column metadata, filters and drill-downs, relative dates,
// grouped metrics, single aggregates and scatter points, over tables written by the store.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "data/store/query_building.h"
#include "json_shorthand.h"
#include "platform/frame/records.h"
#include "platform/sql/error.h"
#include "platform/sql/statement_deadline.h"
#include "store_test_support.h"

namespace vx::store::testing {
namespace {

using json::Json;

// Every timestamp in these tests is a 64-bit count of nanoseconds, and one day is
// 86,400,000,000,000 of them. The LL suffixes keep the product in 64 bits; it would not fit in 32.
constexpr std::int64_t kNsPerDay = 86400LL * 1000000000LL;

// Turns a calendar date and wall-clock time into nanoseconds since 1970-01-01, with no time zone
// applied. ns_of(2024, 1, 15, 10) is day 19737 plus 36,000 seconds, so 1,705,312,800 seconds times
// 10^9.
std::int64_t ns_of(int y, unsigned m, unsigned d, int hh = 0, int mm = 0) {
  using namespace std::chrono;
  // The date is not checked: a day past the end of its month rolls on, so 31 April would become 1
  // May. Callers pass real dates.
  const auto days = sys_days(year_month_day(year(y), month(m), day(d))).time_since_epoch().count();
  return days * kNsPerDay + (hh * 3600LL + mm * 60LL) * 1000000000LL;
}

// `records` (texts and numbers) plus one datetime column.
frame::Frame with_datetime(const Json& records, const std::string& name, std::vector<std::int64_t> ns) {
  // `ns` holds one value per record, in record order, because the new column is set beside the
  // others by position.
  frame::Frame base = frame::from_records(records);
  std::vector<std::pair<std::string, frame::Column>> cols;
  // The columns are copied over in their order and the datetime column goes last.
  // TableReadsNeverFail relies on this when it expects order_date after note.
  for (std::size_t i = 0; i < base.num_columns(); ++i) cols.emplace_back(base.columns()[i], base.column_at(i));
  cols.emplace_back(name, frame::Column::datetime(std::move(ns)));
  return frame::Frame::from_columns(std::move(cols));
}

// Stands for a value that is a number but not finite. Some reads below take it into account and
// others leave it out, and the expected results differ accordingly.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives each test a fresh six-row table, written as "Sales" and mostly read as "sales". Expected
// values below are worked out from these rows, so changing a cell means recomputing them. The
// finite amounts 10, 20, 5 and -3 add up to 32; the qty texts that read as numbers are 12.5, 0, 7
// and 1000, adding up to 1019.5.
class StoreQueryTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // amount: inf is stored as such, NaN as NULL. qty: numbers as text with blanks, words, NULL.
    const Json rows = Json::parse(R"([
      {"id": 1, "region": "North",   "city": "İstanbul", "qty": " 12.5 ", "date_text": "03/04/2024",          "note": "O'Brien"},
      {"id": 2, "region": "South",   "city": "izmir",    "qty": "abc",    "date_text": "13/04/2024",          "note": "  "},
      {"id": 3, "region": "north",   "city": "IĞDIR",    "qty": "0",      "date_text": "03.04.2024",          "note": "0"},
      {"id": 4, "region": "East",    "city": "Ankara",   "qty": "7",      "date_text": "2024-03-05 08:30:00", "note": "None"},
      {"id": 5, "region": "West",    "city": null,       "qty": null,     "date_text": "not a date",          "note": "ab|c"},
      {"id": 6, "region": " North ", "city": "İSTANBUL", "qty": "1e3",    "date_text": "15.03.2024 10:30",    "note": null}
    ])");
    // One timestamp for each id in turn. Row 3 is the only one in 2023, row 2 the only one in the
    // second quarter, and row 5 has no date at all, so year, quarter and missing-date cases each
    // pick out different rows.
    frame::Frame df = with_datetime(rows, "order_date",
                                    {ns_of(2024, 1, 15, 10), ns_of(2024, 4, 20), ns_of(2023, 12, 31),
                                     ns_of(2024, 3, 5, 8, 30), frame::kNaT, ns_of(2024, 3, 15)});
    // Added after order_date, so amount is the last column. Row 5 is infinite and row 6 is
    // missing: comparisons can match the first but not the second.
    df.set_column("amount", frame::Column::float64({10, 20, 5, -3, kInf, kNaN}));
    ASSERT_TRUE(create_table_from_dataframe(df, "Sales"));
  }

  // Mixed-case and Turkish column names, as tables made outside the frame writer have them.
  void make_mixed_view() {
    // The places in this file that create tables or views by hand ask for their connection with
    // false; the reads use the default.
    auto conn = get_connection(false);
    // The quoted aliases keep their capitals in the view. It shows the same six rows as sales, so
    // counts and sums through it can be checked against the same figures.
    conn->execute(
        "CREATE VIEW mixed AS SELECT amount AS \"Revenue\", region AS \"Region\", city AS \"İL\", "
        "note AS \"Işık\" FROM sales");
    _safe_close_connection(conn);
  }

  // Returns the ids of the rows that pass both kinds of filter, in ascending order. A null
  // argument means no filter of that kind.
  std::vector<std::int64_t> ids(const Json& filters, const Json& drill = nullptr) {
    frame::Frame df = load_table_as_dataframe("sales", {.filters = filters, .drill_filters = drill});
    std::vector<std::int64_t> out;
    // A read that fails is handed back as a frame without columns (see TableReadsNeverFail), so
    // there may be no id column to read. Such a read yields an empty list here.
    if (!df.has_column("id")) return out;
    for (const Json& r : frame::to_records(df)) out.push_back(r["id"].get<std::int64_t>());
    // The read asks for no order, so the ids are sorted before they are compared with the expected
    // lists.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Reduces a call to one comparable text: the message of an invalid_argument, or a fixed marker for
// another standard exception or for no exception. Tests can then compare messages of the store's
// own checks exactly, without depending on the wording of engine errors.
template <class Fn>
std::string failure_of(Fn&& fn) {
  try {
    fn();
  } catch (const std::invalid_argument& e) {
    // This handler has to stand before the one for std::exception, which is a base of
    // invalid_argument and would otherwise take these failures too and lose their message.
    return e.what();
  } catch (const std::exception&) {
    return "<another failure>";
  }
  // Reached only when fn returned normally. The angle brackets keep the marker from being mistaken
  // for one of the expected messages.
  return "<no failure>";
}

// Follows one cached description through its life: the first lookup fills it, a lookup under
// another spelling reuses it, dropping it forces a new one, and failed lookups add nothing.
TEST_F(StoreQueryTest, ColumnMetadataIsCaseInsensitiveCachedAndOwnedByTheCaller) {
  make_mixed_view();
  int describes = 0;
  // The hook sees the text of each statement before it runs. Returning false lets the statement go
  // ahead, so this only counts how often the engine is asked to describe a table.
  sql::set_fail_hook([&](std::string_view sql) {
    if (sql.starts_with("DESCRIBE ")) ++describes;
    return false;
  });
  auto conn = get_connection();
  ColumnMetadata meta = _get_table_column_metadata(*conn, "Mixed");
  // Names are listed in the view's column order in lower case. The lower case of İ is two code
  // points, a plain i followed by the combining dot U+0307 (bytes CC 87), so İL becomes three code
  // points and not "il".
  EXPECT_EQ(meta.valid_cols, (std::vector<std::string>{"revenue", "region", "i\xCC\x87l", "işık"}));
  // The lower-cased name is the key and the stored spelling the value; the stored spelling is what
  // a statement has to quote.
  EXPECT_EQ(meta.col_map.at("revenue"), "Revenue");
  EXPECT_EQ(meta.col_map.at("i\xCC\x87l"), "İL");
  EXPECT_EQ(meta.col_types.at("revenue"), "DOUBLE");
  EXPECT_EQ(meta.col_types.at("region"), "VARCHAR");

  // Emptying the caller's copy must leave the cached entry whole. If the two shared storage, the
  // next lookup would come back with no columns.
  meta.valid_cols.clear();
  meta.col_map.clear();
  // Blanks around the table name and its case do not matter to the cache: " MIXED " finds the
  // entry made for "Mixed", and the DESCRIBE count stays at 1.
  const ColumnMetadata again = _get_table_column_metadata(*conn, " MIXED ");
  EXPECT_EQ(again.valid_cols.size(), 4u);
  EXPECT_EQ(again.col_map.at("region"), "Region");
  EXPECT_EQ(describes, 1);
  // After the entry is dropped the next lookup has to ask the engine again, which takes the count
  // from 1 to 2.
  _invalidate_schema_cache("mixed");
  (void)_get_table_column_metadata(*conn, "mixed");
  EXPECT_EQ(describes, 2);

  // The size is noted before the two failing lookups and compared after them, so a name that could
  // not be described must not leave an entry behind.
  const std::size_t entries = schema_cache_size();
  EXPECT_ANY_THROW(_get_table_column_metadata(*conn, "missing"));
  EXPECT_ANY_THROW(_get_table_column_metadata(*conn, ""));
  EXPECT_EQ(schema_cache_size(), entries);

  // Lookups through the reads: İl and İL match İL; il with a plain i does not; IŞIK lower-cases
  // to işik, which is not işık.
  for (const char* name : {"İl", "İL"})
    EXPECT_EQ(get_aggregated_value("mixed", {.operation = "count_distinct", .column = name}), 5) << name;
  // The stored name's lower case carries the combining dot, so the plain "il" is a different key.
  // The message repeats the name as the caller wrote it.
  EXPECT_EQ(failure_of([] { get_aggregated_value("mixed", {.operation = "nunique", .column = "il"}); }),
            "Column 'il' not found");
  EXPECT_EQ(failure_of([] { get_aggregated_value("mixed", {.operation = "nunique", .column = "IŞIK"}); }),
            "Column 'IŞIK' not found");
  // 10 + 20 + 5 - 3 = 32: the infinite amount and the NULL are both left out of the sum.
  EXPECT_EQ(get_aggregated_value("mixed", {.operation = "sum", .column = "REVENUE"}), 32.0);
}

// Writing a table again under the same name must not leave its old columns in use. The failing
// read comes first so that the old columns have been looked up before the table is replaced.
TEST_F(StoreQueryTest, ARebuiltTableIsReadWithItsNewColumns) {
  // The same query is sent before and after the rebuild; only the table's columns decide whether
  // it fails or gives a row.
  const GroupedMetricsQuery by_kind = {.dimensions = L(O({{"column", "kind"}})),
                                       .metrics = L(O({{"column", "v"}, {"agg", "sum"}}))};
  EXPECT_EQ(failure_of([&] { get_grouped_metrics_dataframe("sales", by_kind); }), "Dimension column 'kind' not found");
  ASSERT_TRUE(create_table_from_dataframe(frame::from_records(Json::parse(R"([{"kind": "a", "v": 2}, {"kind": "a", "v": 3}])")),
                                          "sales"));
  // The two rows of kind "a" add up to 2 + 3 = 5.0, a floating value although v holds integers. A
  // metric without an alias comes back as "value".
  EXPECT_EQ(frame::to_records(get_grouped_metrics_dataframe("sales", by_kind)),
            Json::parse(R"([{"kind": "a", "value": 5.0}])"));
  // The check in the other direction: a column of the old table must be gone, not answered from a
  // remembered description.
  EXPECT_EQ(failure_of([] { get_aggregated_value("sales", {.operation = "sum", .column = "amount"}); }),
            "Column 'amount' not found");
}

// One filter case over the Sales rows. `filters` is an object keyed by column, `drill` a list of
// entries with col, op and a value; null leaves that kind out, and `ids` lists the matching rows
// in ascending order.
struct RowCase {
  const char* name;
  Json filters;
  Json drill;
  std::vector<std::int64_t> ids;
};

// Equality on text ignores case and outer blanks, so "north" finds rows 1, 3 and 6, the last
// stored as " North ". First letters are taken without trimming, so "n" finds only 1 and 3. A
// missing value passes neither a comparison nor a "not in" list, which is why row 5, without a
// city, is absent from {2, 3, 4}.
TEST_F(StoreQueryTest, FiltersSelectTheRowsTheirPredicatesSay) {
  const std::vector<std::int64_t> all = {1, 2, 3, 4, 5, 6};
  // The date_text cases depend on how each layout is read. With slashes the month comes first
  // where it can: "03/04/2024" is 4 March, but "13/04/2024" can only be 13 April. With dots the
  // day comes first: "03.04.2024" is 3 April. Dates after 2024-04-01 are therefore rows 2 and 3,
  // and month 2024-03 holds rows 1, 4 and 6. For qty > 6, " 12.5 ", "7" and "1e3" count as numbers
  // while "abc" and NULL do not match.
  const RowCase cases[] = {
      {"no filters", nullptr, nullptr, all},
      {"text equals, trimmed and any case", O({{"REGION", "north"}}), nullptr, {1, 3, 6}},
      {"alternatives", O({{"region", L("South", " east ")}}), nullptr, {2, 4}},
      {"dotted capital I matches in the store", O({{"city", "İSTANBUL"}}), nullptr, {1, 6}},
      {"in list with dotted capital I on both sides", nullptr,
       L(O({{"col", "city"}, {"op", "in"}, {"values", L("İstanbul", "ANKARA")}})), {1, 4, 6}},
      {"not in list", nullptr, L(O({{"col", "city"}, {"op", "not_in"}, {"values", L("istanbul")}, {"val", ""}})),
       {2, 3, 4}},
      {"zero skips the entry", O({{"amount", 0}, {"note", false}}), nullptr, all},
      {"text zero is a value", O({{"note", "0"}}), nullptr, {3}},
      {"empty item matches blank cells", O({{"note", L("")}}), nullptr, {2}},
      {"null item matches the word None", O({{"note", L(nullptr)}}), nullptr, {4}},
      {"single quote in a value", O({{"note", "o'brien"}}), nullptr, {1}},
      {"number compare", O({{"amount", O({{"operator", ">"}, {"value", 5}})}}), nullptr, {1, 2, 5}},
      {"number compare from text", O({{"amount", O({{"operator", "<="}, {"value", "5"}})}}), nullptr, {3, 4}},
      {"number compare on text cells", nullptr, L(O({{"col", "qty"}, {"op", ">"}, {"val", "6"}})), {1, 4, 6}},
      {"comparison with a word is dropped", O({{"amount", O({{"operator", ">"}, {"value", "abc"}})}}), nullptr, all},
      {"date compare on a timestamp", O({{"order_date", O({{"operator", ">="}, {"value", "2024-03-05"}})}}), nullptr,
       {2, 4, 6}},
      {"date compare on text layouts", nullptr, L(O({{"col", "date_text"}, {"op", ">"}, {"val", "2024-04-01"}})),
       {2, 3}},
      {"plain year on a timestamp", O({{"order_date", 2024}}), nullptr, {1, 2, 4, 6}},
      {"plain year on text is text", O({{"date_text", 2024}}), nullptr, {}},
      {"grain quarter", O({{"order_date", "OP:quarter|Q1"}}), nullptr, {1, 4, 6}},
      {"grain month over text that is partly no date", O({{"date_text", "OP:month|04"}}), nullptr, {2, 3}},
      {"grain year-month", O({{"date_text", "OP:year-month|2024-03"}}), nullptr, {1, 4, 6}},
      {"grain year-quarter", O({{"order_date", "OP:year-quarter|2024Q2"}}), nullptr, {2}},
      {"grain date", O({{"order_date", "OP:date|2024-03-05"}}), nullptr, {4}},
      {"grain first letter", O({{"note", "OP:first_letter|o"}}), nullptr, {1}},
      {"drill day of month, padded", nullptr, L(O({{"col", "order_date"}, {"op", "date"}, {"val", "05"}})), {4}},
      {"drill day of month, unpadded", nullptr, L(O({{"col", "order_date"}, {"op", "date"}, {"val", "5"}})), {}},
      {"drill year", nullptr, L(O({{"col", "ORDER_DATE"}, {"op", "year"}, {"val", 2023}})), {3}},
      {"drill first letter", nullptr, L(O({{"col", "region"}, {"op", "first_letter"}, {"val", "n"}})), {1, 3}},
      {"drill differs", nullptr, L(O({{"col", "region"}, {"op", "!="}, {"val", "north"}})), {2, 4, 5}},
      {"filter on a missing column is left out", O({{"nope", "x"}, {"region", "west"}}), nullptr, {5}},
      {"dashboard and drill together", O({{"region", "north"}}),
       L(O({{"col", "order_date"}, {"op", "year"}, {"val", "2024"}})), {1, 6}},
  };
  // Both filter kinds go into one read and a row must pass both, as the last case shows: north
  // gives 1, 3 and 6, and the year 2024 then removes 3.
  for (const auto& c : cases) EXPECT_EQ(ids(c.filters, c.drill), c.ids) << c.name;
}

// Checks that words for today, yesterday and tomorrow, in Turkish and English, pick the right day
// in a timestamp column and in a text column. The table is built around the store's current date,
// so the expected ids are the same on whatever day the test runs.
TEST_F(StoreQueryTest, RelativeDatesFollowTheStoresDate) {
  // The store's own CURRENT_DATE is the clock; a run that crosses midnight is repeated.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The date comes back as YYYY-MM-DD, which is why the year, month and day are cut out at
    // positions 0, 5 and 8 below.
    auto today_text = [&] {
      return std::string(read("SELECT CAST(CURRENT_DATE AS VARCHAR) AS d").column("d").str(0));
    };
    // Kept to be compared with the date after the reads; the rows built from it are only
    // meaningful while it still holds.
    const std::string before = today_text();
    const int y = std::stoi(before.substr(0, 4));
    const unsigned m = std::stoul(before.substr(5, 2)), d = std::stoul(before.substr(8, 2));
    const std::int64_t today = ns_of(y, m, d);
    // Id 1 is today at 13:00, so it matches only if the whole day is compared and not the midnight
    // instant. Ids 2 and 3 are yesterday and tomorrow; id 4, ten days back, belongs to none of the
    // words and must stay out of every result.
    std::vector<std::int64_t> days = {today + 13 * 3600LL * 1000000000LL, today - kNsPerDay, today + kNsPerDay,
                                      today - 10 * kNsPerDay};
    Json rows = Json::array();
    for (int i = 0; i < 4; ++i) {
      // The integer division drops the time of day, so the 13:00 row gets today's date in its text
      // as well.
      const auto ymd = std::chrono::year_month_day(
          std::chrono::sys_days(std::chrono::days(days[i] / kNsPerDay)));
      char text[16];
      // Day first with dots, the layout the store reads day first. Ten characters and the
      // terminator fit the 16-byte buffer.
      std::snprintf(text, sizeof text, "%02u.%02u.%04d", unsigned(ymd.day()), unsigned(ymd.month()), int(ymd.year()));
      rows.push_back(O({{"id", i + 1}, {"day_text", text}}));
    }
    // A second attempt writes the table again under the same name, with rows for the new date.
    ASSERT_TRUE(create_table_from_dataframe(with_datetime(rows, "day", days), "events"));

    // Same idea as ids(), but for the events table: the matching ids, sorted because the read sets
    // no order.
    auto event_ids = [&](const Json& filters, const Json& drill = nullptr) {
      std::vector<std::int64_t> out;
      frame::Frame df = load_table_as_dataframe("events", {.filters = filters, .drill_filters = drill});
      for (const Json& r : frame::to_records(df)) out.push_back(r["id"].get<std::int64_t>());
      std::sort(out.begin(), out.end());
      return out;
    };
    // All reads are made before anything is compared. A date change partway through would make
    // some results wrong for reasons unrelated to the filters, so they are kept until the date has
    // been checked again.
    const std::vector<std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> results = {
        {event_ids(O({{"day", " Bugün "}})), {1}},
        {event_ids(O({{"day", O({{"operator", "="}, {"value", "TODAY"}})}})), {1}},
        {event_ids(O({{"day_text", "Yesterday"}})), {2}},
        {event_ids(O({{"day_text", "DÜN"}})), {2}},
        {event_ids(nullptr, L(O({{"col", "day"}, {"op", "date"}, {"val", "yarın"}}))), {3}},
        {event_ids(O({{"day_text", O({{"operator", "date"}, {"value", "tomorrow"}})}})), {3}},
        // Without the = or date operation a drill value is plain text.
        {event_ids(nullptr, L(O({{"col", "day"}, {"val", "today"}}))), {}},
    };
    // If the date moved, these results are thrown away and the loop builds new rows. With the date
    // unchanged at both ends the results are compared and the test ends at the return.
    if (today_text() != before) continue;
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].first, results[i].second) << "case " << i;
    return;
  }
  // Reached only when both attempts saw the date change.
  FAIL() << "the store's date changed during both attempts";
}

// Walks through the shapes a grouped read can take: ranked groups, date labels, totals without
// dimensions, empty results and labels without metrics.
TEST_F(StoreQueryTest, GroupedMetricsGroupLabelAndAggregateInOneStatement) {
  // A ranked grouped sum with text numbers and a row count.
  frame::Frame df = get_grouped_metrics_dataframe(
      "SALES", {.dimensions = L(O({{"column", " Region "}, {"alias", "r"}})),
                .metrics = L(O({{"column", "qty"}, {"agg", "sum"}, {"alias", "metric_value"}}),
                             O({{"column", "__count__"}, {"agg", "count"}, {"alias", "n"}})),
                .filters = O({{"region", L("north", "east")}}),
                .order_by = L(O({{"key", "metric_value"}, {"direction", " desc "}})),
                .limit = "2"});
  // The filter lets through rows 1, 3, 4 and 6, but the groups use the stored text, so "North",
  // "north" and " North " stay apart. Their qty sums are 12.5, 0 and 1000, with East at 7;
  // descending order and the text limit "2" leave 1000 and 12.5.
  EXPECT_EQ(frame::to_records(df), Json::parse(R"([{"r": " North ", "metric_value": 1000.0, "n": 1},
                                                  {"r": "North", "metric_value": 12.5, "n": 1}])"));

  // Time grains over text dates: unreadable text forms its own NULL group.
  df = get_grouped_metrics_dataframe(
      "sales", {.dimensions = L(O({{"column", "date_text"}, {"op", "Year-Month"}, {"alias", "ym"}})),
                .metrics = L(O({{"column", "*"}, {"agg", "sum"}, {"alias", "n"}})),
                .order_by = L(O({{"key", "ym"}}))});
  // Rows 1, 4 and 6 fall in March and rows 2 and 3 in April; "not a date" makes the null group,
  // which sorts last. A sum over "*" is the number of rows.
  EXPECT_EQ(frame::to_records(df), Json::parse(R"([{"ym": "2024-03", "n": 3}, {"ym": "2024-04", "n": 2},
                                                  {"ym": null, "n": 1}])"));

  // Labels of every grain for one timestamp row, and the first letter of a Turkish text.
  df = get_grouped_metrics_dataframe(
      "sales",
      {.dimensions = L(O({{"column", "order_date"}, {"op", "year"}, {"alias", "y"}}),
                       O({{"column", "order_date"}, {"op", "quarter"}, {"alias", "q"}}),
                       O({{"column", "order_date"}, {"op", "month"}, {"alias", "m"}}),
                       O({{"column", "order_date"}, {"op", "year-quarter"}, {"alias", "yq"}}),
                       O({{"column", "order_date"}, {"op", "date"}, {"alias", "d"}}),
                       O({{"column", "city"}, {"op", "first_letter"}, {"alias", "f"}}), O({{"column", "Region"}})),
       .filters = O({{"id", 1}})});
  // Row 1 is 15 January 2024. The month is padded to two digits, the first letter is a whole
  // character although İ takes two bytes, and the dimension without an alias comes back under the
  // stored name "region".
  EXPECT_EQ(frame::to_records(df), Json::parse(R"([{"y": "2024", "q": "Q1", "m": "01", "yq": "2024Q1",
                                                  "d": "2024-01-15", "f": "İ", "region": "North"}])"));

  // Aggregations without dimensions: one row, also when nothing passes.
  df = get_grouped_metrics_dataframe(
      "sales", {.metrics = L(O({{"column", "qty"}, {"agg", " MEAN "}, {"alias", "avg"}}),
                             O({{"column", "amount"}, {"agg", "max"}, {"alias", "max"}}),
                             O({{"column", "region"}, {"agg", "nunique"}, {"alias", "regions"}}),
                             O({{"column", "*"}, {"agg", "median"}, {"alias", "n"}}),
                             O({{"column", "ID"}, {"agg", "sum"}, {"alias", "ids"}}))});
  ASSERT_EQ(df.num_rows(), 1u);
  // A sum is floating even over an integer column: 1 + 2 + ... + 6 is read back as 21.0.
  EXPECT_EQ(df.column("ids").dtype(), "float64");
  EXPECT_EQ(df.column("ids").floats().at(0), 21.0);
  // The mean divides by the four cells that read as numbers, not by six rows: 1019.5 / 4 =
  // 254.875. "abc" and the NULL count neither in the sum nor in the divisor.
  EXPECT_DOUBLE_EQ(df.column("avg").floats().at(0), 1019.5 / 4);
  EXPECT_EQ(df.column("max").floats().at(0), kInf);  // non-finite values take part here
  // Distinct values are counted as stored, so the three spellings of north count separately and
  // all six rows differ.
  EXPECT_EQ(df.column("regions").ints().at(0), 6);
  // With "*" as its column the metric is a row count whatever aggregation is named. The same
  // "median" on a real column is refused, as the next test shows.
  EXPECT_EQ(df.column("n").ints().at(0), 6);
  // With no dimensions there is still one row when the filter lets nothing through, and a count
  // over no rows is 0, not null.
  df = get_grouped_metrics_dataframe("sales", {.metrics = L(O({{"agg", "count"}})), .filters = O({{"region", "x"}})});
  EXPECT_EQ(frame::to_records(df), Json::parse(R"([{"value": 0}])"));
  // The one row left has the qty "abc", which is no number, so there is nothing to aggregate; the
  // missing result reads as NaN in a floating column.
  df = get_grouped_metrics_dataframe("sales", {.metrics = L(O({{"column", "qty"}})), .filters = O({{"id", 2}})});
  ASSERT_EQ(df.num_rows(), 1u);
  EXPECT_TRUE(std::isnan(df.column("value").floats().at(0)));

  // Dimensions and no row: the aliases as columns. One dimension and no metric: distinct labels.
  df = get_grouped_metrics_dataframe("sales", {.dimensions = L(O({{"column", "region"}, {"alias", "r"}})),
                                               .metrics = L(O({{"column", "amount"}, {"alias", "v"}})),
                                               .filters = O({{"region", "nowhere"}})});
  // An empty grouped result keeps its columns, so a caller can still find them by alias.
  EXPECT_EQ(df.num_rows(), 0u);
  EXPECT_EQ(df.columns(), (std::vector<std::string>{"r", "v"}));
  // First letters are folded to one case: "North" and "north" share N, so six regions give five
  // labels.
  df = get_grouped_metrics_dataframe("sales", {.dimensions = L(O({{"column", "region"}, {"op", "first_letter"}}))});
  EXPECT_EQ(df.num_rows(), 5u);  // N, S, E, W and the blank of " North "
}

// The first half pins which mistake is reported when a query holds several; the second checks the
// ORDER BY and LIMIT text of the built statement without running it.
TEST_F(StoreQueryTest, GroupedMetricsFailuresAndStatementTail) {
  // Dimensions are checked before metrics, each in list order, so the first case reports only
  // "Nope". A metric's column is checked before its aggregation. A missing column name prints as
  // None, a column is quoted as given with its blanks, and the aggregation is trimmed and
  // lower-cased.
  struct Case {
    GroupedMetricsQuery query;
    std::string message;
  } cases[] = {
      {{.dimensions = L(O({{"column", "Nope"}}), O({{"op", "year"}})), .metrics = L(O({{"agg", "median"}}))},
       "Dimension column 'Nope' not found"},
      {{.dimensions = L(O({{"op", "year"}}))}, "Dimension column 'None' not found"},
      {{.metrics = L(O({{"agg", "sum"}}))}, "Metric column 'None' not found"},
      {{.metrics = L(O({{"column", " nope "}, {"agg", "median"}}))}, "Metric column ' nope ' not found"},
      {{.metrics = L(O({{"column", "qty"}, {"agg", " Median "}}))}, "Unsupported metric aggregation: median"},
      {{}, "No select expressions defined"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure_of([&] { get_grouped_metrics_dataframe("sales", c.query); }), c.message) << c.message;
  EXPECT_ANY_THROW(get_grouped_metrics_dataframe("missing", {.metrics = L(O({{"agg", "count"}}))}));

  auto conn = get_connection();
  const ColumnMetadata meta = _get_table_column_metadata(*conn, "sales");
  // Builds a statement with a single count and returns what follows its first " AS ". That leaves
  // the quoted alias, the table and the optional ORDER BY and LIMIT, so the expected texts do not
  // depend on how the count is written.
  auto tail = [&](const Json& order_by, const Json& limit) {
    const std::string sql =
        _grouped_metrics_statement("sales", meta,
                                   {.metrics = L(O({{"agg", "count"}, {"alias", "a\"b"}})), .order_by = order_by,
                                    .limit = limit})
            .sql;
    return sql.substr(sql.find(" AS ") + 4);
  };
  // A quote inside an alias is doubled in the statement, so a"b stays one identifier. A null order
  // and limit add nothing.
  EXPECT_EQ(tail(nullptr, nullptr), "\"a\"\"b\" FROM \"sales\"");
  // An order entry with a blank or missing key is dropped, and with none left there is no ORDER
  // BY. A limit of 0 is raised to 1.
  EXPECT_EQ(tail(L(O({{"key", " "}}), O({{"direction", "DESC"}})), 0), "\"a\"\"b\" FROM \"sales\" LIMIT 1");
  // Keys are trimmed and then quoted like aliases. Only "desc" sorts downwards, so "descending"
  // gives ASC. A negative limit also becomes 1.
  EXPECT_EQ(tail(L(O({{"key", " a\"b "}, {"direction", "descending"}}), O({{"key", "x"}, {"direction", "desc"}})), -4),
            "\"a\"\"b\" FROM \"sales\" ORDER BY \"a\"\"b\" ASC, \"x\" DESC LIMIT 1");
  // A fractional number is cut to its whole part, 2.9 to 2. Text is held to more: " 15 " is
  // accepted after trimming, while "2.5" is not a whole number and leaves the statement without a
  // limit.
  EXPECT_EQ(tail(nullptr, 2.9), "\"a\"\"b\" FROM \"sales\" LIMIT 2");
  EXPECT_EQ(tail(nullptr, " 15 "), "\"a\"\"b\" FROM \"sales\" LIMIT 15");
  EXPECT_EQ(tail(nullptr, "2.5"), "\"a\"\"b\" FROM \"sales\"");
}

// The group bound at its edge over the six ids: as many groups as the bound are read whole, one
// more fails as too large rather than coming back cut; a limit within the bound needs no bound.
TEST_F(StoreQueryTest, GroupedMetricsPastTheirRowBoundFailAsTooLarge) {
  // One bound and one limit over six groups. Bound 5 with limit 10 or 6 would still need six
  // groups, so it fails; bound 5 with limit 5 returns five rows, since the caller asked for the
  // cut. A bound of 0 means no bound.
  struct Case {
    std::int64_t max_rows;
    Json limit;
    std::int64_t rows;  // -1: fails as too large
  } cases[] = {
      {6, nullptr, 6}, {5, nullptr, -1}, {1, nullptr, -1}, {5, 10, -1},
      {5, 5, 5},       {5, 6, -1},       {0, nullptr, 6},  {6, 7, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("max_rows " + std::to_string(c.max_rows) + ", limit " + c.limit.dump());
    // Grouping by id makes one group for each row, so the number of groups is exactly six.
    const GroupedMetricsQuery query{.dimensions = L(O({{"column", "id"}})),
                                    .metrics = L(O({{"column", "amount"}, {"agg", "sum"}})),
                                    .order_by = L(O({{"key", "id"}})),
                                    .limit = c.limit,
                                    .max_rows = c.max_rows};
    try {
      const frame::Frame df = get_grouped_metrics_dataframe("sales", query);
      // When a failure is expected, c.rows is -1, which no row count equals, so a frame that comes
      // back at all fails the check.
      EXPECT_EQ(static_cast<std::int64_t>(df.num_rows()), c.rows)
          << (c.rows < 0 ? "the read came back cut at its bound rather than failing as too large" : "");
    } catch (const sql::Error& e) {
      // Only the store's own error type is caught. It is right just where -1 was expected, and its
      // kind must say the result was too large and not that something else went wrong.
      EXPECT_EQ(c.rows, -1) << e.what();
      EXPECT_EQ(e.kind(), sql::ErrorKind::TooLarge) << e.what();
    }
  }
}

// When a table has std_ columns, date labels and date filters come from them, whichever date
// column is named.
TEST_F(StoreQueryTest, StandardisedDateColumnsServeEveryDateColumn) {
  // The values are chosen so that the source of a label shows. Row 1 has month 3 but quarter "Q2",
  // which no calendar calculation would give, and its dates in shipped and other lie in 2020.
  const Json rows = Json::parse(R"([
    {"id": 1, "std_year": 2024, "std_quarter": "Q2", "std_month": 3, "std_day": 5, "std_date": "2024-03-05", "other": "01.01.2020"},
    {"id": 2, "std_year": 2023, "std_quarter": "Q4", "std_month": 11, "std_day": 20, "std_date": "2023-11-20", "other": "01.01.2020"}
  ])");
  ASSERT_TRUE(create_table_from_dataframe(with_datetime(rows, "shipped", {ns_of(2020, 7, 7), ns_of(2020, 7, 7)}),
                                          "calendar"));
  for (const char* column : {"shipped", "other"}) {
    // The drill on the year also has to go through std_year: both rows hold 2020 in the named
    // column, so 2024 would otherwise match nothing.
    frame::Frame df = get_grouped_metrics_dataframe(
        "calendar", {.dimensions = L(O({{"column", column}, {"op", "month"}, {"alias", "m"}}),
                                     O({{"column", column}, {"op", "year-month"}, {"alias", "ym"}}),
                                     O({{"column", column}, {"op", "year-quarter"}, {"alias", "yq"}}),
                                     O({{"column", column}, {"op", "day"}, {"alias", "d"}})),
                     .metrics = L(O({{"agg", "count"}, {"alias", "n"}})),
                     .drill_filters = L(O({{"col", column}, {"op", "year"}, {"val", "2024"}})),
                     .order_by = L(O({{"key", "m"}}))});
    // The plain numbers 3 and 5 come back padded as "03" and "05", and the year is joined to the
    // quarter text as "2024Q2".
    EXPECT_EQ(frame::to_records(df),
              Json::parse(R"([{"m": "03", "ym": "2024-03", "yq": "2024Q2", "d": "05", "n": 1}])"))
        << column;
  }
  // A filter by grain uses the standardised quarter too, and finds the one Q4 row. The query names
  // no operation, so it counts rows.
  EXPECT_EQ(get_aggregated_value("calendar", {.filters = O({{"shipped", "OP:quarter|Q4"}})}), 1);
}

// Month and quarter texts that already hold their year ("2024-03", "2024Q2") give the same labels
// as the plain forms, and the labels select their rows again.
TEST_F(StoreQueryTest, StandardisedMonthsAndQuartersThatHoldTheirYear) {
  // The last row mixes forms: its quarter and month lack the year that the other rows carry. The n
  // values 1, 2, 4 and 8 are powers of two, so a sum tells exactly which rows are in it.
  const Json rows = Json::parse(R"([
    {"std_year": 2024, "std_quarter": "2024Q2", "std_month": "2024-03", "n": 1},
    {"std_year": 2024, "std_quarter": "2024Q2", "std_month": "2024-04", "n": 2},
    {"std_year": 2023, "std_quarter": "2023Q4", "std_month": "2023-11", "n": 4},
    {"std_year": 2023, "std_quarter": "Q4", "std_month": "12", "n": 8}
  ])");
  // Each row has the same day in 2020, so any label that differs between rows must come from the
  // std_ columns.
  ASSERT_TRUE(create_table_from_dataframe(with_datetime(rows, "day", {ns_of(2020, 1, 1), ns_of(2020, 1, 1),
                                                                      ns_of(2020, 1, 1), ns_of(2020, 1, 1)}),
                                          "calendar_years"));
  auto grouped = [&](const char* op) {
    return frame::to_records(get_grouped_metrics_dataframe(
        "calendar_years", {.dimensions = L(O({{"column", "day"}, {"op", op}, {"alias", "g"}})),
                           .metrics = L(O({{"column", "n"}, {"agg", "sum"}, {"alias", "v"}})),
                           .order_by = L(O({{"key", "g"}}))}));
  };
  // "2023-11" is used as it stands, while "12" is joined to its std_year to make "2023-12"; a year
  // must not be put in front twice.
  EXPECT_EQ(grouped("year-month"), Json::parse(R"([{"g": "2023-11", "v": 4.0}, {"g": "2023-12", "v": 8.0},
                                                  {"g": "2024-03", "v": 1.0}, {"g": "2024-04", "v": 2.0}])"));
  // Here the year is taken off instead, "2024-03" becoming "03", so both forms end in the same
  // two-digit labels.
  EXPECT_EQ(grouped("month"), Json::parse(R"([{"g": "03", "v": 1.0}, {"g": "04", "v": 2.0},
                                             {"g": "11", "v": 4.0}, {"g": "12", "v": 8.0}])"));
  // "2023Q4" and "Q4" with the year 2023 are one group: 4 + 8 = 12.
  EXPECT_EQ(grouped("year-quarter"), Json::parse(R"([{"g": "2023Q4", "v": 12.0}, {"g": "2024Q2", "v": 3.0}])"));
  EXPECT_EQ(grouped("quarter"), Json::parse(R"([{"g": "Q2", "v": 3.0}, {"g": "Q4", "v": 12.0}])"));
  // Sums n over the rows a label selects, given either as a dashboard filter or as a drill entry.
  // The answers must equal the group sums above for the same labels.
  auto sum = [&](const Json& filters, const Json& drill) {
    return get_aggregated_value("calendar_years",
                                {.operation = "sum", .column = "n", .filters = filters, .drill_filters = drill});
  };
  EXPECT_EQ(sum(O({{"day", "OP:year-month|2024-03"}}), nullptr), 1.0);
  EXPECT_EQ(sum(O({{"day", "OP:year-month|2023-12"}}), nullptr), 8.0);
  EXPECT_EQ(sum(O({{"day", "OP:month|04"}}), nullptr), 2.0);
  EXPECT_EQ(sum(nullptr, L(O({{"col", "day"}, {"op", "year-quarter"}, {"val", "2023Q4"}}))), 12.0);
  EXPECT_EQ(sum(nullptr, L(O({{"col", "day"}, {"op", "quarter"}, {"val", "Q2"}}))), 3.0);
}

// Month and day groups of date, timestamp and text columns: the labels and sums, whichever way
// the statement groups them.
TEST_F(StoreQueryTest, MonthAndDayGroupsOfEveryKindOfDateColumn) {
  {
    // The table is made with SQL so that it has a true DATE column next to the timestamp and the
    // text. Each row names one day in all three, with n as a power of two again: 3.0 can only be
    // the two January rows.
    auto conn = get_connection(false);
    conn->execute(
        "CREATE TABLE dated AS SELECT * FROM (VALUES "
        "(DATE '2024-01-31', TIMESTAMP '2024-01-31 23:59:59', '31.01.2024', 1), "
        "(DATE '2024-01-01', TIMESTAMP '2024-01-01 00:00:00', '2024-01-01', 2), "
        "(DATE '2024-02-29', TIMESTAMP '2024-02-29 12:00:00', '02/29/2024', 4), "
        "(NULL, NULL, 'not a date', 8)) AS t(d, ts, txt, n)");
    _safe_close_connection(conn);
  }
  // The same expected labels and sums serve all three columns, so a difference in how one type is
  // read shows up at once.
  for (const char* column : {"d", "ts", "txt"}) {
    SCOPED_TRACE(column);
    auto grouped = [&](const char* op) {
      return frame::to_records(get_grouped_metrics_dataframe(
          "dated", {.dimensions = L(O({{"column", column}, {"op", op}, {"alias", "g"}})),
                    .metrics = L(O({{"column", "n"}, {"agg", "sum"}, {"alias", "v"}})),
                    .order_by = L(O({{"key", "g"}}))}));
    };
    // The text dates come in three layouts, and "02/29/2024" can only be read month first. The
    // unreadable text and the true NULLs both end in the null group, sorted last.
    EXPECT_EQ(grouped("year-month"),
              Json::parse(R"([{"g": "2024-01", "v": 3.0}, {"g": "2024-02", "v": 4.0}, {"g": null, "v": 8.0}])"));
    // The blanks and the capital in " Date " do not matter. One second before midnight still
    // belongs to 31 January. As a dimension this gives the full date, whereas the drill operation
    // of the same name above matched the day of the month "05".
    EXPECT_EQ(grouped(" Date "), Json::parse(R"([{"g": "2024-01-01", "v": 2.0}, {"g": "2024-01-31", "v": 1.0},
                                                {"g": "2024-02-29", "v": 4.0}, {"g": null, "v": 8.0}])"));
  }
}

// One number for a whole table. Unlike the grouped read, it leaves out infinite values, so the
// largest amount is 20 here and infinity there.
TEST_F(StoreQueryTest, SingleAggregates) {
  // A plain count ignores its column, even one that does not exist. With no operation, or an empty
  // one, the rows are counted. A sum with no readable number, such as South's "abc", is null and
  // not 0.
  struct Case {
    AggregateQuery query;
    Json value;
  } cases[] = {
      {{}, 6},
      {{.operation = ""}, 6},
      {{.operation = "count", .column = "nope"}, 6},
      {{.operation = "COUNT", .filters = O({{"region", "nowhere"}})}, 0},
      {{.operation = " Mean ", .column = "qty"}, 1019.5 / 4},
      {{.operation = "sum", .column = "AMOUNT"}, 32.0},  // the infinite value is left out
      {{.operation = "max", .column = "amount"}, 20.0},
      {{.operation = "sum", .column = "id", .filters = O({{"region", L("north", "south")}})}, 12.0},
      {{.operation = "min", .column = "qty"}, 0.0},
      {{.operation = "sum", .column = "qty", .filters = O({{"region", "south"}})}, nullptr},
      {{.operation = "count_distinct", .column = "region"}, 6},
      {{.operation = "nunique", .column = "city", .drill_filters = L(O({{"col", "region"}, {"op", "!="},
                                                                         {"val", "west"}}))},
       5},
  };
  for (const auto& c : cases) {
    const Json got = get_aggregated_value("sales", c.query);
    EXPECT_EQ(got, c.value) << c.query.operation.dump() << " " << c.query.column.dump();
    // The type is compared as well as the value: counts are integers, the other results are
    // floating even when whole, and a missing result is null.
    EXPECT_EQ(got.type(), c.value.type()) << c.query.operation.dump() << " " << got.dump();
  }

  // An operation of blanks only is refused, although an empty one counts rows. The message keeps
  // the operation as written, while the grouped read lower-cases it. The column is not trimmed
  // here, so " qty" is not found.
  struct Failure {
    AggregateQuery query;
    std::string message;
  } failures[] = {
      {{.operation = "MEDIAN", .column = "qty"}, "Unsupported aggregation operation: MEDIAN"},
      {{.operation = "  "}, "Unsupported aggregation operation:   "},
      {{.operation = "sum"}, "Column '*' not found"},
      {{.operation = "count_distinct", .column = "*"}, "Column '*' not found"},
      {{.operation = "avg", .column = nullptr}, "Column 'None' not found"},
      {{.operation = "sum", .column = " qty"}, "Column ' qty' not found"},
  };
  for (const auto& f : failures)
    EXPECT_EQ(failure_of([&] { get_aggregated_value("sales", f.query); }), f.message) << f.message;
  // The missing table is reported before the operation is looked at.
  EXPECT_EQ(failure_of([] { get_aggregated_value("missing", {.operation = "median"}); }), "<another failure>");
}

// A plain table read answers a failure with an empty frame and a printed message instead of an
// exception, with a single exception tested at the end.
TEST_F(StoreQueryTest, TableReadsNeverFail) {
  EXPECT_EQ(load_table_as_dataframe("sales").num_rows(), 6u);
  EXPECT_EQ(load_table_as_dataframe("sales", {.limit = 2}).num_rows(), 2u);
  // A limit of 0 means no limit for this read, whereas a grouped statement raises it to 1.
  EXPECT_EQ(load_table_as_dataframe("sales", {.limit = 0}).num_rows(), 6u);
  frame::Frame all = load_table_as_dataframe(" SALES ");
  EXPECT_EQ(all.columns(), (std::vector<std::string>{"id", "region", "city", "qty", "date_text", "note",
                                                     "order_date", "amount"}));
  // Declared outside the lambda so that the frame can be looked at once the output has been
  // captured.
  frame::Frame none;
  const std::string out = captured_stdout([&] {
    none = load_table_as_dataframe("missing");
    // Filters given as a list instead of an object also end in a frame without columns. A filter
    // that simply matches no row is a different outcome.
    EXPECT_EQ(load_table_as_dataframe("sales", {.filters = L("region")}).num_columns(), 0u);
  });
  EXPECT_EQ(none.num_columns(), 0u);
  EXPECT_EQ(none.num_rows(), 0u);
  // The printed text must hold both the fixed opening and the name of the table, so that the
  // failed read can be found from it.
  EXPECT_NE(out.find("DuckDB okuma hatası: "), std::string::npos);
  EXPECT_NE(out.find("missing"), std::string::npos);

  // Except a read the request's time limit stopped: that is no empty table, and the caller
  // answers the limit.
  sql::DeadlineScope deadline(std::chrono::milliseconds(0), "time limit");
  try {
    // The limit of zero has already run out when this read starts. Its scope lasts to the end of
    // the test, so a read meant to succeed has to come before it.
    load_table_as_dataframe("sales");
    ADD_FAILURE() << "a timed-out read gave a frame";
  } catch (const sql::Error& e) {
    EXPECT_TRUE(e.is_timed_out()) << e.what();
  }
}

// Points need a number in both columns and come back ordered by x. The label column is optional.
TEST_F(StoreQueryTest, ScatterPointsAreNumericFilteredSampledAndOrdered) {
  make_mixed_view();
  // Only rows 1, 3 and 4 have a finite amount and a readable qty. Column names are trimmed and
  // matched in any case, and a limit of 0 takes no sample.
  frame::Frame df = get_scatter_points_dataframe("sales", {.x_column = " AMOUNT ", .y_column = "qty", .limit = 0});
  EXPECT_EQ(frame::to_records(df), Json::parse(R"([{"x_metric_value": -3.0, "metric_value": 7.0},
                                                  {"x_metric_value": 5.0, "metric_value": 0.0},
                                                  {"x_metric_value": 10.0, "metric_value": 12.5}])"));
  // The same column may serve as x and y. The label is asked for as "İl" but comes back under its
  // stored name, İL.
  df = get_scatter_points_dataframe(
      "mixed", {.x_column = "revenue", .y_column = "Revenue", .label_column = "İl", .limit = nullptr});
  EXPECT_EQ(df.columns(), (std::vector<std::string>{"x_metric_value", "metric_value", "İL"}));
  // inf reads as a number here; the row without a city keeps its null label.
  Json points = frame::to_records(df);
  // Five of the six rows: only the one with a NULL amount is dropped, and the one with the
  // infinite amount stays.
  ASSERT_EQ(points.size(), 5u);
  // Infinity sorts after every finite x, so row 5 is the last point, and its missing city does not
  // remove it.
  EXPECT_EQ(df.column("x_metric_value").floats().back(), kInf);
  EXPECT_TRUE(points.back()["İL"].is_null());
  // The last point has been checked by itself and is taken off because JSON text cannot write
  // infinity. The other four can then be compared as a whole.
  points.erase(points.size() - 1);
  EXPECT_EQ(points, Json::parse(R"([{"x_metric_value": -3.0, "metric_value": -3.0, "İL": "Ankara"},
                                   {"x_metric_value": 5.0, "metric_value": 5.0, "İL": "IĞDIR"},
                                   {"x_metric_value": 10.0, "metric_value": 10.0, "İL": "İstanbul"},
                                   {"x_metric_value": 20.0, "metric_value": 20.0, "İL": "izmir"}])"));

  // A limit samples the filtered points repeatably, then orders them.
  df = get_scatter_points_dataframe("sales", {.x_column = "amount", .y_column = "amount", .limit = 3});
  ASSERT_EQ(df.num_rows(), 3u);
  // Refers to the column inside df, so it may be used only until df is assigned again below.
  const auto& xs = df.column("x_metric_value").floats();
  EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
  // The second read must choose the same three of the five points, not merely the same number of
  // them.
  EXPECT_TRUE(frame::to_records(df) ==
              frame::to_records(get_scatter_points_dataframe("sales", {.x_column = "amount", .y_column = "amount", .limit = 3})));
  // A limit above the number of points returns them all.
  EXPECT_EQ(get_scatter_points_dataframe("sales", {.x_column = "amount", .y_column = "amount", .limit = 50}).num_rows(),
            5u);

  // A label of blanks counts as none, so the empty result has just the two value columns.
  df = get_scatter_points_dataframe("sales", {.x_column = "amount", .y_column = "qty", .label_column = " ",
                                              .filters = O({{"region", "nowhere"}})});
  EXPECT_EQ(df.num_rows(), 0u);
  EXPECT_EQ(df.columns(), (std::vector<std::string>{"x_metric_value", "metric_value"}));

  // The columns are checked in the order x, y, label: in the second case both y and label are
  // unknown and only y is reported. "*" is not accepted as a column here.
  struct Failure {
    ScatterQuery query;
    std::string message;
  } failures[] = {
      {{.x_column = "", .y_column = "qty"}, "Scatter x column '' not found"},
      {{.x_column = "amount", .y_column = "nope", .label_column = "nope"}, "Scatter y column 'nope' not found"},
      {{.x_column = "amount", .y_column = "*"}, "Scatter y column '*' not found"},
      {{.x_column = "amount", .y_column = "qty", .label_column = "town"}, "Scatter label column 'town' not found"},
  };
  for (const auto& f : failures)
    EXPECT_EQ(failure_of([&] { get_scatter_points_dataframe("sales", f.query); }), f.message) << f.message;
  // A limit that is no number fails the scatter read, where the grouped statement above passed
  // over the text "2.5" and ran without a limit.
  EXPECT_ANY_THROW(get_scatter_points_dataframe("sales", {.x_column = "amount", .y_column = "qty", .limit = "many"}));
}

}  // namespace
}  // namespace vx::store::testing
