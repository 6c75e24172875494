// The dashboard report: one stored dashboard as an A4 landscape PDF held in memory.
//
// An optional introduction (user HTML) comes first, then the dashboard's widgets row by row (the
// widgets of one layout row `y` side by side, 760 pt shared out by their `w`): charts drawn
// afresh from the store over the whole dataset as pictures, statistic cards, grid and pivot
// tables whose header row repeats on every page, AI insights (Markdown) and HTML blocks. Every
// page carries the company's header band (colour, logo, the dashboard's name and the report time)
// and a footer (the company's footer text, "Page N").
//
// Everything outside this file comes through the PdfExportDeps the caller hands over: stores,
// chart builder, dataset reader, analytical store, translator and the two renderers (figure to
// PNG, story to PDF). The services themselves decide whose data may be shown: the deps of an
// on-demand export answer a refused chart or dataset like an unknown one, so its widget shows
// its "not found" text; the scheduler's deps are unrestricted.
//
// Calls may run at the same time on request and scheduler threads; nothing is shared between
// them but the temporary picture folder BASE_DIR/static/temp, where every picture has a name of
// its own ("chart_<uuid>.png") and is removed when the call ends, whichever way it ends.
#pragma once

#include "delivery/pdf/pdf_exports.h"
#include "platform/document/document.h"
#include "platform/json/json.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vx::delivery::pdf {

// The result: the PDF bytes and no message, or no PDF and "Dashboard not found" / "Dashboard is
// empty" (fixed English texts).
struct DashboardPdfResult {
  std::optional<std::string> pdf;
  std::optional<std::string> error;
};

// What the viewer's screen showed when the report was asked for: the Filter widgets' picks
// (column -> normalised value, as the chart data endpoint's `current_filters`) and, by widget id,
// a drilled chart's step ({"drill_filters": [{col, op, val}, ...], "next_col", "next_op"}) and the
// filter a chart click put on a widget (column -> normalised value, over the Filter widgets'
// picks for that widget), and the chart widgets drawn with their forecast. The report draws
// every figure under its filters (a statistic's own fixed filters hold over them), each drilled
// chart at its level and each of those charts with its forecast, and names them on its first
// page. Empty: the dashboard as stored.
struct ReportView {
  Json filters = Json::object();
  std::map<std::string, Json> drills;
  std::map<std::string, Json> widget_filters;
  std::set<std::string> forecasts;
  bool empty() const {
    return (!filters.is_object() || filters.empty()) && drills.empty() && widget_filters.empty() && forecasts.empty();
  }
};

// The report of the dashboard whose `id` has the text form of `dashboard_id`.
//
// This signature is stable; callers (the export and mail routes, the scheduled report job) rely
// on it:
//   - `intro_text`: HTML of the introduction (null or "" for none); it ends with a page break
//     unless `intro_merge_with_next`;
//   - `deps`: the services, built by the caller for the report's language and rights (see
//     delivery/reports/report_deps.h for the server's builder). A missing entry the report needs
//     throws MissingPdfDependency "Missing PDF export dependency: <name>".
// Other failures (a store that cannot be read, a renderer that fails) are thrown; a widget's own
// expected failures (no data, a broken configuration, a chart that cannot be drawn) are shown
// in its cell instead.
//   - `view`: the screen's filters and drill levels (none: the dashboard as stored; the
//     scheduled report passes none).
DashboardPdfResult generate_dashboard_pdf_file(const Json& dashboard_id, const Json& intro_text = nullptr,
                                               bool intro_merge_with_next = false,
                                               const PdfExportDeps* deps = nullptr, const ReportView* view = nullptr);

// --- Pieces of the report, for tests ------------------------------------------------------------

// A layout value read as an integer as the report reads `x`, `y`, `w` and `h`: integers as they
// are, integer text parsed, fractions truncated toward zero; absent, null and anything else (text
// "abc" or "3.5", an object, a number past 64 bits) -> `fallback`, as the layout sanitiser reads it.
std::int64_t layout_int(const Json& widget, const char* key, std::int64_t fallback);

// One report row: the widgets of one integer `y` (without "Filter" and "Clock"), sorted by `x`.
struct ReportRow {
  std::int64_t y = 0;
  std::size_t row_index = 0;  // position among all row keys, rows left empty included
  std::vector<Json> widgets;
  bool keep_with_next_row = false;
  std::vector<double> col_widths;  // points, one per widget
};
// The rows of a layout, in ascending `y`, with the number of row keys (rows without widgets
// count but are not returned).
std::pair<std::vector<ReportRow>, std::size_t> group_layout_rows(const Json& layout);

// The title shown above a chart ("" for none) and the chart's description.
std::string _get_dashboard_widget_title_for_pdf(const Json& widget, const PdfExportDeps* deps);
std::string _get_dashboard_chart_description_for_pdf(const Json& widget, const PdfExportDeps* deps);

// The figure of a Chart widget from its stored metric spec over the whole dataset, at the level
// the dashboard draws it before any click (a hierarchy names only the levels a click goes down
// to): (figure, nullopt) or (nullopt, "Chart not found", "Subject not found", "Chart
// configuration missing metric_spec", "Chart SQL render failed", "Chart render error: <error>").
// `drill_level`, when given, receives for a drill-down widget the level the figure shows
// ({"column", "operation"}, the operation null for the column's own values), else null.
// With `view`, the figure is drawn under its filters and, for a widget it names, at its drill step
// and with its forecast: the forecast line named in the report's language (saying when its points
// are weekly or monthly totals), or, when the chart's view cannot be forecast, `forecast_note`
// receives the report language's text saying so.
std::pair<std::optional<Json>, std::optional<std::string>> _build_dashboard_chart_figure_for_pdf(
    const Json& widget, const PdfExportDeps* deps, Json* drill_level = nullptr, const ReportView* view = nullptr,
    std::string* forecast_note = nullptr);

// The lines of the first page naming what the screen showed (empty for an empty view): the
// filters ("Şehir: İstanbul", a Filter widget's label for its column), a chart click's filter,
// each drilled chart with its path ("Yıllara göre ciro › 2024 › Haz") and the charts drawn with
// their forecast, in the report's language.
std::vector<std::string> report_view_lines(const ReportView& view, const Json& layout, const PdfExportDeps* deps);

// The view as the report applies it to `layout`: the chart clicks and drill steps of widgets the
// layout does not hold go, since no figure would show them.
ReportView view_for_layout(ReportView view, const Json& layout);

// The first column the view names that none of `columns` (lower-cased names) holds, letter case
// aside: a filter or a chart click's filter with a value (what the first page would name), or a
// drill step's column. None when every one is there.
std::optional<std::string> view_column_outside(const ReportView& view, const std::set<std::string>& columns);

// The chart picture's size for a cell `widget_width` wide: (render width, render height).
std::pair<int, int> chart_render_size(double widget_width, const Json& h, bool has_title, bool has_description);

// The figure with the print layout (margins, font, tilted x labels, fixed y axes, plain maps).
Json print_layout_figure(Json figure);

// Standard base64 (characters outside the alphabet skipped) decoded; nullopt on bad padding.
std::optional<std::string> decode_base64_lenient(std::string_view text);

}  // namespace vx::delivery::pdf
