// Shared pieces of the PDF reports: the dependency bundle every report builder receives, the
// translated-text lookup with English defaults, user HTML to document story, plain text to
// paragraph markup, and the statistics grid.
//
// Report builders (the dashboard, favourites and slideshow reports) compose a document::Story
// from these and print it with document::render_pdf. They reach every outside service and every
// translated text through the PdfExportDeps they are given, never directly.
#pragma once

#include "charts/code/code_columns.h"
#include "charts/code/code_hygiene.h"
#include "platform/document/document.h"
#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace vx::delivery::pdf {

using json::Json;

// One chart build of the store chart builder: the request's dashboard filters, drill-down
// filters and drill step (null: not given), and whether the chart's forecast is drawn with it.
struct ChartBuildRequest {
  Json filters;
  Json drill_filters;
  Json next_col;
  Json next_op;
  bool forecast = false;
};

// A failure of a service that the report tells its reader: what() is for the log, reader_text()
// the reason in the report's language.
class ReaderRefusal : public std::runtime_error {
 public:
  ReaderRefusal(const std::string& log_text, std::string reader_text)
      : std::runtime_error(log_text), reader_text_(std::move(reader_text)) {}
  const std::string& reader_text() const noexcept { return reader_text_; }

 private:
  std::string reader_text_;
};

// The analytical store as the reports use it.
struct PdfStoreService {
  // One aggregate of a store table: (table, operation, column, filters, drill filters) -> the
  // value (an integer for counts, a number or null otherwise). Failures are thrown: an operation
  // or a column the table does not have as a ReaderRefusal.
  std::function<Json(const std::string& table, const Json& operation, const Json& column, const Json& filters,
                     const Json& drill_filters)>
      get_aggregated_value;
};

// (frame, nullopt) or (nullopt, the reader's error text).
using FetchResult = std::pair<std::optional<vx::frame::Frame>, std::optional<std::string>>;

// The services and paths handed to a report builder, built anew for every export. An entry is
// absent (nullopt) when the caller did not provide it; _require_dep names the missing one. An
// entry may also be present and empty (an empty std::function): it is returned as it is.
//
// The services decide whose data a report may show: the request's services (on-demand exports)
// find only the charts, datasets and subjects the requesting user may see, so a refused widget
// reads like an unknown one; the scheduler's services are unrestricted.
struct PdfExportDeps {
  // The translation function of the report's language: dotted key -> its value (the key itself
  // when the language files lack it).
  std::optional<std::function<Json(std::string_view key)>> t;
  // The report's language code ("tr", "en"): the collation its lists are sorted in ("tr" when
  // absent).
  std::optional<std::string> lang;
  std::optional<std::filesystem::path> BASE_DIR;      // company logo, temporary pictures
  std::optional<std::filesystem::path> RESOURCE_DIR;  // report fonts
  std::optional<std::function<Json()>> load_company_profile;
  std::optional<std::function<Json()>> load_users;         // user code -> user record
  std::optional<std::function<Json()>> load_charts_config;  // the system charts
  std::optional<std::function<Json()>> load_user_charts;    // the user charts
  std::optional<std::function<Json()>> load_subjects;
  // (subject record, dataset id) -> store table name, or nullopt.
  std::optional<std::function<std::optional<std::string>(const Json& subject, const Json& etl_id)>>
      _resolve_etl_table_name_from_subject;
  // (chart record, store table, request) -> {"figure": the figure's JSON, "x_column",
  // "y_column", "x_dimension": the column and grain the x axis was grouped by ({"column", "op"},
  // or null)}, with "forecast" (the chart data answer's forecast member, its traces added to the
  // figure when valid) for a request with the forecast, or nullopt when the chart draws nothing.
  // The builder's failures are thrown.
  std::optional<
      std::function<std::optional<Json>(const Json& chart_config, const std::string& table, const ChartBuildRequest&)>>
      _build_metric_sql_chart_result;

  // Entries read only by the dashboard report.
  std::optional<std::function<Json()>> load_dashboards;
  std::optional<std::function<Json(const Json& request)>> get_subject_data;
  std::optional<std::function<Json(const Json& request)>> get_subject_data_with_fallback;
  std::optional<std::function<Json(const Json& request)>> execute_subject_query;
  // Chart code hygiene, present in every bundle: the cleaner and the axis column reader (chart
  // code stays text; neither runs it).
  std::optional<std::function<std::string(std::string_view code)>> clean_plotly_code = charts::code::clean_plotly_code;
  std::optional<std::function<std::string(std::string_view code, std::string_view axis)>> _extract_axis_from_code =
      charts::code::_extract_axis_from_code;
  std::optional<std::function<Json(const Json& request)>> transform_column_for_drilldown;
  // A chart reference ("system_<id>", "user_<id>") -> the chart record, or null.
  std::optional<std::function<Json(const Json& chart_ref)>> _resolve_chart_config_for_dashboard;
  // (chart record, next_col, next_op) -> the drill step kept, each null when dropped.
  std::optional<std::function<std::pair<Json, Json>(const Json& chart_config, const Json& next_col, const Json& next_op)>>
      _sanitize_runtime_hierarchy_request;
  std::optional<std::function<std::string(std::string_view text, std::size_t max_len)>> truncate_text;
  std::optional<PdfStoreService> duckdb_manager;
  // (dataset id, columns, limit) -> the dataset's rows, as subjects::fetch_etl_data_internal.
  std::optional<std::function<FetchResult(const Json& etl_id, const Json& columns, const Json& limit)>>
      fetch_etl_data_internal;
  // Dataset id -> its number of rows (the dataset fetch_etl_data_internal reads), or nullopt.
  std::optional<std::function<std::optional<std::int64_t>(const Json& etl_id)>> count_etl_rows;
  // The same two under a dashboard's filters (column -> normalised value, as the dashboard's
  // widgets send them; columns the dataset lacks are left out): read only for a report of what
  // the screen showed.
  std::optional<std::function<FetchResult(const Json& etl_id, const Json& columns, const Json& limit, const Json& filters)>>
      fetch_etl_data_filtered;
  std::optional<std::function<std::optional<std::int64_t>(const Json& etl_id, const Json& filters)>> count_etl_rows_filtered;

