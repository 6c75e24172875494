// The health-check fixture: identifiers, row generator, table ensure step and virtual subject.
#include "data/subjects/fixture_dataset.h"

#include "data/store/rebuild.h"
#include "platform/frame/civil_time.h"
#include "platform/json/members.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vx::admin {

namespace {

using vx::frame::Column;
using vx::frame::Frame;

// Generates a small, fixed sales table, makes sure the store holds it, and describes it as a
// virtual subject with one dataset. The generator yields the same frame on each call; the ensure
// step compares its column names with the stored table and writes only when the table is missing,
// unreadable or lacks a column. The subject and target functions then put the row count into
// records. Table reads and writes go through the FixtureStore handed in, for which
// local_fixture_store supplies the real one.
struct Country {
  const char* name;
  const char* city;
  const char* territory;
  const char* state;
};

// A position here is the loop index `ci`, and one in kStatuses is `si`. Both also enter
// quantities, prices, days and codes, so reordering entries changes the generated rows, and a new
// entry is not used until the loop bounds of 3 grow with it.
constexpr std::array<Country, 3> kCountries = {{{"France", "Paris", "EMEA", "IDF"},
                                                {"Germany", "Berlin", "EMEA", "BE"},
                                                {"USA", "San Francisco", "NA", "CA"}}};
constexpr std::array<const char*, 3> kProductLines = {"Classic Cars", "Motorcycles", "Planes"};
constexpr std::array<const char*, 3> kStatuses = {"Shipped", "Cancelled", "Resolved"};
constexpr std::int64_t kFirstOrderNumber = 10000;

// 7 becomes "07" and 12 stays "12". Callers pass a year modulo 100, a month or a day, so the
// result is two characters wide.
std::string two_digits(std::int64_t v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

// The generated columns, filled row by row in the order of the fixture's column table.
struct Columns {
  // Each vector gets exactly one push per generated row, so all have the same length when the
  // frame is built. A new column needs a push in the loop and an entry in from_columns.
  std::vector<std::int64_t> ordernumber, quantityordered, orderlinenumber, qtr_id, month_id, year_id;
  std::vector<double> priceeach, sales, msrp;
  std::vector<std::int64_t> orderdate;
  std::vector<std::string> status, productline, productcode, customername, phone, addressline1, addressline2,
      city, state, postalcode, country, territory, contactlastname, contactfirstname, dealsize, std_year,
      std_quarter, std_month, std_day, std_country, std_city;
};

Json frame_columns_json(const Frame& df) {
  Json out = Json::array();
  for (const auto& c : df.columns()) out.push_back(c);
  return out;
}

// Describes the generated frame, not the table in the store: the count and columns stay the same
// even if the stored table has extra columns.
Json table_info_of(const Frame& df) {
  return {{"table_name", HEALTH_CHECK_FIXTURE_TABLE},
          {"row_count", static_cast<std::int64_t>(df.num_rows())},
          {"columns", frame_columns_json(df)}};
}

Json etl_record(std::int64_t row_count) {
  return {{"id", HEALTH_CHECK_FIXTURE_ETL_ID},
          {"name", HEALTH_CHECK_FIXTURE_ETL_NAME},
          {"duckdb_table", HEALTH_CHECK_FIXTURE_TABLE},
          {"row_count", row_count}};
}

// The "etl" array holds exactly one record, which resolve_health_check_fixture_target relies on
// when it takes element 0.
Json subject_record(std::int64_t row_count) {
  return {{"id", HEALTH_CHECK_FIXTURE_SUBJECT_ID},
          {"name", HEALTH_CHECK_FIXTURE_SUBJECT_NAME},
          {"enabled", true},
          {"internal_fixture", true},
          {"etl", Json::array({etl_record(row_count)})}};
}

// The first present, non-zero integer among `values`, else 0.
std::int64_t first_count(std::initializer_list<const Json*> values) {
  for (const Json* v : values) {
    // A null pointer stands for an absent member. Zero is falsy and skipped, so a later candidate
    // can still supply the count.
    if (v == nullptr || !v->is_number() || !py::truthy(*v)) continue;
    // A fractional count is cut toward zero: 216.9 gives 216.
    return v->is_number_integer() ? v->get<std::int64_t>() : static_cast<std::int64_t>(v->get<double>());
  }
  return 0;
}

using json::member;

}  // namespace

const FixtureStore& local_fixture_store() {
  // Built once, on the first call, and kept for the rest of the run, so callers may hold the
  // returned reference.
  static const FixtureStore store{
      // Existence first: reading a missing table would print the engine's error on every run.
      [](std::string_view table) -> std::optional<vx::store::TableInfo> {
        if (!vx::store::table_exists(table)) return std::nullopt;
        return vx::store::get_table_info(table);
      },
      [](const Frame& df, std::string_view table) { return vx::store::create_table_from_dataframe(df, table); }};
  return store;
}

bool is_health_check_fixture_subject(const Json& subject_id) {
  // Only texts and whole numbers can name the fixture; null, booleans and fractional numbers are
  // turned away before the text comparison. Blanks around a text id are ignored.
  if (!subject_id.is_string() && !subject_id.is_number_integer()) return false;
  return py::strip(py::str(subject_id)) == std::to_string(HEALTH_CHECK_FIXTURE_SUBJECT_ID);
}

bool is_health_check_fixture_etl(const Json& etl_id) {
  if (!etl_id.is_string() && !etl_id.is_number_integer()) return false;
  return py::strip(py::str(etl_id)) == HEALTH_CHECK_FIXTURE_ETL_ID;
}

Frame build_health_check_fixture_dataframe() {
  Columns c;
  std::int64_t order_number = kFirstOrderNumber;
  // 2 years x 12 months x 3 countries x 3 statuses give 216 rows, numbered 10000 to 10215.
  // get_health_check_fixture_subject repeats the 216 as a constant, so a change to these loops
  // must be made there too.
  for (std::int64_t year : {2003, 2004}) {
    for (std::int64_t month = 1; month <= 12; ++month) {
      // Integer division groups the months by three: month 3 gives quarter 1, month 4 gives 2 and
      // month 12 gives 4.
      const std::int64_t quarter = (month - 1) / 3 + 1;
      for (std::int64_t ci = 0; ci < 3; ++ci) {
        const Country& country = kCountries[static_cast<std::size_t>(ci)];
        for (std::int64_t si = 0; si < 3; ++si) {
          // The formulas use only the loop indexes, so the rows are reproducible. January with ci
          // = 0 and si = 0 gives quantity 19, price 43 and sales 817; December with ci = 2 and si
          // = 2 gives 42, 100 and 4200.
          const std::int64_t quantity = 18 + month + 4 * ci + 2 * si;
          const double price_each = static_cast<double>(42 + 17 * ci + 6 * si + month);
          const double sales = static_cast<double>(quantity) * price_each;
          // Days fall between 4 and 20, so each is valid in any month, February included.
          const std::int64_t day = std::min<std::int64_t>(24, 4 + 5 * ci + 3 * si);
          const std::string yy = two_digits(year % 100);
          const std::string mm = two_digits(month);
          const std::string iso_day = std::to_string(year) + "-" + mm + "-" + two_digits(day);

          c.ordernumber.push_back(order_number);
          c.quantityordered.push_back(quantity);
          c.priceeach.push_back(price_each);
          c.orderlinenumber.push_back(si + 1);
          c.sales.push_back(sales);
          // The date is stored as midnight of its day, in nanoseconds: the day number times the
          // nanoseconds of a day.
          c.orderdate.push_back(vx::frame::civil::days_from_civil(year, static_cast<unsigned>(month),
                                                                  static_cast<unsigned>(day)) *
                                vx::frame::civil::kNsPerDay);
          c.status.push_back(kStatuses[static_cast<std::size_t>(si)]);
          c.qtr_id.push_back(quarter);
          c.month_id.push_back(month);
          c.year_id.push_back(year);
          // Adding the month rotates the product lines, so a country and status pair does not stay
          // tied to one line: for ci = 0 and si = 0, January gives index 1 (Motorcycles) and
          // February index 2 (Planes).
          c.productline.push_back(kProductLines[static_cast<std::size_t>((month + ci + si) % 3)]);
          c.msrp.push_back(price_each + 25);
          // ci = 1, si = 2 in March gives "S2303". The year is not part of it, so each code occurs
          // once in 2003 and again in 2004; the order number is what is unique per row.
          c.productcode.push_back("S" + std::to_string(ci + 1) + std::to_string(si + 1) + mm);
          c.customername.push_back(std::string(country.name) + " Customer " + std::to_string(si + 1));
          c.phone.push_back("+1-555-" + yy + mm + std::to_string(ci) + std::to_string(si));
          c.addressline1.push_back(std::string(country.city) + " Main Street " + std::to_string(month));
          c.addressline2.push_back("");
          c.city.push_back(country.city);
          c.state.push_back(country.state);
          c.postalcode.push_back(yy + mm + std::to_string(ci) + std::to_string(si));
          c.country.push_back(country.name);
          c.territory.push_back(country.territory);
          c.contactlastname.push_back("Contact" + std::to_string(ci));
          c.contactfirstname.push_back("User" + std::to_string(si));
          // The lower bounds are inclusive: 1500 is Medium and 2500 is Large. The 817 of the first
          // row is Small.
          c.dealsize.push_back(sales >= 2500 ? "Large" : (sales >= 1500 ? "Medium" : "Small"));
          c.std_year.push_back(std::to_string(year));
          c.std_quarter.push_back(std::to_string(year) + "Q" + std::to_string(quarter));
          c.std_month.push_back(std::to_string(year) + "-" + mm);
          c.std_day.push_back(iso_day);
          c.std_country.push_back(country.name);
          c.std_city.push_back(country.city);
          ++order_number;
        }
      }
    }
  }
  // Copied before c.orderdate is moved from below; std_date and orderdate hold the same values.
  const std::vector<std::int64_t> std_date = c.orderdate;
  return Frame::from_columns({
      {"ordernumber", Column::int64(std::move(c.ordernumber))},
      {"quantityordered", Column::int64(std::move(c.quantityordered))},
      {"priceeach", Column::float64(std::move(c.priceeach))},
      {"orderlinenumber", Column::int64(std::move(c.orderlinenumber))},
      {"sales", Column::float64(std::move(c.sales))},
      {"orderdate", Column::datetime(std::move(c.orderdate))},
      {"status", Column::strings(c.status)},
      {"qtr_id", Column::int64(std::move(c.qtr_id))},
      {"month_id", Column::int64(std::move(c.month_id))},
      {"year_id", Column::int64(std::move(c.year_id))},
      {"productline", Column::strings(c.productline)},
      {"msrp", Column::float64(std::move(c.msrp))},
      {"productcode", Column::strings(c.productcode)},
      {"customername", Column::strings(c.customername)},
      {"phone", Column::strings(c.phone)},
      {"addressline1", Column::strings(c.addressline1)},
      {"addressline2", Column::strings(c.addressline2)},
      {"city", Column::strings(c.city)},
      {"state", Column::strings(c.state)},
      {"postalcode", Column::strings(c.postalcode)},
      {"country", Column::strings(c.country)},
      {"territory", Column::strings(c.territory)},
      {"contactlastname", Column::strings(c.contactlastname)},
      {"contactfirstname", Column::strings(c.contactfirstname)},
      {"dealsize", Column::strings(c.dealsize)},
      {"std_date", Column::datetime(std_date)},
      {"std_year", Column::strings(c.std_year)},
      {"std_quarter", Column::strings(c.std_quarter)},
      {"std_month", Column::strings(c.std_month)},
      {"std_day", Column::strings(c.std_day)},
      {"std_country", Column::strings(c.std_country)},
      {"std_city", Column::strings(c.std_city)},
  });
}

Json ensure_health_check_fixture_table(const FixtureStore& duckdb_manager) {
  const Frame df = build_health_check_fixture_dataframe();
  std::optional<vx::store::TableInfo> info;
  try {
    info = duckdb_manager.get_table_info(HEALTH_CHECK_FIXTURE_TABLE);
  } catch (...) {
    info.reset();  // an unreadable table is written anew, like a missing one
  }
  if (info) {
    // Only column names are compared. Extra columns, other types or other rows do not cause a
    // rewrite, and a complete table is left untouched, so repeated calls write once at most while
    // it stays in place.
    const std::set<std::string> present(info->columns.begin(), info->columns.end());
    const bool complete = std::all_of(df.columns().begin(), df.columns().end(),
                                      [&](const std::string& c) { return present.count(c) > 0; });
    if (complete) return table_info_of(df);
  }
  // A false result becomes an exception, so a returned description means the table was found
  // complete or has just been written.
  if (!duckdb_manager.create_table_from_dataframe(df, HEALTH_CHECK_FIXTURE_TABLE))
    throw std::runtime_error("Failed to create bundled health check fixture table");
  return table_info_of(df);
}

Json get_health_check_fixture_subject(const FixtureStore* duckdb_manager, bool ensure) {
  std::int64_t row_count = 216;
  if (ensure) {
    // The store pointer may be null only when `ensure` is false, since the record is then built
    // without touching the store.
    if (duckdb_manager == nullptr) throw std::runtime_error("duckdb_manager is required when ensure=True");
    const Json info = ensure_health_check_fixture_table(*duckdb_manager);
    if (const std::int64_t n = first_count({member(info, "row_count")}); n != 0) row_count = n;
  }
  return subject_record(row_count);
}

Json resolve_health_check_fixture_target(const FixtureStore& duckdb_manager) {
  // The table is ensured here, so the subject below is asked for with `ensure` false; otherwise
  // the frame would be generated and the table checked a second time.
  const Json info = ensure_health_check_fixture_table(duckdb_manager);
  Json subject = get_health_check_fixture_subject(&duckdb_manager, false);
  Json etl = subject["etl"][0];  // a separate copy; the subject keeps its own record
  // The count of the ensured table wins; the one in the dataset record serves only if the first is
  // absent or zero.
  const std::int64_t row_count = first_count({member(info, "row_count"), member(etl, "row_count")});
  etl["row_count"] = row_count;
  // The names are copied out first because `subject` and `etl` are moved into the answer below.
  const Json subject_name = subject["name"];
  const Json etl_name = etl["name"];
  return {{"subject_id", HEALTH_CHECK_FIXTURE_SUBJECT_ID},
          {"subject_name", subject_name},
          {"etl_id", HEALTH_CHECK_FIXTURE_ETL_ID},
          {"etl_name", etl_name},
          {"table_name", HEALTH_CHECK_FIXTURE_TABLE},
          {"row_count", row_count},
          {"subject", std::move(subject)},
          {"etl", std::move(etl)}};
}

}  // namespace vx::admin
