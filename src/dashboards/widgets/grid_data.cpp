// The grid page: window, select list, filters and row conversion.
#include "dashboards/widgets/grid_data.h"

#include "app/common/request_helpers.h"
#include "dashboards/widgets/widget_filters.h"
#include "data/store/store.h"
#include "data/subjects/dataset_access.h"
#include "platform/frame/records.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/sql/quote.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vx::dashboards {
namespace {

// The bound whole_number holds oversized input at, and the offset grid_window falls back to when a
// page number times the limit would not fit.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A whole decimal number with blanks around it and a sign; one too large for 64 bits is held
// at the largest (or smallest) value.
std::optional<std::int64_t> whole_number(const std::string& raw) {
  const std::string text = py::strip(raw);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    // The sign comes off by hand because from_chars takes no leading "+". A second sign, as in
    // "--5", then fails the digit check.
    digits.remove_prefix(1);
  }
  // from_chars alone would stop at the first other character and read "12abc" as 12, so the whole
  // text is checked first. Empty text and a lone sign give no number either.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // On overflow from_chars leaves value untouched, so without this line a huge number would read
  // as 0.
  if (ec == std::errc::result_out_of_range) return negative ? -kMax : kMax;
  return negative ? -value : value;
}

}  // namespace

// Turns the raw limit and page texts into a window without ever failing. With limit "50" and page
// "3", and a cap of at least 50, the offset is (3 - 1) * 50 = 100.
GridWindow grid_window(const std::optional<std::string>& limit, const std::optional<std::string>& page,
                       bool lightweight) {
  GridWindow w;
  // A missing, malformed, zero or negative page reads as page 1, which keeps the offset from going
  // below zero.
  w.page = std::max<std::int64_t>(1, page ? whole_number(*page).value_or(1) : 1);
  // Without a limit the page number selects nothing: read_grid_page adds LIMIT and OFFSET only
  // when a limit is set.
  if (!limit || py::strip(*limit).empty()) return w;
  if (std::optional<std::int64_t> n = whole_number(*limit)) {
    // Raised to at least 1, since the limit is a divisor below. The uncapped number is kept so
    // that read_grid_page can tell whether the cap cut it.
    w.requested_limit = std::max<std::int64_t>(1, *n);
    w.limit = std::min(*w.requested_limit, lightweight ? kGridLightCap : kGridCap);
  } else {
    w.limit = kGridMalformedLimit;
  }
  // Past the largest offset the page is simply empty.
  w.offset = (w.page - 1) > kMax / *w.limit ? kMax : (w.page - 1) * *w.limit;
  return w;
}

// JSON has no form for NaN or infinity, so they become null, as does a list holding a single null.
// An empty list or [null, null] stays as it is.
Json _normalize_preview_json_scalar(const Json& value) {
  if (value.is_number_float() && !std::isfinite(value.get<double>())) return nullptr;
  if (value.is_array() && value.size() == 1 && value[0].is_null()) return nullptr;
  return value;
}

// One object per row, keyed by column name; a frame without rows gives an empty list, not null.
Json grid_rows(const frame::Frame& df) {
  const frame::JsonOptions options{.nan_as_null = true, .dates = frame::DateForm::text};
  const std::vector<std::string>& names = df.columns();
  Json data = Json::array();
  for (std::size_t row = 0; row < df.num_rows(); ++row) {
    Json clean = Json::object();
    for (std::size_t c = 0; c < names.size(); ++c)
      clean[names[c]] = _normalize_preview_json_scalar(frame::cell_json(df.column_at(c), row, options));
    data.push_back(std::move(clean));
  }
  return data;
}

WidgetAnswer read_grid_page(const std::string& table_name, const std::string& columns, const GridWindow& window,
                            const Json& filters) {
  try {
    const std::optional<store::TableInfo> info = store::get_table_info(table_name);
    const std::vector<std::string> valid = info ? info->columns : std::vector<std::string>{};
    std::string cols_query = "*";
    if (!columns.empty() && columns != "*") {
      std::string picked;
      for (const std::string& part : py::split(columns, ",")) {
        const std::string name = py::strip(part);
        // Only exact, case-sensitive matches with the table's own columns enter the statement;
        // other names are dropped without an error.
        if (name.empty() || std::find(valid.begin(), valid.end(), name) == valid.end()) continue;
        picked += (picked.empty() ? "" : ", ") + sql::quote_identifier(name);
      }
      // If no requested name survives, the select list stays "*" and the page carries every
      // column.
      if (!picked.empty()) cols_query = picked;
    }
    store::SqlStatement query = widget_where(table_name, filters);
    // The filter clause goes after FROM in the same statement object, so its bound parameters stay
    // with it.
    query.sql = "SELECT " + cols_query + " FROM " + sql::quote_identifier(table_name) + query.sql;
    if (window.limit)
      query.sql += " LIMIT " + std::to_string(*window.limit) + " OFFSET " + std::to_string(window.offset);
    log::print("[GridDataAPI] query=" + query.sql);
    // A page is a window of the table's own row order: without it, the engine's parallel scan
    // hands out rows in any order, and the same page twice shares few rows.
    const frame::Frame df = run_widget_query(query, window.limit.has_value());
    Json body = {{"data", grid_rows(df)},
                 {"columns", df.columns()},
                 {"page", window.page},
                 {"limit", window.limit ? Json(*window.limit) : Json()},
                 {"requested_limit", window.requested_limit ? Json(*window.requested_limit) : Json()},
                 {"truncated", window.requested_limit && window.limit && *window.requested_limit > *window.limit}};
    // Counts the rows of this page, not those of the whole table.
    body["row_count"] = body["data"].size();
    return {200, std::move(body)};
  } catch (const std::exception& e) {
    log::print(std::string("Error fetching grid data: ") + e.what());
    return {500, {{"error", e.what()}}};
  }
}

WidgetAnswer get_grid_data(const GridRequest& request) {
  const Json filters = read_widget_filters(request.current_filters);
  // Letter case is ignored but blanks are not: "YES" selects the lower cap, " yes" does not.
  const std::string light = py::lower(request.lightweight.value_or("0"));
  const GridWindow window = grid_window(request.limit, request.page, light == "1" || light == "true" || light == "yes");
  if (!request.etl_id || request.etl_id->empty()) return {400, {{"error", common::tr("dashboard.widget_etl_id_required")}}};
  const std::optional<subjects::DatasetRecord> dataset = subjects::find_allowed_dataset(*request.etl_id);
  if (!dataset) return {404, {{"error", common::tr("dashboard.widget_etl_not_found")}}};
  // A dataset that is found but has no table name yet gets its own message, though the status is
  // 404 as well.
  const Json table = dataset->etl.value("duckdb_table", Json());
  if (!table.is_string() || table.get<std::string>().empty()) return {404, {{"error", common::tr("dashboard.widget_table_not_ready")}}};
  return read_grid_page(table.get<std::string>(), request.columns.value_or("*"), window, filters);
}

}  // namespace vx::dashboards