  // The renderers: a Plotly figure to PNG bytes (figure, width, height, scale), and a story
  // printed as PDF bytes (the managed Chromium in the server).
  std::optional<std::function<std::string(const Json& figure, int width, int height, double scale)>> figure_to_png;
  std::optional<std::function<std::string(const document::Story&, const document::DocumentOptions&)>> render_pdf;
};

// A required entry is missing (the analogue of a failed dictionary lookup).
class MissingPdfDependency : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// The value of `entry` in `deps`. Throws MissingPdfDependency "Missing PDF export dependency:
// <name>" when `deps` is null or the entry is absent. Use: _require_dep(deps, &PdfExportDeps::t, "t").
template <typename T>
const T& _require_dep(const PdfExportDeps* deps, std::optional<T> PdfExportDeps::*entry, std::string_view name) {
  if (deps == nullptr || !(deps->*entry)) throw MissingPdfDependency("Missing PDF export dependency: " + std::string(name));
  return *(deps->*entry);
}

// The translated text of `key` through deps->t, returned as the translation gives it (the key
// itself for a key the language lacks; a value that is not text in its str() form). When no
// translation can be had (no deps, no or an empty `t`, `t` throws): `default_text` when it is not
// empty, else `key`. Never throws.
std::string _t(const PdfExportDeps* deps, std::string_view key, std::string_view default_text = "");

// --- Text preparation (any value: none/false/0/"" read as "", others by their str() form) ----

// The whole fragment with "\n" line ends, centre elements as centred divs, the plain break forms
// written "<br/>", empty p/div elements as one "<br/>", and runs of four or more breaks cut to
// three. Not trimmed.
std::string _normalize_pdf_html(const Json& html_text);

// One piece reduced to paragraph markup: strong/em as b/i, list items as bullet lines, spans and
// block tags removed, breaks as line feeds, b and i paired, trimmed.
std::string clean_html_formatting(std::string_view text);

// Whether cleaned markup shows anything besides bare b/i tags, "&nbsp;" and white space.
bool _has_visible_pdf_text(const Json& text);

// A plain text as paragraph markup: trimmed, cut to `max_len` code points with "..." (none or 0:
// no cut), then &, <, > escaped.
std::string _prepare_pdf_text(const Json& text, std::optional<std::int64_t> max_len = std::nullopt);

// --- HTML to story ---------------------------------------------------------------------------

// The user HTML fragment as paragraphs and spacers: p, div and h1-h6 blocks, "<br/>" splitting,
// 12 pt line-break, 14 pt heading-break and 4 pt line-gap spacers, alignment hints. Loose text is
// set in `default_style` itself (the same pointer), every block in its own copy. Script and style
// elements are dropped with their content. Markup a paragraph cannot draw never prints as tags: a
// link prints its text and then its address in brackets, a table element becomes a table of its
// cells' texts, a base64 data: picture (PNG, GIF, JPEG) is placed (another picture reads as its
// alternative text), a quotation is a block of its text, and any other tag leaves its text only.
// `full_width` (the frame width; 480 pt when none) bounds the width of pictures and tables.
document::Story html_to_reportlab_story(const Json& html_text, const document::StylePtr& default_style,
                                        std::optional<double> full_width = std::nullopt);

// --- Statistics grid -------------------------------------------------------------------------

// `stats`: a list of {"title", "value"} objects, three pairs to a row (six columns 120/80 pt),
// the last row filled with empty cells; the first row #e2e8f0, later rows #f7fafc, centred,
// `font_name` 10 pt, paddings 8 pt top and bottom, a 0.5 pt #cbd5e0 grid. Throws
// std::invalid_argument for an empty list (a table needs a row) and py::TypeError for an entry
// that is not an object.
document::Table create_stats_table_for_pdf(const Json& stats, std::string_view font_name = "Helvetica");

// The report theme's primary colour as it may be used: a "#rgb" or "#rrggbb" text as it stands,
// anything else (absent, empty, not a colour) "#2c3e50".
std::string report_primary_color(const Json& color);

}  // namespace vx::delivery::pdf
