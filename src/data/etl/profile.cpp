// Dataset column profiling.
#include "data/etl/profile.h"

#include "data/etl/identifier_columns.h"
#include "data/etl/statistics_store.h"
#include "data/store/store.h"
#include "platform/frame/stats.h"
#include "platform/frame/text_form.h"
#include "platform/py/datetime.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace vx::etl {
namespace {

// Turns a sample of rows into a JSON profile and, for refreshes, hands it to the statistics store.
// _analyze_columns does the measuring: it builds one entry per column, then ranks the finished
// entries with top_by for the two top lists. The snapshot function and refresh_etl_statistics
// differ in where the sample comes from and whether the result is stored. The row count travels
// separately from the sample, so it can describe the whole dataset while the ratios describe the
// sampled rows. Ratios and scores are rounded to 4 decimals; non-finite numbers pass through the
// rounding unchanged.
double round4(double x) { return std::isfinite(x) ? py::round_half_even(x, 4) : x; }

bool missing(const Json& v) { return v.is_null() || (v.is_number_float() && std::isnan(v.get<double>())); }

std::vector<std::size_t> present_rows(const frame::Column& col) {
  std::vector<std::size_t> rows;
  rows.reserve(col.size());
  for (std::size_t i = 0; i < col.size(); ++i)
    if (!col.is_null(i)) rows.push_back(i);
  return rows;
}

// Flags count as 1 and 0. A type without a numeric reading gives NaN, which _analyze_columns drops
// before it computes any figure.
double number_at(const frame::Column& col, std::size_t i) {
  switch (col.type()) {
    case frame::Type::int64: return static_cast<double>(col.ints()[i]);
    case frame::Type::float64: return col.floats()[i];
    case frame::Type::boolean: return col.bools()[i] ? 1.0 : 0.0;
    default: return std::nan("");
  }
}

// Shannon entropy of the text counts divided by its maximum, log2 of the number of distinct texts.
// Texts a, a, a, b give p = 0.75 and 0.25, entropy 0.8113, and divided by log2(2) = 1 the score is
// 0.8113; a, a, b, b gives 1.0.
double variability_of(const frame::Column& col, const std::vector<std::size_t>& rows) {
  if (rows.empty()) return 0.0;
  const frame::CellText text(col);
  std::unordered_map<std::string, std::size_t> counts;
  for (std::size_t i : rows) ++counts[text(i)];
  // With one distinct text the divisor below would be log2(1) = 0, so this case has to leave here.
  if (counts.size() < 2) return 0.0;
  const double total = static_cast<double>(rows.size());
  double entropy = 0.0;
  for (const auto& [value, count] : counts) {
    const double p = static_cast<double>(count) / total;
    if (p > 0) entropy -= p * std::log2(p);
  }
  return round4(entropy / std::log2(static_cast<double>(counts.size())));
}

// Picks at most five entries of one kind, largest measure first. A null measure, such as the std
// of a number column without values, is left out because the sort reads it as a double.
Json top_by(const Json& columns, const char* kind, const char* measure, const char* out_key) {
  std::vector<const Json*> picked;
  for (const Json& entry : columns)
    if (entry["semantic_type"] == kind && entry.contains(measure) && !entry[measure].is_null()) picked.push_back(&entry);
  // The stable sort keeps columns with equal measures in frame order, so the same data gives the
  // same list.
  std::stable_sort(picked.begin(), picked.end(),
                   [&](const Json* a, const Json* b) { return (*a)[measure].get<double>() > (*b)[measure].get<double>(); });
  Json out = Json::array();
  for (std::size_t i = 0; i < picked.size() && i < 5; ++i)
    out.push_back({{"name", (*picked[i])["name"]}, {out_key, (*picked[i])[measure]}});
  return out;
}

std::string table_name_text(const Json& table_name) {
  // Null is caught before py::str, so it counts as a blank name and not as whatever text stands
  // for null.
  if (table_name.is_null()) return "";
  return py::strip(py::str(table_name));
}

}  // namespace

double _to_float(const Json& value, double default_value) {
  // NaN has to be caught here: it is a number as well, and the next test would return it
  // unchanged. Infinite values do pass through.
  if (missing(value)) return default_value;
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string()) {
    try {
      return py::parse_float(value.get_ref<const std::string&>());
    } catch (...) {
      return default_value;
    }
  }
  return default_value;
}

std::int64_t _to_int(const Json& value, std::int64_t default_value) {
  if (missing(value)) return default_value;
  try {
    if (value.is_number_float()) {
      const double d = value.get<double>();
      // Casting a double outside the 64-bit range is undefined behaviour. The bound 9.2e18 lies
      // just under 2^63 (about 9.22e18), so whatever gets past it fits.
      if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return default_value;
      return static_cast<std::int64_t>(std::trunc(d));
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_string()) return py::parse_int(value.get_ref<const std::string&>());
  } catch (...) {
  }
  return default_value;
}

