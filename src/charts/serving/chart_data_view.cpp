// The chart data view and its preview.
#include "charts/serving/chart_data_view.h"
#include "data/subjects/dataset_access.h"

#include "charts/serving/chart_data.h"
#include "charts/serving/chart_ref.h"
#include "charts/serving/drill_frames.h"
#include "charts/serving/etl_table.h"
#include "charts/sql/metric_sql.h"
#include "app/common/request_helpers.h"
#include "app/foundation/failure_text.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_data.h"
#include "data/subjects/subject_reads.h"
#include "platform/frame/records.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vx::charts {
namespace {

using json::member_or_null;

// Falsy values, such as null, "", 0 or an empty list, all become "", so a number 0 is not shown as
// "0". Other non-text values take their Python text form.
std::string text_or_empty(const Json& value) {
  if (!py::truthy(value)) return "";
  return value.is_string() ? value.get<std::string>() : py::str(value);
}

// A missing frame, one without rows and one without columns count alike here; the view below uses
// this to decide on its fallbacks and to skip filtering where there is nothing to narrow.
bool frame_empty(const std::optional<frame::Frame>& df) { return !df || df->num_rows() == 0 || df->num_columns() == 0; }

// A whole decimal number with blanks and a sign; 0 or anything else gives the default; one too
// large for 64 bits is still past the cap.
std::int64_t preview_limit(const web::MultiDict& args) {
  const std::string text = py::strip(args.get("limit", ""));
  std::string_view digits = text;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  // The empty check comes first because all_of holds for an empty range: a blank text or a lone
  // "-" must give the default. "12.5" and "1e3" fail on their non-digits and also give 200 rows.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return kPreviewDefaultRows;
  std::int64_t n = 0;
  // After the digit check, overflow is the only way the conversion can fail. It leaves n at 0, so
  // it must be caught before the zero test below, which would otherwise turn a huge limit into the
  // default.
  if (std::from_chars(digits.data(), digits.data() + digits.size(), n).ec == std::errc::result_out_of_range)
    return negative ? 1 : kPreviewMaxRows;
  if (n == 0) return kPreviewDefaultRows;
  // The result lies between 1 and kPreviewMaxRows, which the caller's cast to an unsigned size
  // relies on: "-5" gives 1, "+20" gives 20 and "5000" gives 1000.
  return negative ? 1 : std::min(n, kPreviewMaxRows);
}

// The refusal {"error": text} with the text of `key` in the reader's language.
web::Response error_answer(std::string_view key, int status) { return web::jsonify({{"error", common::tr(key)}}, status); }

}  // namespace

