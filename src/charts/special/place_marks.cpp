/*
 * Decides whether a dataset's text columns hold countries or cities and writes the answer into
 * their column entries. add_place_marks samples each text column from the store and passes its
 * distinct values to place_kind, which tests them against the country and coordinate tables that
 * the map builders use too.
 */
#include "charts/special/place_marks.h"

#include "charts/special/country_codes.h"
#include "charts/special/geo_coords.h"
#include "data/store/result_frame.h"
#include "data/store/store_connection.h"
#include "platform/frame/records.h"
#include "platform/py/str_methods.h"
#include "platform/sql/quote.h"

namespace vx::charts::maps {
namespace {

// The rows looked at, and the distinct values of a column taken from them.
constexpr int kSampleRows = 2000;
constexpr int kDistinctValues = 100;

bool is_country(const std::string& value) {
  const std::string code = to_iso3_text(value);
  return !code.empty() && (_ISO3_TO_NAME().count(code) > 0 || country_centroid(code).has_value());
}

}  // namespace

std::string place_kind(const std::vector<std::string>& values) {
  std::size_t present = 0, countries = 0, cities = 0;
  for (const std::string& raw : values) {
    const std::string value = py::strip(raw);
    if (value.empty()) continue;
    ++present;
    // Countries are tested first, so a name known as both counts once, as a country.
    if (is_country(value)) ++countries;
    else if (city_coords(value)) ++cities;
  }
  if (present == 0) return {};
  // Whole-number form of a four-in-five share. Of 5 values, 4 countries give 20 >= 20; 3 countries
  // and 1 city miss here but pass the next test as "city".
  if (countries * 5 >= present * 4) return "country";
  if ((countries + cities) * 5 >= present * 4) return "city";
  return {};
}

void add_place_marks(json::Json& data, const std::string& table) {
  auto columns = data.find("columns_data");
  if (columns == data.end() || !columns->is_array()) return;
  store::ConnectionPtr conn = store::get_connection();
  for (json::Json& entry : *columns) {
    if (!entry.is_object() || entry.value("type", json::Json()) != "string" || !entry.value("name", json::Json()).is_string())
      continue;
    const std::string q = sql::quote_identifier(entry["name"].get<std::string>());
    // The inner limit bounds the rows read before duplicates and nulls are removed, so a column
    // that is null throughout the sample yields no values.
    sql::duckdb::Result result = conn->query("SELECT DISTINCT CAST(" + q + " AS VARCHAR) FROM (SELECT " + q + " FROM " +
                                             sql::quote_identifier(table) + " LIMIT " + std::to_string(kSampleRows) +
                                             ") AS sample WHERE " + q + " IS NOT NULL LIMIT " +
                                             std::to_string(kDistinctValues));
    const frame::Frame values = store::result_to_frame(result);
    std::vector<std::string> texts;
    for (std::size_t r = 0; r < values.num_rows(); ++r) {
      const json::Json cell = frame::cell_json(values.column_at(0), r);
      if (cell.is_string()) texts.push_back(cell.get<std::string>());
    }
    // Without a verdict the entry is left untouched.
    if (const std::string kind = place_kind(texts); !kind.empty()) entry["place"] = kind;
  }
}

}  // namespace vx::charts::maps