// Finds the present rows itself; _analyze_columns calls variability_of directly because it already
// has them.
double _categorical_variability_score(const frame::Column& values) { return variability_of(values, present_rows(values)); }

Json _analyze_columns(const frame::Frame& sample_df, std::int64_t row_count) {
  // The detector returns nothing for a frame without rows, so an empty sample has no identifier
  // candidates whatever its columns are called.
  const std::vector<std::string> identifiers = detect_identifier_columns(sample_df);
  const std::set<std::string> identifier_set(identifiers.begin(), identifiers.end());
  const std::int64_t sample_count = static_cast<std::int64_t>(sample_df.num_rows());
  Json columns = Json::array();
  std::int64_t numeric = 0, categorical = 0, identifier = 0;

  for (std::size_t c = 0; c < sample_df.num_columns(); ++c) {
    const frame::Column& col = sample_df.column_at(c);
    const std::string& name = sample_df.columns()[c];
    const std::vector<std::size_t> rows = present_rows(col);
    const double present = static_cast<double>(rows.size());
    // Nulls are measured against the sampled rows, while distinct_ratio below is measured against
    // the present ones. With 100 sampled rows, 80 present and 40 distinct, null_ratio is 0.2 and
    // distinct_ratio 0.5.
    const double null_ratio = sample_count == 0 ? 0.0 : (static_cast<double>(sample_count) - present) / static_cast<double>(sample_count);
    std::int64_t distinct_count = 0;
    {
      const frame::CellText text(col);
      // Distinctness is judged on the cells' text forms, as in variability_of, so one rule serves
      // all column types.
      std::set<std::string> distinct;
      for (std::size_t i : rows) distinct.insert(text(i));
      distinct_count = static_cast<std::int64_t>(distinct.size());
    }
    const double distinct_ratio = rows.empty() ? 0.0 : static_cast<double>(distinct_count) / present;

    Json entry = {{"name", name},
                  {"dtype", store::dtype_text(col)},
                  {"sample_count", sample_count},
                  {"null_ratio", round4(_to_float(null_ratio))},
                  {"distinct_count", _to_int(distinct_count)},
                  {"distinct_ratio", round4(_to_float(distinct_ratio))},
                  {"is_identifier_candidate", identifier_set.count(name) > 0}};
    if (entry["is_identifier_candidate"] == true) ++identifier;

    if (frame::is_numeric(col.type())) {
      entry["semantic_type"] = "numeric";
      ++numeric;
      std::vector<double> numbers;
      numbers.reserve(rows.size());
      for (std::size_t i : rows) {
        const double d = number_at(col, i);
        // NaN has no order, so leaving it in would make the minimum and maximum meaningless.
        if (!std::isnan(d)) numbers.push_back(d);
      }
      if (numbers.empty()) {
        // The keys stay present with null, so readers find the same shape for each numeric column
        // and top_by can skip the entry.
        for (const char* key : {"mean", "std", "min", "max"}) entry[key] = nullptr;
      } else {
        const auto [lo, hi] = std::minmax_element(numbers.begin(), numbers.end());
        // The two values are copied out before numbers is moved into the column, since the
        // iterators lo and hi point into that vector.
        const double smallest = *lo, largest = *hi;
        const frame::Column values = frame::Column::float64(std::move(numbers));
        entry["mean"] = round4(_to_float(frame::mean(values)));
        // The second argument makes this the sample deviation, dividing by n - 1. If the result is
        // NaN, _to_float turns it into 0.0, which also keeps NaN out of the sort in top_by.
        entry["std"] = round4(_to_float(frame::stddev(values, 1)));
        entry["min"] = _to_float(smallest);
        entry["max"] = _to_float(largest);
      }
    } else if (col.type() == frame::Type::datetime) {
      entry["semantic_type"] = "datetime";
      if (rows.empty()) {
        entry["min"] = nullptr;
        entry["max"] = nullptr;
      } else {
        // Datetime cells are held as integer nanoseconds, so the range is found on whole numbers
        // and just the two bounds are turned into text.
        std::int64_t lo = col.ints()[rows.front()], hi = lo;
        for (std::size_t i : rows) lo = std::min(lo, col.ints()[i]), hi = std::max(hi, col.ints()[i]);
        entry["min"] = py::str(py::from_ns(lo));
        entry["max"] = py::str(py::from_ns(hi));
      }
    } else {
      // Whatever is neither numeric nor datetime lands here, general values included, and is
      // scored by its text forms.
      entry["semantic_type"] = "categorical";
      ++categorical;
      entry["variability_score"] = variability_of(col, rows);
    }
    columns.push_back(std::move(entry));
  }

  // The elements of a braced list are evaluated left to right, so both top_by calls read columns
  // before the last element moves it away. Putting "columns" earlier would leave them an emptied
  // array.
  return {{"row_count", _to_int(row_count)},
          {"column_count", _to_int(static_cast<std::int64_t>(sample_df.num_columns()))},
          {"sample_size", _to_int(sample_count)},
          {"numeric_column_count", _to_int(numeric)},
          {"categorical_column_count", _to_int(categorical)},
          {"identifier_candidate_count", _to_int(identifier)},
          {"top_numeric_by_std", top_by(columns, "numeric", "std", "std")},
          {"top_categorical_by_variability", top_by(columns, "categorical", "variability_score", "score")},
          {"columns", std::move(columns)}};
}