// Tries the sources in order: the metric SQL builder when the chart has a dataset table and a
// spec, then the dataset's rows, or the subject's saved query when there is no dataset id. Access
// to a foreign dataset is settled before anything is read. A frame without rows is still a view;
// nullopt means there is nothing to show at all.
std::optional<ChartDataView> _build_dashboard_chart_data_view(const Json& chart_config, const Json& subject,
                                                              const Json& filters, const Json& drill_filters) {
  if (!chart_config.is_object() || !subject.is_object()) return std::nullopt;
  const Json& spec = member_or_null(chart_config, "metric_spec");
  const Json family = spec.is_object() ? member_or_null(spec, "chart_family") : Json();
  // The spec's chart_family wins over the stored chart_type, and "bar" stands in when neither is
  // set. The emptiness check after stripping is still needed, because a text of blanks is truthy
  // yet strips to "".
  Json type = py::truthy(family) ? family : member_or_null(chart_config, "chart_type");
  std::string chart_type = py::strip(py::truthy(type) ? text_or_empty(type) : "bar");
  if (chart_type.empty()) chart_type = "bar";
  const Json etl_id = member_or_null(chart_config, "etl_id");
  // A chart over another subject's dataset shows it only to whom the dataset's own subject is
  // open (administrators, unrestricted users); to anyone else it has no data, as on the chart
  // data endpoint.
  if (py::truthy(etl_id) && !subject_holds_dataset(subject, etl_id) && !subjects::find_allowed_dataset(etl_id))
    return std::nullopt;
  std::optional<std::string> table;
  if (py::truthy(etl_id)) table = chart_dataset_table(subject, etl_id);

  // Without a table name or an object as spec the builder is skipped and the raw rows below are
  // used.
  if (table && !table->empty() && spec.is_object()) {
    try {
      // The builder works on its own copy, so the caller's chart_config stays as it was.
      Json config = chart_config;
      ChartResult result = _build_metric_sql_chart_result(config, *table, {filters, drill_filters, nullptr, nullptr});
      // The axis columns come from the builder's result here, not from the stored chart, since
      // they must name columns of the plotted frame. No result falls through to the raw rows
      // without a log line.
      if (result)
        return ChartDataView{std::move(result->dataframe), etl_id, result->x_column, result->y_column, chart_type,
                             "metric_sql"};
    } catch (...) {
      // Any exception of the SQL path ends here: it is logged and the raw rows are tried, so a
      // failing metric does not by itself fail the view.
      log::print("[AI DEBUG] Chart dataframe SQL path failed for chart " +
                 py::str(member_or_null(chart_config, "id")) + ": " +
                 foundation::failure_message(std::current_exception()));
    }
  }
  const Json& subject_id = member_or_null(subject, "id");
  const Json stats = subject.contains("stats") ? subject["stats"] : Json::object();
  std::optional<frame::Frame> data;
  if (py::truthy(etl_id)) {
    data = subjects::get_subject_data_with_fallback(subject_id, etl_id, stats, filters, drill_filters);
    if (frame_empty(data) && py::truthy(drill_filters)) {
      // Drill filters on columns the dataset lacks empty the store's read; the rows under the
      // plain filters, with the drill filters that do apply, are what the chart shows.
      std::optional<frame::Frame> base = subjects::get_subject_data_with_fallback(subject_id, etl_id, stats, filters);
      auto [safe, kept] = _apply_safe_drill_filters(base, drill_filters);
      // The recovered rows replace the result only when there are some; otherwise the first read's
      // outcome stands, be it an empty frame or none.
      if (!frame_empty(safe)) {
        log::print("[DrillDown Preview] Recovered from empty result. kept_filters=" + std::to_string(kept.size()) +
                   "/" + std::to_string(drill_filters.size()));
        data = std::move(safe);
      }
    }
  } else {
    // A chart without a dataset: its subject's saved query, narrowed in memory.
    data = subjects::execute_subject_query(subject_id);
    if (!frame_empty(data) && filters.is_object() && !filters.empty()) {
      // Each filter narrows the rows the one before it left, so different columns combine as
      // "and", while the values of one filter combine as "or". The loop ends early once no row is
      // left.
      for (auto it = filters.begin(); it != filters.end() && data->num_rows() > 0; ++it) {
        const std::string key = py::lower(it.key());
        // Fetched anew for each filter, because the take at the end of the step replaces the frame
        // these names belong to.
        const auto& names = data->columns();
        const auto col = std::find_if(names.begin(), names.end(),
                                      [&](const std::string& name) { return py::lower(name) == key; });
        // A filter on an unknown column, or with an empty list of values, leaves the rows alone
        // instead of removing them all.
        if (col == names.end() || (it.value().is_array() && it.value().empty())) continue;
        std::vector<std::string> wanted;
        // A single value is wrapped in a list so that one loop serves both forms. Values become
        // texts like the cells below, so a filter "2024" matches a whole-number cell 2024.
        for (const Json& v : it.value().is_array() ? it.value() : Json::array({it.value()}))
          wanted.push_back(v.is_string() ? v.get<std::string>() : py::str(v));
        const frame::Column& column = data->column_at(static_cast<std::size_t>(col - names.begin()));
        // Row numbers are gathered in ascending order, so the kept rows stay in their order:
        // wanted "North" and "East" over the cells North, South, East gives 0 and 2.
        std::vector<std::int64_t> rows;
        for (std::size_t r = 0; r < data->num_rows(); ++r) {
          const Json cell = frame::cell_json(column, r);
          const std::string text = cell.is_string() ? cell.get<std::string>() : py::str(cell);
          if (std::find(wanted.begin(), wanted.end(), text) != wanted.end()) rows.push_back(static_cast<std::int64_t>(r));
        }
        *data = data->take(rows);
      }
    }
    if (!frame_empty(data) && drill_filters.is_array() && !drill_filters.empty()) {
      auto [safe, kept] = _apply_safe_drill_filters(data, drill_filters);
      if (kept.size() != drill_filters.size())
        log::print("[DrillDown Preview] Some non-ETL drill filters ignored. kept=" + std::to_string(kept.size()) + "/" +
                   std::to_string(drill_filters.size()));
      // Taken even when empty, unlike in the dataset branch: here the filters that do not apply
      // have already been left out, so no second read is needed.
      data = std::move(safe);
    }
  }
  // No frame becomes the endpoint's 404, whereas a frame without rows is answered with 200 and
  // empty lists.
  if (!data) return std::nullopt;
  return ChartDataView{std::move(*data), etl_id, text_or_empty(member_or_null(chart_config, "x_column")),
                       text_or_empty(member_or_null(chart_config, "y_column")), chart_type, "raw_fallback"};
}

Json _serialize_preview_value(const frame::Frame& df, std::size_t column, std::size_t row) {
  const Json cell = frame::cell_json(df.column_at(column), row, {.nan_as_null = true, .dates = frame::DateForm::iso});
  if (cell.is_null()) return "";
  if (cell.is_number_float() && std::isnan(cell.get<double>())) return "";
  if (cell.is_string() || cell.is_number() || cell.is_boolean()) return cell;
  return py::str(cell);
}

web::Response get_chart_data_preview_api(std::string_view chart_id, const web::MultiDict& args) {
  const std::optional<ChartRef> ref = parse_chart_ref(chart_id);
  if (!ref) return error_answer("charts.invalid_chart_id", 400);
  const std::int64_t limit = preview_limit(args);
  const ChartDataQuery query = read_chart_data_query(args);
  const std::optional<Json> chart = find_chart_for_current_user(*ref, subjects::get_allowed_subject_ids());
  if (!chart || chart->empty()) return error_answer("charts.chart_not_found", 404);
  const std::optional<Json> subject = subject_of(*chart);
  if (!subject) return error_answer("charts.subject_not_found", 404);

  // Of the parsed query only the two filter members are used; the drill step, the levels and the
  // forecast settings have no effect on the preview.
  const std::optional<ChartDataView> view =
      _build_dashboard_chart_data_view(*chart, *subject, query.filters, query.drill_filters);
  if (!view) return error_answer("charts.data_not_found", 404);
  const frame::Frame& df = view->dataframe;
  if (df.num_rows() == 0 || df.num_columns() == 0)
    return web::jsonify({{"columns", Json::array()}, {"rows", Json::array()}, {"total_rows", 0}, {"shown_rows", 0},
                         {"etl_id", view->etl_id}});
  const std::size_t columns = std::min(df.num_columns(), kPreviewMaxColumns);
  // Only the listing is capped, while total_rows reports the full count: 5000 rows by 60 columns
  // with limit 300 list 300 rows by 40 columns and a total of 5000.
  const std::size_t shown = std::min<std::size_t>(df.num_rows(), static_cast<std::size_t>(limit));
  // The names go out as a list of their own, giving the column order, since each row is an object
  // keyed by name.
  Json names = Json::array();
  for (std::size_t c = 0; c < columns; ++c) names.push_back(df.columns()[c]);
  Json rows = Json::array();
  for (std::size_t r = 0; r < shown; ++r) {
    Json row = Json::object();
    for (std::size_t c = 0; c < columns; ++c) row[df.columns()[c]] = _serialize_preview_value(df, c, r);
    rows.push_back(std::move(row));
  }
  return web::jsonify({{"columns", std::move(names)}, {"rows", std::move(rows)}, {"total_rows", df.num_rows()},
                       {"shown_rows", shown}, {"etl_id", view->etl_id}});
}

}  // namespace vx::charts