Json build_etl_statistics_snapshot(const frame::Frame& df, std::int64_t sample_size) {
  const std::int64_t row_count = static_cast<std::int64_t>(df.num_rows());
  // A frame without rows or a negative sample size is profiled as an empty frame, which gives
  // column_count 0 and an empty column list; row_count still tells the real size.
  const frame::Frame sample = row_count != 0 && sample_size >= 0 ? df.head(sample_size) : frame::Frame();
  return _analyze_columns(sample, row_count);
}

bool has_detailed_etl_statistics(const Json& stats) {
  if (!stats.is_object()) return false;
  const std::int64_t column_count = _to_int(stats.value("column_count", Json()));
  auto columns = stats.find("columns");
  // An empty column list is accepted only when the profile itself claims no columns. With
  // column_count 3, a missing, non-array or empty list means the details are not there.
  if (column_count > 0 && (columns == stats.end() || !columns->is_array() || columns->empty())) return false;
  return stats.contains("top_numeric_by_std") && stats.contains("top_categorical_by_variability") && columns != stats.end();
}

std::optional<Json> refresh_etl_statistics(const Json& etl_id, const Json& table_name, const frame::Frame* df,
                                           std::int64_t sample_size, std::optional<std::int64_t> given_rows) {
  if (!py::truthy(etl_id)) return std::nullopt;
  ensure_etl_stats_table();
  const std::string table = table_name_text(table_name);
  if (table.empty()) return std::nullopt;

  std::int64_t row_count = 0;
  frame::Frame sample;
  if (df && !df->empty()) {
    // given_rows matters on this branch alone: the frame may be just the first rows of a larger
    // dataset, and its own length would then understate the count.
    row_count = given_rows.value_or(static_cast<std::int64_t>(df->num_rows()));
    sample = df->head(std::max<std::int64_t>(sample_size, 0));
  } else {
    if (auto info = store::get_table_info(table)) row_count = info->row_count;
    // A failed read is not fatal. The profile is then made from an empty frame, with the row count
    // found above.
    try {
      if (sample_size >= 0)
        sample = store::execute_query("SELECT * FROM " + store::quote_identifier(table) + " LIMIT " + std::to_string(sample_size));
    } catch (...) {
      sample = frame::Frame();
    }
  }

  Json stats = _analyze_columns(sample, row_count);
  // Taken once, so the stored row and the returned profile carry the same time.
  const std::string updated_at = py::isoformat(py::now_local());
  json::DumpOptions dump;
  dump.ensure_ascii = false;
  // The keys must cover the store's columns, because _replace_etl_stats_row throws on a missing
  // one. stats is dumped before the id, table name and time are added to it; get_etl_statistics
  // puts those three back from the row's own columns.
  const Json payload = {{"etl_id", py::str(etl_id)},
                        {"table_name", table},
                        {"updated_at", updated_at},
                        {"row_count", _to_int(stats.value("row_count", Json(0)))},
                        {"column_count", _to_int(stats.value("column_count", Json(0)))},
                        {"sample_size", _to_int(stats.value("sample_size", Json(0)))},
                        {"numeric_column_count", _to_int(stats.value("numeric_column_count", Json(0)))},
                        {"categorical_column_count", _to_int(stats.value("categorical_column_count", Json(0)))},
                        {"identifier_candidate_count", _to_int(stats.value("identifier_candidate_count", Json(0)))},
                        {"stats_json", json::dumps(stats, dump)}};
  _replace_etl_stats_row(etl_id, payload);
  stats["etl_id"] = py::str(etl_id);
  stats["table_name"] = table;
  stats["updated_at"] = updated_at;
  return stats;
}

}  // namespace vx::etl
