/*
 * Turns a stored dashboard into the bytes of a PDF report. The entry function looks the dashboard
 * up, groups its layout into rows, has each widget drawn as a list of page elements and hands the
 * finished story with its page options to the renderer among the dependencies. The values of one
 * report travel in `Call`, whose fonts, styles and picture holder must be set before the first
 * widget is drawn. An optional view carries the screen's filters, drill steps and forecasts into
 * the queries and the opening lines. A chart, statistic or pivot whose calculation fails becomes a
 * line of text in its cell.
 */
#include "delivery/pdf/dashboard_pdf.h"

#include "app/common/counts_text.h"
#include "app/common/date_text.h"

#include "delivery/pdf/report_files.h"
#include "delivery/pdf/report_tables.h"
#include "platform/frame/group_by.h"
#include "platform/frame/text_form.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/markdown/markdown.h"
#include "platform/markdown/sanitize.h"
#include "platform/os/random.h"
#include "platform/py/datetime.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"
#include "platform/text/collate.h"
#include "platform/text/digit_groups.h"
#include "platform/text/regex.h"
#include "platform/text/replace.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <sstream>

namespace vx::delivery::pdf {

namespace fs = std::filesystem;
using document::Flowable;
using document::Paragraph;
using document::StylePtr;
using json::member_or_null;

namespace {

// The page less the left and right margins of 20 that the report sets in its document options; the
// three values have to change together.
constexpr double kFrameWidth = kPageWidth - 20 - 20;
// The width that the widgets of one row share in proportion to their layout widths.
constexpr double kRowWidth = 760;
// Where the Debian package fonts-dejavu-core puts the faces, looked at after the resources.
constexpr const char* kSystemDejaVuDir = "/usr/share/fonts/truetype/dejavu";

// A member's text form, `fallback` when absent or null.
std::string attr_text(const Json& widget, std::string_view key, std::string_view fallback = "") {
  const Json& v = member_or_null(widget, key);
  return v.is_null() ? std::string(fallback) : text_of(v);
}

// Tests the file's first four bytes, not its name. The first tag contains zero bytes, so its
// length is given explicitly; without it the text would end at the first zero. A file shorter than
// four bytes fails.
bool is_truetype_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[4] = {};
  if (!in.read(head, 4)) return false;
  const std::string h(head, 4);
  return h == std::string("\x00\x01\x00\x00", 4) || h == "true" || h == "OTTO";
}

StylePtr make_style(std::string name, const std::string& font, double size, double leading) {
  auto s = std::make_shared<document::ParagraphStyle>();
  s->name = std::move(name);
  s->font_name = font;
  s->font_size = size;
  s->leading = leading;
  return s;
}

// The values of one report call.
struct Call {
  // The pointers here own nothing: they refer to the caller's dependencies and view and to locals
  // of the report function, so a Call must not outlive that function.
  const PdfExportDeps* deps = nullptr;
  const std::function<Json()>* load_subjects = nullptr;
  const PdfStoreService* store = nullptr;
  fs::path base_dir, temp_dir;
  std::string primary_color, footer_text_content, default_font, bold_font;
  Json dashboard;
  StylePtr header_style, normal_style, intro_style;
  // Null until just before the rows are drawn. The chart block writes through it without a test.
  TempPictures* chart_images = nullptr;
  const ReportView* view = nullptr;  // what the screen showed; null: the dashboard as stored
};

// The screen's filters of one widget: the Filter widgets' picks, and over them the filter a
// chart click put on it (the empty mapping without a view).
Json screen_filters(const ReportView* view, const Json& widget) {
  Json filters = Json::object();
  if (!view) return filters;
  if (view->filters.is_object()) filters = view->filters;
  const auto clicked = view->widget_filters.find(text_or_empty(member_or_null(widget, "id")));
  // The click's entry replaces a pick for the same column: picks of region North and year 2024
  // with a click on region South give South and 2024.
  if (clicked != view->widget_filters.end() && clicked->second.is_object()) filters.update(clicked->second);
  return filters;
}

Json view_filters(const Call& call, const Json& widget) { return screen_filters(call.view, widget); }

// A cell's content: empty for none, one element, or several stacked top to bottom.
using Content = std::vector<Flowable>;

// Takes markup, not plain text: callers escape what they pass in, or a "<" in the data would be
// read as a tag.
Content paragraph(const Call& call, const std::string& markup) { return {Paragraph{markup, call.normal_style}}; }

// Escapes the finished line, detail included, so the result can go straight into a paragraph.
std::string message(const Call& call, std::string_view key, std::string_view fallback, const std::string& detail) {
  return escape_markup(_t(call.deps, key, fallback) + ": " + detail);
}

// The report language's marks for the numbers it shows.
text::NumberMarks marks_of(const Call& call) {
  return common::number_marks([&](std::string_view key) { return _t(call.deps, key); });
}

// --- Chart block ---------------------------------------------------------------------------------

// The small grey text of a chart's cell (its description, its drill level), breaking anywhere.
std::shared_ptr<document::ParagraphStyle> caption_style(const Call& call, const char* name, double size, double leading) {
  // Starts from a copy of the normal style, so callers can go on changing the returned style
  // without touching other paragraphs.
  auto style = std::make_shared<document::ParagraphStyle>(*call.normal_style);
  style->name = name;
  style->font_name = call.default_font;
  style->font_size = size;
  style->leading = leading;
  style->text_color = "#6b7280";
  style->break_anywhere = true;
  return style;
}

// The line under a hierarchy chart's picture naming the drill level it shows: the column and, for
// a grain or a letter cut, the operation's name in the report language.
Paragraph drill_level_line(const Call& call, const Json& level) {
  // The operations that have a name of their own in the language texts. Another operation, or
  // none, leaves the column standing alone: column order_date with "Month" is followed by the text
  // of `dashboard.drill_op_month`, while an unlisted operation shows just order_date.
  static const std::set<std::string> named = {"year", "quarter", "month", "year-quarter", "year-month",
                                              "date", "first_letter", "first_2", "range"};
  std::string text = py::str(level["column"]);
  const Json& op = level["operation"];
  if (op.is_string() && named.contains(py::lower(op.get<std::string>())))
    text += " · " + _t(call.deps, "dashboard.drill_op_" + py::lower(op.get<std::string>()));
  std::string line = _t(call.deps, "dashboard.pdf_drill_level", "{level}");
  line = text::replace_all(std::move(line), "{level}", text);
  auto style = caption_style(call, "PdfChartDrillLevel", 8, 10);
  style->space_before = 2;
  style->alignment = document::kAlignCenter;
  return Paragraph{_prepare_pdf_text(line, 200), style};
}

// A centred small line under a chart's picture.
Paragraph caption_line(const Call& call, const std::string& text) {
  auto style = caption_style(call, "PdfChartCaption", 8, 10);
  style->space_before = 2;
  style->alignment = document::kAlignCenter;
  return Paragraph{_prepare_pdf_text(text, 200), style};
}

// The steps depend on each other: the figure is built, adapted for print, sized by what else the
// cell holds and turned into a PNG, and only then are the title, description, picture and captions
// stacked. An exception on the way is logged and shown in the cell in place of the chart, so the
// other widgets are still drawn.
Content chart_block(const Call& call, const Json& widget, double widget_width) {
  const std::string chart_ref = attr_text(widget, "data-chart-id", "None");
  try {
    Json drill_level;
    std::string forecast_note;
    auto [figure, error] = _build_dashboard_chart_figure_for_pdf(widget, call.deps, &drill_level, call.view, &forecast_note);
    // The builder's own error is the better detail; without one the chart's id at least tells the
    // reader which chart is meant.
    if (!figure) {
      const std::string detail = error && !error->empty() ? *error : attr_text(widget, "data-chart-id", "None");
      return paragraph(call, message(call, "dashboard.no_data_for_chart", "No data for chart", detail));
    }
    Json printable = print_layout_figure(std::move(*figure));
    const std::string title = _get_dashboard_widget_title_for_pdf(widget, call.deps);
    const std::string description = _get_dashboard_chart_description_for_pdf(widget, call.deps);
    // The title and the description take height from the picture, so both have to be known before
    // it is drawn.
    const auto [render_w, render_h] =
        chart_render_size(widget_width, member_or_null(widget, "h"), !title.empty(), !description.empty());
    const auto& to_png = _require_dep(call.deps, &PdfExportDeps::figure_to_png, "figure_to_png");
    std::string png = to_png(printable, render_w, render_h, 3.0);
    // Must come before the bytes are moved into the image below. The random name keeps two charts,
    // or two reports made at the same time, from writing the same file.
    call.chart_images->write(call.temp_dir / ("chart_" + os::uuid4() + ".png"), png);
    // The picture keeps its aspect ratio inside the cell's box.
    document::Image image{std::move(png), widget_width, static_cast<double>(render_h), document::kAlignCenter};
    Content cell;
    // Under the picture: the drill level it shows, and a forecast the screen asked for that the
    // chart's view does not allow.
    auto captions = [&] {
      if (!drill_level.is_null()) cell.emplace_back(drill_level_line(call, drill_level));
      if (!forecast_note.empty()) cell.emplace_back(caption_line(call, forecast_note));
    };
    // Without a title the cell holds just the picture and its captions; a description is drawn
    // only under a title.
    if (title.empty()) {
      cell.emplace_back(std::move(image));
      captions();
      return cell;
    }
    cell.emplace_back(Paragraph{"<b>" + _prepare_pdf_text(title, 180) + "</b>", call.header_style});
    if (!description.empty()) {
      auto style = caption_style(call, "PdfChartDescription", 9, 12);
      style->space_after = 6;
      cell.emplace_back(Paragraph{_prepare_pdf_text(description, 320), style});
    } else {
      // Takes the place of the 6 points that a description would leave above the picture.
      cell.emplace_back(document::Spacer{1, 6});
    }
    cell.emplace_back(std::move(image));
    captions();
    return cell;
  } catch (const std::exception& e) {
    // The exception goes to the log as well, since the printed report reaches readers who cannot
    // act on it.
    log::print(std::string("Error rendering chart for PDF: ") + e.what());
    return paragraph(call, escape_markup("Error rendering chart: " + chart_ref + " - " + e.what()));
  }
}

// --- Statistic block -----------------------------------------------------------------------------

Json statistic_filters(const Json& widget) {
  // Turns the widget's list of rows into the mapping that the store's query takes. A row with
  // column year, operator ">" and value "2020" gives year mapped to an object of operator and
  // value; a row with column city and value "Ankara" gives city mapped to the plain text. A row
  // without a column or a value is skipped, and of two rows for one column the later one counts.
  Json filters = Json::object();
  try {
    const Json& raw = member_or_null(widget, "data-stat-filters");
    // An attribute that is neither text nor null gives no filters at all; null and the empty text
    // read as an empty list.
    if (!raw.is_null() && !raw.is_string()) return Json::object();
    const std::string text = raw.is_string() && !raw.get<std::string>().empty() ? raw.get<std::string>() : "[]";
    const Json rows = json::loads(text);
    if (!rows.is_array()) return filters;
    for (const Json& row : rows) {
      if (!row.is_object()) continue;
      const std::string column = py::strip(text_or_empty(member_or_null(row, "column")));
      const std::string value = py::strip(text_or_empty(member_or_null(row, "value")));
      std::string op = py::strip(text_or_empty(member_or_null(row, "operator")));
      // A missing operator means equality. One made of blanks is stripped to nothing and ends up
      // in the equality branch below as well.
      if (!py::truthy(member_or_null(row, "operator"))) op = "=";
      if (column.empty() || value.empty()) continue;
      if (!op.empty() && op != "=") filters[column] = Json{{"operator", op}, {"value", value}};
      else filters[column] = value;
    }
  } catch (const std::exception&) {
    // Text that cannot be read drops the filters already collected too, so the result is either
    // the whole list or none of it.
    return Json::object();
  }
  return filters;
}

Content statistic_block(const Call& call, const Json& widget, double widget_width) {
  const Json& etl_id = member_or_null(widget, "data-etl-id");
  // The defaults apply only when the attribute is absent: one stored as null is passed on as null.
  const Json operation = widget.contains("data-stat-operation") ? widget["data-stat-operation"] : Json("count");
  const Json column = widget.contains("data-stat-column") ? widget["data-stat-column"] : Json("*");
  // The card's own fixed filters hold over the screen's entry for the same column.
  Json filters = view_filters(call, widget);
  // Runs after the screen's filters are in place, because `update` lets the later side win.
  filters.update(statistic_filters(widget));
  std::string title;
  // Tried in this order: custom title, title, column. A card without titles that counts rows is
  // therefore headed "*", and the translated fallback is reached only when the column is empty
  // too.
  for (const Json& candidate : {member_or_null(widget, "data-custom-title"), member_or_null(widget, "data-title"), column}) {
    title = text_or_empty(candidate);
    if (!title.empty()) break;
  }
  if (title.empty()) title = _t(call.deps, "dashboard.statistic_fallback", "Statistic");

  if (py::truthy(etl_id)) {
    const std::string wanted = text_of(etl_id);
    std::string table;
    bool found = false;
    // The dataset's table is found by walking all subjects, as the widget names only the dataset.
    // Ids are compared as text, so 12 and "12" match.
    const Json subjects = (*call.load_subjects)();
    for (const Json& subject : subjects.is_array() ? subjects : Json::array()) {
      const Json& datasets = member_or_null(subject, "etl");
      if (!datasets.is_array()) continue;
      for (const Json& etl : datasets) {
        if (!etl.is_object() || text_of(member_or_null(etl, "id")) != wanted) continue;
        // The first dataset with the id ends the search even when it has no table; the card then
        // falls through to the message that there is no data.
        table = text_or_empty(member_or_null(etl, "duckdb_table"));
        found = true;
        break;
      }
      if (found) break;
    }
    if (found && !table.empty()) {
      try {
        const Json value = call.store->get_aggregated_value(table, operation, column, filters, nullptr);
        const std::string shown = _format_dashboard_stat_value_for_pdf(value, operation, marks_of(call));
        return {_build_dashboard_stat_card_for_pdf(title, shown, widget_width, call.default_font, call.bold_font,
                                                   call.primary_color)};
      } catch (const ReaderRefusal& e) {
        // The log gets the technical message while the page gets the text meant for readers. This
        // handler has to stand before the general one, which would otherwise take the exception
        // first.
        log::print(std::string("Error rendering statistic for PDF: ") + e.what());
        return paragraph(call, message(call, "dashboard.statistic_error", "Statistic error", e.reader_text()));
      } catch (const std::exception& e) {
        log::print(std::string("Error rendering statistic for PDF: ") + e.what());
        return paragraph(call, message(call, "dashboard.statistic_error", "Statistic error", e.what()));
      }
    }
  }
  // Reached when the widget names no dataset, when no subject has it, or when it has no table. A
  // failed query has already returned its own message above.
  return paragraph(call, message(call, "dashboard.no_data_for_statistic", "No data for statistic", title));
}

// --- Grid and pivot blocks -----------------------------------------------------------------------

Json json_attribute_or(const Json& widget, std::string_view key, Json fallback) {
  // The attribute may hold JSON as text or the value itself. Text is parsed, and unreadable or
  // empty text gives the fallback; anything else but null is returned as it is.
  const Json& raw = member_or_null(widget, key);
  if (raw.is_null() || (raw.is_string() && raw.get<std::string>().empty())) return fallback;
  if (!raw.is_string()) return raw;
  try {
    return json::loads(raw.get<std::string>());
  } catch (const std::exception&) {
    return fallback;
  }
}

document::Table data_table(const TableData& rows, const std::vector<double>& widths, const Call& call, bool grid,
                           double scale = 1) {
  // Row 0 is the header and gets its own colour and bold face, while the body's font entries start
  // at row 1. An index of -1 stands for the last column or row, so the entries fit a table of any
  // size.
  document::Table t;
  t.col_widths = widths;
  t.repeat_rows = 1;
  t.rows.reserve(rows.size());
  for (const auto& row : rows) {
    std::vector<document::Cell> cells;
    cells.reserve(row.size());
    for (const Json& v : row) cells.emplace_back(v.is_string() ? v.get<std::string>() : text_or_empty(v));
    t.rows.push_back(std::move(cells));
  }
  const double font_size = 8 * scale;
  t.style = {
      {.op = "BACKGROUND", .col0 = 0, .row0 = 0, .col1 = -1, .row1 = 0, .text = "#f8f9fa"},
      {.op = "TEXTCOLOR", .col0 = 0, .row0 = 0, .col1 = -1, .row1 = 0, .text = "#4a5568"},
      {.op = "FONTNAME", .col0 = 0, .row0 = 0, .col1 = -1, .row1 = 0, .text = call.bold_font},
      {.op = "FONTSIZE", .col0 = 0, .row0 = 0, .col1 = -1, .row1 = 0, .number = font_size},
  };
  // A shrunk table must also shrink its line height and side paddings, or the smaller text would
  // sit in full-size cells. At a scale of 0.5 the font is 4, the line height 6 and each side
  // padding 3. At full size the renderer's own values are left alone.
  if (scale < 1) {
    t.style.push_back({.op = "LEADING", .number = 12 * scale});
    t.style.push_back({.op = "LEFTPADDING", .number = 6 * scale});
    t.style.push_back({.op = "RIGHTPADDING", .number = 6 * scale});
  }
  if (grid) t.style.push_back({.op = "BOTTOMPADDING", .col0 = 0, .row0 = 0, .col1 = -1, .row1 = 0, .number = 6});
  t.style.push_back({.op = "GRID", .text = "#edf2f7", .number = 0.5});
  t.style.push_back({.op = "FONTNAME", .col0 = 0, .row0 = 1, .col1 = -1, .row1 = -1, .text = call.default_font});
  t.style.push_back({.op = "FONTSIZE", .col0 = 0, .row0 = 1, .col1 = -1, .row1 = -1, .number = font_size});
  if (grid) {
    t.style.push_back({.op = "ALIGN", .text = "LEFT"});
    t.style.push_back({.op = "VALIGN", .text = "TOP"});
  }
  return t;
}

// Header row of the names, then the frame's cells as display texts.
TableData frame_table(const vx::frame::Frame& df, const text::NumberMarks& marks) {
  TableData rows;
  rows.reserve(df.num_rows() + 1);
  std::vector<Json> header;
  for (const std::string& name : df.columns()) header.emplace_back(name);
  rows.push_back(std::move(header));
  std::vector<std::vector<std::string>> columns;
  // The cells are formatted a column at a time and then moved out a row at a time. Each text is
  // taken once, so `columns` must not be read after the loop.
  for (std::size_t c = 0; c < df.num_columns(); ++c) columns.push_back(format_frame_column(df.column_at(c), marks));
  for (std::size_t r = 0; r < df.num_rows(); ++r) {
    std::vector<Json> row;
    row.reserve(columns.size());
    for (auto& col : columns) row.emplace_back(std::move(col[r]));
    rows.push_back(std::move(row));
  }
  return rows;
}

// A table whose columns need more than the widget's width is drawn smaller, down to half its size, before
// its texts are cut to their columns: a pivot beside a grid keeps its values whole.
Content table_content(const Call& call, const TableData& table_data, double widget_width, bool grid) {
  double scale = 1;
  // With an unlimited width the estimate gives what the columns would like to have. That total
  // decides the scale.
  if (const auto natural = _estimate_pdf_table_col_widths(table_data, std::numeric_limits<double>::max())) {
    double total = 0;
    for (double w : *natural) total += w;
    if (widget_width > 0 && total > widget_width) scale = std::max(0.5, widget_width / total);
  }
  // The layout is made for the enlarged width and its columns are scaled back afterwards. Columns
  // that want 1000 in a widget of 750 give a scale of 0.75: they are laid out in 1000 and drawn in
  // 750. Wanting 2000 would need 0.375, is held at 0.5, and the texts are then fitted to 1500.
  auto [rows, widths] = _prepare_pdf_table_layout(table_data, widget_width / scale);
  if (widths)
    for (double& w : *widths) w *= scale;
  return {data_table(rows, widths.value_or(std::vector<double>{}), call, grid, scale)};
}

// A grid shows at most this many rows: one without a row limit (the designer stores an empty
// one) or with a larger one shows these with a line saying how many the dataset holds.
constexpr std::int64_t kGridRowsCap = 1000;

// What the grid asks the dataset reader for: `limit` as the reader takes it, and whether the
// grid is cut to kGridRowsCap (it then asks for one row more, to tell whether there are more).
struct GridRows {
  Json limit;
  bool capped = false;
};

// The widget's row limit: 100 when absent; no bound (null, false, an empty or blank text, zero)
// or a bound past kGridRowsCap gives the cut; a text is read as int() reads it (blanks around
// it, a sign, underscores between digits). A value int() cannot read goes to the reader as it
// is, which names it.
GridRows grid_rows_of(const Json& widget) {
  const auto found = widget.find("data-grid-limit");
  if (found == widget.end()) return {Json(100)};
  const Json& raw = *found;
  // Asks for 1001 rows: the extra row is never printed, it only shows that the dataset goes on.
  const GridRows cut{Json(kGridRowsCap + 1), true};
  if (raw.is_null() || raw == Json(false)) return cut;
  std::optional<std::int64_t> n;
  if (raw.is_number_integer()) {
    // An unsigned number is compared before it is converted, because it may be too large for the
    // signed type.
    n = raw.is_number_unsigned() && raw.get<std::uint64_t>() > static_cast<std::uint64_t>(kGridRowsCap)
            ? kGridRowsCap + 1
            : raw.get<std::int64_t>();
  } else if (raw.is_number_float() && std::isfinite(raw.get<double>())) {
    // The fraction is dropped: 12.9 asks for 12 rows, and 0.4 becomes 0, which below means no
    // bound.
    const double d = std::trunc(raw.get<double>());
    n = d > static_cast<double>(kGridRowsCap) ? kGridRowsCap + 1 : static_cast<std::int64_t>(d);
  } else if (raw.is_string()) {
    const std::string& text = raw.get_ref<const std::string&>();
    if (py::strip(text).empty()) return cut;
    try {
      n = py::parse_int(text);
    } catch (const py::OverflowError&) {
      // Past the largest whole number: a bound past the cut, or one below every count.
      n = py::strip(text).starts_with('-') ? std::numeric_limits<std::int64_t>::min() : kGridRowsCap + 1;
    } catch (const py::ValueError&) {
    }
  }
  // Left without a number by true, a float that is not finite, a list, an object or text that is
  // no whole number. The value is passed on unchanged and the grid is not marked as cut.
  if (!n) return {raw};
  // 0 and 1001 both lead to the cut, 1000 is taken as asked. A negative number also goes on to the
  // reader as it is.
  if (*n == 0 || *n > kGridRowsCap) return cut;
  return {Json(*n)};
}

// A dataset's rows for a grid or a pivot: under the screen's filters when there are any.
FetchResult read_rows(const Call& call, const Json& widget, const Json& etl_id, const Json& columns, const Json& limit) {
  const Json filters = view_filters(call, widget);
  if (filters.empty())
    return _require_dep(call.deps, &PdfExportDeps::fetch_etl_data_internal, "fetch_etl_data_internal")(etl_id, columns, limit);
  return _require_dep(call.deps, &PdfExportDeps::fetch_etl_data_filtered, "fetch_etl_data_filtered")(etl_id, columns, limit,
                                                                                                       filters);
}

std::optional<std::int64_t> count_rows(const Call& call, const Json& widget, const Json& etl_id) {
  const Json filters = view_filters(call, widget);
  // Must choose by the same filters as `read_rows`; otherwise the total printed under a filtered
  // grid would be that of the whole dataset.
  if (filters.empty()) return _require_dep(call.deps, &PdfExportDeps::count_etl_rows, "count_etl_rows")(etl_id);
  return _require_dep(call.deps, &PdfExportDeps::count_etl_rows_filtered, "count_etl_rows_filtered")(etl_id, filters);
}

Content grid_block(const Call& call, const Json& widget, double widget_width) {
  const Json& etl_id = member_or_null(widget, "data-etl-id");
  const GridRows asked = grid_rows_of(widget);
  const Json columns = json_attribute_or(widget, "data-grid-columns", nullptr);
  auto [df, err] = read_rows(call, widget, etl_id, columns, asked.limit);
  // Only a grid cut by the cap gets the extra line. With exactly 1000 rows fetched the table is
  // complete and is drawn by the ordinary path below.
  if (df && asked.capped && static_cast<std::int64_t>(df->num_rows()) > kGridRowsCap) {
    // When the count is not to be had, the number of fetched rows stands in, so the line then
    // gives 1001 as the total.
    const std::int64_t total = count_rows(call, widget, etl_id).value_or(static_cast<std::int64_t>(df->num_rows()));
    Content content = table_content(call, frame_table(df->head(kGridRowsCap), marks_of(call)), widget_width, true);
    const std::string line = text::with_counts(_t(call.deps, "limits.first_rows", "First {shown} of {total} rows"),
                                               _t(call.deps, "limits.digit_group_mark", ","),
                                               {{"shown", kGridRowsCap}, {"total", total}});
    for (Flowable& f : paragraph(call, escape_markup(line))) content.push_back(std::move(f));
    return content;
  }
  if (df && !df->empty()) return table_content(call, frame_table(*df, marks_of(call)), widget_width, true);
  const std::string detail =
      err && !err->empty() ? *err : _t(call.deps, "dashboard.no_data_found", "No data found");
  return paragraph(call, message(call, "dashboard.no_data_for_grid", "No data for grid", detail));
}

// The setting may be a list of columns or a single one; an empty setting gives no dimension.
std::vector<std::string> dimension_names(const Json& cfg) {
  std::vector<std::string> names;
  if (cfg.is_array()) {
    for (const Json& v : cfg) names.push_back(text_of(v));
  } else if (py::truthy(cfg)) {
    names.push_back(text_of(cfg));
  }
  return names;
}

// The report's language ("tr" when the bundle names none).
std::string report_lang(const Call& call) {
  return call.deps && call.deps->lang && !call.deps->lang->empty() ? *call.deps->lang : std::string("tr");
}

// The rows of `keys` in the order a reader expects, key column by key column: numbers by value,
// every other value by its text in the reader's collation ("Çanakkale" before "İstanbul" in
// Turkish), missing values last; ties keep their order.
std::vector<std::int64_t> reader_order(const vx::frame::Frame& keys, const text::Collation& collation) {
  using vx::frame::Type;
  // Sorts row positions and leaves the frame alone, so the same order can be applied to other data
  // laid out by these groups, as the pivot does with its cells.
  std::vector<std::int64_t> order(keys.num_rows());
  std::iota(order.begin(), order.end(), 0);
  // The text readers are built once per column, outside the comparison, which runs many times
  // during the sort.
  std::vector<vx::frame::CellText> texts;
  for (std::size_t k = 0; k < keys.num_columns(); ++k) texts.emplace_back(keys.column_at(k));
  std::stable_sort(order.begin(), order.end(), [&](std::int64_t ia, std::int64_t ib) {
    const auto a = static_cast<std::size_t>(ia), b = static_cast<std::size_t>(ib);
    for (std::size_t k = 0; k < keys.num_columns(); ++k) {
      const vx::frame::Column& c = keys.column_at(k);
      const bool na = c.is_null(a), nb = c.is_null(b);
      if (na || nb) {
        // With one of the two values missing, the present one goes first. With both missing this
        // column decides nothing and the next one is looked at.
        if (na != nb) return nb;
        continue;
      }
      if (c.type() == Type::int64 || c.type() == Type::float64 || c.type() == Type::boolean) {
        const double x = c.at(a).to_double(), y = c.at(b).to_double();
        if (x != y) return x < y;
        continue;
      }
      const std::string x = texts[k](a), y = texts[k](b);
      if (x != y) return collation.less(x, y);
    }
    return false;
  });
  return order;
}

// The pivot of `df`: one line per combination of `rows`, one column per combination of `cols`
// (names joined by " - "), or a single column named `value`, both in the reader's order of
// `lang` as the dashboard's pivot shows them; empty combinations 0; rows with a missing
// dimension left out.
vx::frame::Frame pivot_frame(const vx::frame::Frame& df, const std::vector<std::string>& rows,
                             const std::vector<std::string>& cols, const std::string& value, const std::string& agg,
                             const std::string& lang) {
  using namespace vx::frame;
  // Groups once by all dimensions together and then splits the resulting keys into lines and
  // columns. Each combination that occurs has one aggregated value, which is placed in a grid by
  // its line number and column number.
  const AggFunc func = agg_func(agg);
  std::vector<std::string> keys = rows;
  keys.insert(keys.end(), cols.begin(), cols.end());
  const Column& values = df.column(value);
  const GroupBy by(df, keys);
  const Column aggregated = by.aggregate(values, func);
  const Frame key_frame = by.keys();
  const text::Collation collation(lang);
  // Without column dimensions the groups are already the lines: the aggregated column is set
  // beside the keys and the rows are put in reading order.
  if (cols.empty()) {
    Frame out = key_frame;
    out.set_column(value, aggregated);
    return out.take(reader_order(key_frame, collation)).reset_index(true);
  }
  // These group the distinct key combinations, not the data rows. For combination g the codes tell
  // which line and which column it belongs to.
  const GroupBy line_groups(key_frame, rows);
  const GroupBy column_groups(key_frame, cols);
  const Frame line_keys = line_groups.keys();
  const Frame column_keys = column_groups.keys();
  const std::vector<std::int64_t> line_order = reader_order(line_keys, collation);
  const std::vector<std::int64_t> column_order = reader_order(column_keys, collation);
  const std::size_t nlines = line_groups.ngroups(), ncols = column_groups.ngroups();
  std::vector<Scalar> cells(nlines * ncols, Scalar::of_int(0));
  const auto& lc = line_groups.codes();
  const auto& cc = column_groups.codes();
  for (std::size_t g = 0; g < key_frame.num_rows(); ++g) {
    // A negative code marks a combination with a missing dimension, which has no line or column to
    // go to.
    if (lc[g] < 0 || cc[g] < 0) continue;
    Scalar s = aggregated.at(g);
    // An aggregate without a result, for instance over missing values alone, is shown as 0 like an
    // empty combination.
    if (s.is_missing()) s = Scalar::of_int(0);
    cells[static_cast<std::size_t>(lc[g]) * ncols + static_cast<std::size_t>(cc[g])] = std::move(s);
  }
  Frame out = line_keys.take(line_order).reset_index(true);
  // Column names are the key values' text forms (2023 and Q1 give "2023 - Q1").
  std::vector<std::vector<std::string>> col_texts;
  for (std::size_t k = 0; k < column_keys.num_columns(); ++k) {
    const CellText text(column_keys.column_at(k));
    std::vector<std::string> names;
    for (std::size_t c = 0; c < ncols; ++c) names.push_back(text(c));
    col_texts.push_back(std::move(names));
  }
  // The grid stays in group order; the reading order is applied here for the columns and inside
  // the loop for the lines. Both must use the orders computed from the same groups as the codes.
  for (const std::int64_t drawn_column : column_order) {
    const auto c = static_cast<std::size_t>(drawn_column);
    std::string name;
    for (std::size_t k = 0; k < col_texts.size(); ++k) {
      if (k) name += " - ";
      name += col_texts[k][c];
    }
    // Only joined names are trimmed; the name from a single dimension keeps the blanks it has in
    // the data.
    if (col_texts.size() > 1) name = py::strip(name);
    std::vector<Scalar> column(nlines);
    for (std::size_t l = 0; l < nlines; ++l) column[l] = cells[static_cast<std::size_t>(line_order[l]) * ncols + c];
    out.insert_column(out.num_columns(), name, Column::from_scalars(column));
  }
  return out;
}

Content pivot_block(const Call& call, const Json& widget, double widget_width) {
  const Json& etl_id = member_or_null(widget, "data-etl-id");
  const Json rows_cfg = json_attribute_or(widget, "data-pivot-rows", Json::array());
  const Json cols_cfg = json_attribute_or(widget, "data-pivot-cols", Json::array());
  const Json& pivot_value = member_or_null(widget, "data-pivot-value");
  const std::string pivot_agg = widget.contains("data-pivot-agg") ? attr_text(widget, "data-pivot-agg", "sum") : "sum";
  // Rows and a value are required, columns are optional: without them the pivot has the one value
  // column.
  if (!py::truthy(rows_cfg) || !py::truthy(pivot_value))
    return paragraph(call, escape_markup(_t(call.deps, "dashboard.pivot_config_incomplete", "Pivot configuration incomplete")));
  // All columns are requested, and the pivot is calculated from at most 10000 rows. The figures of
  // a larger dataset therefore cover just the rows read.
  auto [df, err] = read_rows(call, widget, etl_id, nullptr, 10000);
  if (!df || df->empty())
    return paragraph(call, escape_markup(_t(call.deps, "dashboard.no_data_for_pivot", "No data for pivot")));
  try {
    const vx::frame::Frame pivot =
        pivot_frame(*df, dimension_names(rows_cfg), dimension_names(cols_cfg), text_of(pivot_value), pivot_agg,
                    report_lang(call));
    // Inside the try as well, so trouble in formatting or laying out the table is reported in the
    // cell like trouble in the calculation.
    return table_content(call, frame_table(pivot, marks_of(call)), widget_width, false);
  } catch (const std::exception& e) {
    log::print(std::string("Pivot error: ") + e.what());
    return paragraph(call, message(call, "dashboard.pivot_error", "Pivot error", e.what()));
  }
}

// --- Insight and HTML blocks ---------------------------------------------------------------------

Content rich_text_block(const Call& call, const Json& widget, const std::string& w_type, double widget_width) {
  // The text that remains when an HTML widget has no content or its content cannot be decoded. For
  // an insight each branch below replaces it.
  std::string text_content = _t(call.deps, "dashboard.html_content_pdf", "HTML/AI Content");
  if (w_type == "AIInsight") {
    const Json& widget_id = member_or_null(widget, "id");
    const Json& saved = member_or_null(call.dashboard, "saved_insights");
    const std::string key = text_or_empty(widget_id);
    if (!key.empty() && saved.is_object() && saved.contains(key)) {
      const Json& entry = saved[key];
      if (!entry.is_object()) throw py::TypeError("A saved insight is not a record");
      const Json& t = member_or_null(entry, "text");
      const std::string markdown_text = t.is_null() ? _t(call.deps, "dashboard.no_insight_pdf", "No insight available") : text_of(t);
      try {
        // Line breaks in the converted text become tags, since a bare newline in markup does not
        // start a new line.
        text_content = text::replace_all(markdown::to_html(markdown_text, markdown::Mode::untrusted), "\n", "<br/>");
      } catch (const std::exception& e) {
        log::print(std::string("Error converting markdown to HTML: ") + e.what());
        // If the conversion fails, the text is laid out as it was written, with its markdown signs
        // showing.
        text_content = markdown_text;
      }
    } else {
      text_content = "<p>" + escape_markup(_t(call.deps, "dashboard.ai_analysis_pending_pdf",
                                              "AI analysis has not been generated yet")) + "</p>";
    }
  } else {
    const std::string encoded = text_or_empty(member_or_null(widget, "data-html-content"));
    // The widget's HTML is stored in base64. It is taken over only if it decodes to valid UTF-8,
    // and it passes the sanitiser before it is laid out.
    if (!encoded.empty()) {
      auto bytes = decode_base64_lenient(encoded);
      if (bytes && py::is_valid_utf8(*bytes)) text_content = markdown::sanitize_html(*bytes);
    }
  }
  // Pictures fit the widget's cell (its paddings aside).
  document::Story story = html_to_reportlab_story(text_content, call.normal_style, std::max(24.0, widget_width - 12));
  if (!story.empty()) return Content(std::make_move_iterator(story.begin()), std::make_move_iterator(story.end()));
  // Nothing to draw: the text without its tags.
  static const text::Regex tags("<[^>]*>");
  // Tags are removed before the text is cut to 500 characters, so the cut cannot fall inside a tag
  // and leave half of it on the page.
  return paragraph(call, escape_markup(py::slice(tags.sub("", text_content), 0, 500)) + "...");
}

// --- Rows ----------------------------------------------------------------------------------------

Content widget_content(const Call& call, const Json& widget, double widget_width) {
  // Chooses the block by the exact type name, letter case included. What comes back is never
  // empty: an unknown type, a type that is not text, or an image without an address is shown as a
  // line naming the type.
  const Json& type = member_or_null(widget, "data-widget-type");
  const std::string w_type = type.is_string() ? type.get<std::string>() : std::string();
  Content content;
  if (type.is_string()) {
    if (w_type == "Chart") content = chart_block(call, widget, widget_width);
    else if (w_type == "Statistic") content = statistic_block(call, widget, widget_width);
    else if (w_type == "Image") {
      // An image widget is printed as a line with its address; the picture itself is not fetched.
      const std::string url = text_or_empty(member_or_null(widget, "data-image-url"));
      if (!url.empty()) content = paragraph(call, escape_markup("[Image: " + url + "]"));
    } else if (w_type == "Grid") content = grid_block(call, widget, widget_width);
    else if (w_type == "Pivot") content = pivot_block(call, widget, widget_width);
    else if (w_type == "HTML" || w_type == "AIInsight") content = rich_text_block(call, widget, w_type, widget_width);
  }
  if (content.empty()) {
    const std::string shown = type.is_null() ? std::string("None") : text_of(type);
    content = paragraph(call, message(call, "dashboard.widget_prefix", "Widget", shown));
  }
  return content;
}

// A single paragraph or picture becomes a cell of its own kind. Several elements, or a single one
// of another kind such as a table, are wrapped in a stack.
document::Cell as_cell(Content content) {
  if (content.size() == 1) {
    if (auto* p = std::get_if<Paragraph>(&content.front())) return std::move(*p);
    if (auto* i = std::get_if<document::Image>(&content.front())) return std::move(*i);
  }
  return document::CellStack{std::move(content)};
}

}  // namespace

// Reads a stored position or size without ever failing: 3.9 and "3" give 3, true gives 1, and
// "3.9", a list or an object gives the fallback. Fractions are cut only from numbers, not from
// text.
std::int64_t layout_int(const Json& widget, const char* key, std::int64_t fallback) {
  const Json& v = member_or_null(widget, key);
  if (v.is_null()) return fallback;
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) {
    // An unsigned value beyond the signed range would turn into a wrong, possibly negative number,
    // so the fallback is used.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return fallback;
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The bound lies a little below the largest 64-bit whole number, about 9.22e18, so the
    // conversion that follows stays in range.
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return fallback;
    return static_cast<std::int64_t>(std::trunc(d));
  }
  if (v.is_string()) {
    // A stored layout is read as leniently as the layout sanitiser reads it: a text that is no
    // whole number stands for the default.
    try {
      return py::parse_int(v.get<std::string>());
    } catch (const std::exception&) {
      return fallback;
    }
  }
  return fallback;
}

// Widgets with the same `y` form one row, and the map yields the rows from top to bottom. The
// second result is the number of `y` values met, which the caller compares with `row_index` to
// decide on page breaks.
std::pair<std::vector<ReportRow>, std::size_t> group_layout_rows(const Json& layout) {
  std::map<std::int64_t, std::vector<Json>> by_y;
  for (const Json& widget : layout) {
    // Clocks are dropped before grouping, so a row of nothing but clocks does not count as a row
    // at all.
    if (text_of(member_or_null(widget, "data-widget-type")) == "Clock" && member_or_null(widget, "data-widget-type").is_string())
      continue;
    by_y[layout_int(widget, "y", 0)].push_back(widget);
  }
  std::vector<ReportRow> rows;
  std::size_t index = 0;
  for (auto& [y, widgets] : by_y) {
    ReportRow row;
    row.y = y;
    // Numbered before a row can be dropped, so a row of filters alone uses up a number. With a
    // chart at y 0, a filter at y 2 and a grid at y 5, the printed rows have the indexes 0 and 2,
    // and the count is 3.
    row.row_index = index++;
    std::vector<std::pair<std::int64_t, Json*>> keyed;
    for (Json& w : widgets) keyed.emplace_back(layout_int(w, "x", 0), &w);
    // Widgets with the same `x` keep their stored order. The pointers stay valid because `widgets`
    // itself is not changed meanwhile.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [x, w] : keyed) {
      const Json& type = member_or_null(*w, "data-widget-type");
      if (type.is_string() && (type.get<std::string>() == "Filter" || type.get<std::string>() == "Clock")) continue;
      row.widgets.push_back(*w);
    }
    if (row.widgets.empty()) continue;
    std::int64_t total_w = 0;
    for (const Json& w : row.widgets) {
      total_w += layout_int(w, "w", 4);
      // One marked widget is enough to hold the whole row together with the next.
      const Json& keep = member_or_null(w, "data-pdf-keep-with-next-row");
      if (py::lower(keep.is_null() ? std::string("false") : text_of(keep)) == "true") row.keep_with_next_row = true;
    }
    for (const Json& w : row.widgets) {
      // Widths of 8 and 4 share 760 as 506.7 and 253.3, and each gives up 10 when it has
      // neighbours, leaving 496.7 and 243.3. A widget alone in its row gets the full 760. When the
      // widths add up to nothing, each widget starts from the full width too.
      double width = total_w > 0 ? static_cast<double>(layout_int(w, "w", 4)) / static_cast<double>(total_w) * kRowWidth
                                 : kRowWidth;
      if (row.widgets.size() > 1) width -= 10;
      row.col_widths.push_back(width);
    }
    rows.push_back(std::move(row));
  }
  return {std::move(rows), by_y.size()};
}

// The dependency is fetched before the widget is looked at, so a missing one shows up even for a
// widget that needs no chart. An empty result means that no title is drawn.
std::string _get_dashboard_widget_title_for_pdf(const Json& widget, const PdfExportDeps* deps) {
  const auto& resolve =
      _require_dep(deps, &PdfExportDeps::_resolve_chart_config_for_dashboard, "_resolve_chart_config_for_dashboard");
  if (!widget.is_object()) return "";
  if (py::lower(attr_text(widget, "data-show-title", "true")) == "false") return "";
  const std::string type = py::strip(attr_text(widget, "data-widget-type"));
  const std::string custom = py::strip(attr_text(widget, "data-custom-title"));
  const bool use_custom = py::lower(attr_text(widget, "data-use-custom-title", "false")) == "true";
  if (type == "Chart") {
    const Json chart = resolve(member_or_null(widget, "data-chart-id"));
    const std::string own = chart.is_object() ? text_or_empty(member_or_null(chart, "title")) : std::string();
    const std::string chart_title =
        py::strip(own.empty() ? _t(deps, "dashboard.chart_widget_fallback", "Chart Widget") : own);
    // A chart's custom title needs the flag as well; without it the chart's own title stays. The
    // other widget types return their custom title whatever the flag says.
    return use_custom && !custom.empty() ? custom : chart_title;
  }
  return custom;
}

std::string _get_dashboard_chart_description_for_pdf(const Json& widget, const PdfExportDeps* deps) {
  const auto& resolve =
      _require_dep(deps, &PdfExportDeps::_resolve_chart_config_for_dashboard, "_resolve_chart_config_for_dashboard");
  if (!widget.is_object()) return "";
  const Json chart = resolve(member_or_null(widget, "data-chart-id"));
  // A chart that cannot be found has no description, which is no error here: the figure builder
  // reports the missing chart.
  if (!chart.is_object()) return "";
  return py::strip(text_or_empty(member_or_null(chart, "description")));
}

namespace {

// The forecast line of a figure drawn with its forecast named in the report's language, as the
// screen names it, its legend shown.
void name_forecast_line(Json& figure, const Json& forecast, const PdfExportDeps* deps) {
  const Json& bucket = member_or_null(forecast, "bucket");
  const std::string name = bucket == "W"   ? _t(deps, "chart_pages.forecast_name_weekly", "Forecast (weekly total)")
                           : bucket == "M" ? _t(deps, "chart_pages.forecast_name_monthly", "Forecast (monthly total)")
                                           : _t(deps, "chart_pages.forecast_name", "Forecast");
  Json& data = figure["data"];
  if (!data.is_array()) return;
  // A line is renamed only if the one before it is the lower edge of the forecast band, so a data
  // series that happens to be called "Forecast" keeps its name. The loop starts at 1 because it
  // looks back one place.
  for (std::size_t i = 1; i < data.size(); ++i)
    if (member_or_null(data[i], "name") == "Forecast" && member_or_null(data[i - 1], "name") == "_forecast_lower")
      data[i]["name"] = name;
  Json& layout = figure["layout"];
  if (!layout.is_object()) layout = Json::object();
  // The new name appears only in the legend, so the legend has to be on.
  layout["showlegend"] = true;
}

}  // namespace

std::pair<std::optional<Json>, std::optional<std::string>> _build_dashboard_chart_figure_for_pdf(
    const Json& widget, const PdfExportDeps* deps, Json* drill_level, const ReportView* view, std::string* forecast_note) {
  // Both outputs are reset first, so that an early return leaves nothing from an earlier call in
  // them.
  if (drill_level) *drill_level = nullptr;
  if (forecast_note) forecast_note->clear();
  // All dependencies are fetched before any work, so a missing one is reported at once and not as
  // a chart error halfway through.
  const auto& resolve =
      _require_dep(deps, &PdfExportDeps::_resolve_chart_config_for_dashboard, "_resolve_chart_config_for_dashboard");
  const auto& load_subjects = _require_dep(deps, &PdfExportDeps::load_subjects, "load_subjects");
  const auto& table_of = _require_dep(deps, &PdfExportDeps::_resolve_etl_table_name_from_subject,
                                      "_resolve_etl_table_name_from_subject");
  const auto& build =
      _require_dep(deps, &PdfExportDeps::_build_metric_sql_chart_result, "_build_metric_sql_chart_result");
  const auto& sanitize =
      _require_dep(deps, &PdfExportDeps::_sanitize_runtime_hierarchy_request, "_sanitize_runtime_hierarchy_request");

  const Json& chart_ref = member_or_null(widget, "data-chart-id");
  const Json chart = resolve(chart_ref);
  if (!py::truthy(chart)) return {std::nullopt, _t(deps, "dashboard.pdf_chart_not_found", "Chart not found")};
  const std::string subject_id = text_of(member_or_null(chart, "subject_id"));
  Json subject;
  const Json subjects = load_subjects();
  for (const Json& s : subjects.is_array() ? subjects : Json::array()) {
    if (text_of(member_or_null(s, "id")) == subject_id) {
      subject = s;
      break;
    }
  }
  if (subject.is_null()) return {std::nullopt, "Subject not found"};
  const Json& widget_etl = member_or_null(widget, "data-etl-id");
  // The widget's own dataset goes before the one stored with the chart.
  const Json etl_id = py::truthy(widget_etl) ? widget_etl : member_or_null(chart, "etl_id");
  std::optional<std::string> table;
  if (py::truthy(etl_id)) table = table_of(subject, etl_id);

  // A drill-down widget is printed as the dashboard shows it before a click (at the chart's own
  // level, in its own order: its levels are where clicks go, not what it draws), or at the level
  // the screen had drilled it to.
  bool drill_down = false;
  if (py::lower(attr_text(widget, "data-chart-is-hierarchy", "false")) == "true") {
    Json levels = Json::array();
    try {
      const std::string raw = text_or_empty(member_or_null(widget, "data-chart-hierarchy"));
      levels = json::loads(raw.empty() ? "[]" : raw);
    } catch (const std::exception&) {
      levels = Json::array();
    }
    // A widget marked as a hierarchy but without readable levels is drawn as an ordinary chart: a
    // drill step of the screen is then ignored and no level is reported.
    drill_down = levels.is_array() && !levels.empty();
  }
  // The screen's filters, and the step a click on the screen drilled this widget to.
  Json filters = screen_filters(view, widget), drill_filters, next_col, next_op;
  // No filters are passed on as null, not as an empty mapping.
  if (filters.empty()) filters = nullptr;
  if (view) {
    const auto drilled = view->drills.find(text_or_empty(member_or_null(widget, "id")));
    if (drilled != view->drills.end() && drill_down) {
      drill_filters = member_or_null(drilled->second, "drill_filters");
      next_col = member_or_null(drilled->second, "next_col");
      next_op = member_or_null(drilled->second, "next_op");
    }
  }
  // Called even without a drill step, with nulls. The chart's own check has the last word: a step
  // it refuses comes back without a column.
  std::tie(next_col, next_op) = sanitize(chart, next_col, next_op);
  if (next_col.is_null()) drill_filters = nullptr;  // a step the chart refuses: its own level
  if (!table || table->empty() || !member_or_null(chart, "metric_spec").is_object())
    return {std::nullopt, "Chart configuration missing metric_spec"};
  // The screen drew this chart with its forecast.
  const bool forecast = view && view->forecasts.contains(text_or_empty(member_or_null(widget, "id")));
  try {
    auto result = build(chart, *table, ChartBuildRequest{filters, drill_filters, next_col, next_op, forecast});
    // A missing result and an empty one are treated alike, with a plain error text. A result
    // without a figure is thrown instead and so also reaches the log.
    if (!result || !py::truthy(*result)) return {std::nullopt, "Chart SQL render failed"};
    if (!result->contains("figure")) throw std::runtime_error("The chart result has no figure");
    if (forecast) {
      const Json& drawn_forecast = member_or_null(*result, "forecast");
      // Only a forecast marked valid with a real true is renamed. In the other case the chart is
      // still printed, and the note tells the reader why the forecast is not there.
      if (member_or_null(drawn_forecast, "valid") == true)
        name_forecast_line((*result)["figure"], drawn_forecast, deps);
      else if (forecast_note)
        *forecast_note = _t(deps, "chart_pages.forecast_unavailable", "No forecast can be drawn for this view");
    }
    const Json& drawn = member_or_null(*result, "x_dimension");
    // Reported only for a drill-down widget whose result names a column. An empty operation is
    // passed on as null, which leaves the column standing alone in the caption.
    if (drill_level && drill_down && !text_or_empty(member_or_null(drawn, "column")).empty()) {
      const Json& op = member_or_null(drawn, "op");
      *drill_level = {{"column", drawn["column"]}, {"operation", text_or_empty(op).empty() ? Json() : op}};
    }
    return {(*result)["figure"], std::nullopt};
  } catch (const std::exception& e) {
    // The log names the chart, and the returned text goes to the caller, who prints it in the
    // chart's place.
    log::print("[DashboardPDF] metric-spec SQL path failed for chart " +
               (chart_ref.is_null() ? std::string("None") : text_of(chart_ref)) + ": " + e.what());
    return {std::nullopt, std::string("Chart render error: ") + e.what()};
  }
}

namespace {

// A screen filter's value as the reader picked it: a period ("OP:year|2024") by its label, a
// list by its items, a comparison by its operator and value.
std::string filter_value_text(const Json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    const std::size_t bar = text.find('|');
    if (text.starts_with("OP:") && bar != std::string::npos) return text.substr(bar + 1);
    return text;
  }
  if (value.is_array()) {
    std::string joined;
    // Each item goes through this function again, so a list of periods shows the label of each:
    // "OP:year|2023" and "OP:year|2024" become "2023, 2024".
    for (const Json& item : value) joined += (joined.empty() ? "" : ", ") + filter_value_text(item);
    return joined;
  }
  if (value.is_object()) {
    const std::string op = text_or_empty(member_or_null(value, "operator"));
    const Json& values = member_or_null(value, "values");
    // A list under "values" is preferred to a single "value". Operator ">" with the value 5 reads
    // "> 5", and equality shows the value alone.
    const std::string shown = values.is_array() ? filter_value_text(values) : filter_value_text(member_or_null(value, "value"));
    return op.empty() || op == "=" ? shown : op + " " + shown;
  }
  return text_or_empty(value);
}

// The labels the dashboard's Filter widgets give their columns (lower-cased column -> label).
std::map<std::string, std::string> filter_labels(const Json& layout) {
  std::map<std::string, std::string> labels;
  for (const Json& widget : layout.is_array() ? layout : Json::array()) {
    if (text_or_empty(member_or_null(widget, "data-widget-type")) != "Filter") continue;
    Json fields;
    try {
      const std::string raw = text_or_empty(member_or_null(widget, "data-filter-config"));
      fields = json::loads(raw.empty() ? "[]" : raw);
    } catch (const std::exception&) {
      // One widget with an unreadable configuration only loses its own labels; the others are
      // still collected.
      continue;
    }
    for (const Json& field : fields.is_array() ? fields : Json::array()) {
      const std::string column = py::lower(text_or_empty(member_or_null(field, "column")));
      const std::string label = py::strip(text_or_empty(member_or_null(field, "label")));
      // Insertion does not overwrite, so when two Filter widgets label the same column, the first
      // in the layout gives the name.
      if (!column.empty() && !label.empty()) labels.emplace(column, label);
    }
  }
  return labels;
}

// A clicked bucket as the reader names it: a month by its short name ("2024-06" after "2024"
// reads "Haz", alone "Haz 2024"), any other label as drawn.
std::string drill_step_text(const Json& filter, const std::string& before, const PdfExportDeps* deps) {
  const std::string label = text_or_empty(member_or_null(filter, "val"));
  const std::string op = py::lower(text_or_empty(member_or_null(filter, "op")));
  std::vector<std::string> months;
  for (const std::string& m : py::split(_t(deps, "common.month_short_names", "Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec"), ","))
    months.push_back(py::strip(m));
  auto month = [&](const std::string& digits) -> std::optional<std::string> {
    // A month name is used only when the language text really lists twelve. The digit test admits
    // one or two digits, so the conversion to a number cannot fail; 13 or 0 is refused after it,
    // and the label then stays as drawn.
    if (months.size() != 12 || digits.empty() || digits.size() > 2 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const int n = std::stoi(digits);
    if (n < 1 || n > 12) return std::nullopt;
    return months[static_cast<std::size_t>(n - 1)];
  };
  // With the English names, "6" and "06" both give "Jun", and a label that is no month number is
  // kept.
  if (op == "month") return month(label).value_or(label);
  if (op == "year-month" && label.size() == 7 && label[4] == '-') {
    const std::string year = label.substr(0, 4);
    // The year is dropped only if the step just before was that same year. After a step "2024 Q2"
    // the month "2024-06" therefore keeps its year and reads "Jun 2024".
    if (const auto name = month(label.substr(5))) return before == year ? *name : *name + " " + year;
  }
  return label;
}

}  // namespace

// Collects the opening lines of a report made from a screen: heading, filters, chart clicks, drill
// paths and forecasts, each group only if it has something to show. The heading goes in first and
// is taken out again at the end when it stayed alone.
std::vector<std::string> report_view_lines(const ReportView& view, const Json& layout, const PdfExportDeps* deps) {
  std::vector<std::string> lines;
  if (view.empty()) return lines;
  lines.push_back(_t(deps, "dashboard.pdf_view_title", "Made with the filters and drill-down levels of the screen"));
  if (view.filters.is_object() && !view.filters.empty()) {
    const std::map<std::string, std::string> labels = filter_labels(layout);
    std::string shown;
    for (auto it = view.filters.begin(); it != view.filters.end(); ++it) {
      const std::string value = filter_value_text(it.value());
      if (value.empty()) continue;
      // Labels are kept under lower-cased column names, so the filter's key is lowered for the
      // lookup. A column without a label shows its key as written.
      const auto label = labels.find(py::lower(it.key()));
      shown += (shown.empty() ? "" : "; ") + (label == labels.end() ? it.key() : label->second) + ": " + value;
    }
    if (!shown.empty())
      lines.push_back(text::replace_all(_t(deps, "dashboard.pdf_view_filters", "Filters: {filters}"), "{filters}", shown));
  }
  // A chart click's filter, named once however many widgets it filters.
  {
    const std::map<std::string, std::string> labels = filter_labels(layout);
    std::vector<std::string> shown;
    // Duplicates are recognised by the finished text, not by the column: the same click on three
    // widgets gives one entry, while two different values for a column give two. The order of
    // first appearance is kept.
    for (const auto& [id, filters] : view.widget_filters) {
      if (!filters.is_object()) continue;
      for (auto it = filters.begin(); it != filters.end(); ++it) {
        const std::string value = filter_value_text(it.value());
        if (value.empty()) continue;
        const auto label = labels.find(py::lower(it.key()));
        const std::string text = (label == labels.end() ? it.key() : label->second) + ": " + value;
        if (std::find(shown.begin(), shown.end(), text) == shown.end()) shown.push_back(text);
      }
    }
    std::string joined;
    for (const std::string& text : shown) joined += (joined.empty() ? "" : "; ") + text;
    if (!joined.empty())
      lines.push_back(text::replace_all(_t(deps, "dashboard.pdf_view_click", "Filtered by a chart click: {filters}"), "{filters}", joined));
  }
  // Walks the layout and not the view's map, so the lines follow the dashboard and steps for
  // widgets no longer on it are left out.
  for (const Json& widget : layout.is_array() ? layout : Json::array()) {
    const auto drilled = view.drills.find(text_or_empty(member_or_null(widget, "id")));
    if (drilled == view.drills.end()) continue;
    const Json& steps = member_or_null(drilled->second, "drill_filters");
    if (!steps.is_array() || steps.empty()) continue;
    std::string title = _get_dashboard_widget_title_for_pdf(widget, deps);
    if (title.empty()) title = _t(deps, "dashboard.chart_widget_fallback", "Chart Widget");
    std::string path, before;
    // Each step is named with the one before it in mind. Clicks on "2024" and then "2024-06" give
    // " › 2024 › Jun" with the English names.
    for (const Json& step : steps) {
      const std::string text = drill_step_text(step, before, deps);
      path += " › " + text;
      before = text;
    }
    std::string line = _t(deps, "dashboard.pdf_view_drill", "Drill-down: {chart}{path}");
    line = text::replace_all(std::move(line), "{chart}", title);
    lines.push_back(text::replace_all(std::move(line), "{path}", path));
  }
  // The charts drawn with their forecast, in the dashboard's order.
  {
    std::string titles;
    for (const Json& widget : layout.is_array() ? layout : Json::array()) {
      // The type is tested as well as the id, so an id listed in the forecasts but belonging to
      // another kind of widget adds no title.
      if (text_or_empty(member_or_null(widget, "data-widget-type")) != "Chart" ||
          !view.forecasts.contains(text_or_empty(member_or_null(widget, "id"))))
        continue;
      std::string title = _get_dashboard_widget_title_for_pdf(widget, deps);
      if (title.empty()) title = _t(deps, "dashboard.chart_widget_fallback", "Chart Widget");
      titles += (titles.empty() ? "" : ", ") + title;
    }
    if (!titles.empty())
      lines.push_back(text::replace_all(_t(deps, "dashboard.pdf_view_forecast", "Forecast drawn: {charts}"), "{charts}", titles));
  }
  if (lines.size() == 1) lines.clear();  // nothing the reader would see
  return lines;
}

// Works on its own copy of the view. Click filters and drill steps of widgets that are not in the
// layout go; the general filters and the forecasts stay as they are.
ReportView view_for_layout(ReportView view, const Json& layout) {
  std::set<std::string> ids;
  for (const Json& widget : layout.is_array() ? layout : Json::array()) ids.insert(text_or_empty(member_or_null(widget, "id")));
  std::erase_if(view.widget_filters, [&](const auto& entry) { return !ids.count(entry.first); });
  std::erase_if(view.drills, [&](const auto& entry) { return !ids.count(entry.first); });
  return view;
}

// Returns the first column the view uses that is not among `columns`, in the order filters,
// clicks, drill steps. The view's names are lower-cased for the test but the set is not, so the
// caller must pass lower-cased names.
std::optional<std::string> view_column_outside(const ReportView& view, const std::set<std::string>& columns) {
  auto outside = [&](const std::string& column) { return !columns.count(py::lower(column)); };
  auto first_outside = [&](const Json& filters) -> std::optional<std::string> {
    // A filter that shows no value is passed over, just as it is in the report's opening lines.
    if (!filters.is_object()) return std::nullopt;
    for (auto it = filters.begin(); it != filters.end(); ++it)
      if (!filter_value_text(it.value()).empty() && outside(it.key())) return it.key();
    return std::nullopt;
  };
  if (auto column = first_outside(view.filters)) return column;
  for (const auto& [id, filters] : view.widget_filters)
    if (auto column = first_outside(filters)) return column;
  for (const auto& [id, step] : view.drills)
    for (const Json& taken : member_or_null(step, "drill_filters").is_array() ? member_or_null(step, "drill_filters") : Json::array()) {
      const std::string column = text_or_empty(member_or_null(taken, "col"));
      if (!column.empty() && outside(column)) return column;
    }
  return std::nullopt;
}

// A widget 4 or more units high prefers 400, a lower one 280, but both must leave room for the
// texts. With a title and a description 430 - 52 - 34 = 344 is available, so a tall chart gets 344
// and a low one keeps 280. The width never goes below 320.
std::pair<int, int> chart_render_size(double widget_width, const Json& h, bool has_title, bool has_description) {
  const int render_w = std::max(320, static_cast<int>(std::trunc(widget_width)));
  std::int64_t h_units = 4;
  // A height that is absent, null or 0 is not read and stays at the default of 4 units.
  if (py::truthy(h)) h_units = layout_int(Json{{"h", h}}, "h", 4);
  if (h.is_string() && py::strip(h.get<std::string>()).empty()) h_units = 4;
  const int preferred = h_units >= 4 ? 400 : 280;
  const int available = 430 - (has_title ? 52 : 0) - (has_description ? 34 : 0);
  return {render_w, std::max(220, std::min(preferred, available))};
}

// Changes a copy of the figure so that it reads well on paper. Parts of the layout that are
// missing or of the wrong type are made objects first, because the settings below are written into
// them.
Json print_layout_figure(Json figure) {
  if (!figure.is_object()) figure = Json::object();
  Json& layout = figure["layout"];
  if (!layout.is_object()) layout = Json::object();
  layout["autosize"] = true;
  Json& margin = layout["margin"];
  if (!margin.is_object()) margin = Json::object();
  // Overwrites these five members only; others in the margin stay.
  margin.update(Json{{"l", 50}, {"r", 30}, {"t", 40}, {"b", 70}, {"pad", 4}});
  Json& font = layout["font"];
  if (!font.is_object()) font = Json::object();
  font["size"] = 11;
  font["family"] = "DejaVu Sans, Arial, sans-serif";
  // Finds the numbered variants of an axis: for "xaxis" it takes "xaxis2" but not "xaxis_title".
  // The bare name is always in the list, so it is set even when the figure lacks it. The names are
  // gathered before any is written, as adding a member while walking the layout could upset the
  // iteration.
  auto axis_keys = [&](const std::string& prefix) {
    std::vector<std::string> keys{prefix};
    for (auto it = layout.begin(); it != layout.end(); ++it) {
      const std::string& k = it.key();
      if (k.size() > prefix.size() && k.starts_with(prefix) &&
          std::all_of(k.begin() + static_cast<long>(prefix.size()), k.end(), [](char c) { return c >= '0' && c <= '9'; }))
        keys.push_back(k);
    }
    return keys;
  };
  for (const std::string& k : axis_keys("xaxis")) {
    Json& axis = layout[k];
    if (!axis.is_object()) axis = Json::object();
    axis["automargin"] = true;
    // Slanted labels, at most about ten of them, keep long category names from running into each
    // other in a narrow cell.
    axis["tickangle"] = -35;
    axis["nticks"] = 10;
  }
  for (const std::string& k : axis_keys("yaxis")) {
    Json& axis = layout[k];
    if (!axis.is_object()) axis = Json::object();
    axis["fixedrange"] = true;
  }
  for (const std::string& k : axis_keys("geo")) {
    Json& geo = layout[k];
    if (!geo.is_object()) geo = Json::object();
    geo["showframe"] = false;
    geo["showcoastlines"] = false;
    Json& projection = geo["projection"];
    if (!projection.is_object()) projection = Json::object();
    projection["type"] = "equirectangular";
  }
  return figure;
}

// Collects six bits per character and gives out three bytes for every four characters. Characters
// outside the alphabet, such as line breaks, are skipped. "TWFu" gives "Man", "TWE=" gives "Ma",
// and "TWE" without its padding gives nullopt.
std::optional<std::string> decode_base64_lenient(std::string_view text) {
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int quantum = 0, pads = 0;
  for (char c : text) {
    if (c == '=') {
      // Padding ends the data once it fills the group of four: two characters need two signs,
      // three need one. A sign that comes earlier in a group is passed over.
      if (quantum >= 2 && quantum + (++pads) >= 4) break;
      continue;
    }
    const int v = value_of(c);
    if (v < 0) continue;
    if (pads > 0) pads = 0;  // padding inside the data does not end it
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (++quantum == 4) {
      // The accumulator now holds 24 bits, the first character's in the highest place, so the
      // bytes come out from the top down.
      out.push_back(static_cast<char>((acc >> 16) & 0xFF));
      out.push_back(static_cast<char>((acc >> 8) & 0xFF));
      out.push_back(static_cast<char>(acc & 0xFF));
      acc = 0;
      quantum = 0;
    }
  }
  if (quantum == 0) return out;
  // A single leftover character carries six bits, too few for a byte, so it is refused whatever
  // follows it.
  if (quantum == 1 || quantum + pads < 4) return std::nullopt;  // incorrect padding
  // Two characters hold 12 bits: the upper eight are the byte and the lower four are filling.
  if (quantum == 2) out.push_back(static_cast<char>((acc >> 4) & 0xFF));
  // Three characters hold 18 bits, of which the last two are filling. For "TWE" that leaves 77 and
  // 97, the letters "Ma".
  if (quantum == 3) {
    out.push_back(static_cast<char>((acc >> 10) & 0xFF));
    out.push_back(static_cast<char>((acc >> 2) & 0xFF));
  }
  return out;
}

// Reports a missing or empty dashboard in the result's error text, while missing dependencies,
// unusable fonts and malformed stored data are thrown. The finished PDF is returned as bytes; this
// function writes no PDF file.
DashboardPdfResult generate_dashboard_pdf_file(const Json& dashboard_id, const Json& intro_text,
                                               bool intro_merge_with_next, const PdfExportDeps* deps,
                                               const ReportView* view) {
  Call call;
  call.deps = deps;
  // An empty view is treated as none, so the code that follows need only test the pointer.
  call.view = view && !view->empty() ? view : nullptr;
  const auto& load_company_profile = _require_dep(deps, &PdfExportDeps::load_company_profile, "load_company_profile");
  call.base_dir = _require_dep(deps, &PdfExportDeps::BASE_DIR, "BASE_DIR");
  const fs::path resource_dir = _require_dep(deps, &PdfExportDeps::RESOURCE_DIR, "RESOURCE_DIR");
  const auto& load_dashboards = _require_dep(deps, &PdfExportDeps::load_dashboards, "load_dashboards");
  call.load_subjects = &_require_dep(deps, &PdfExportDeps::load_subjects, "load_subjects");
  call.store = &_require_dep(deps, &PdfExportDeps::duckdb_manager, "duckdb_manager");

  const Json profile = load_company_profile();
  const Json& theme = member_or_null(profile, "report_theme");
  call.primary_color = report_primary_color(member_or_null(theme, "primary_color"));
  call.footer_text_content = text_or_empty(member_or_null(theme, "footer_text"));

  // The built-in faces are the starting point and stay in use when neither folder has the regular
  // DejaVu face.
  call.default_font = "Helvetica";
  call.bold_font = "Helvetica-Bold";
  // The first folder with a regular face decides. Without a bold face beside it the regular one
  // serves for both, even if the second folder has a bold one.
  for (const fs::path& dir : {resource_dir / "static" / "fonts", fs::path(kSystemDejaVuDir)}) {
    const fs::path regular = dir / "DejaVuSans.ttf", bold = dir / "DejaVuSans-Bold.ttf";
    if (!fs::exists(regular)) continue;
    // A file of the right name with the wrong content ends the report here, with its path in the
    // message, and the second folder is not tried.
    if (!is_truetype_file(regular)) throw std::runtime_error("Not a TrueType font: " + regular.string());
    call.default_font = call.bold_font = "DejaVuSans";
    if (fs::exists(bold)) {
      if (!is_truetype_file(bold)) throw std::runtime_error("Not a TrueType font: " + bold.string());
      call.bold_font = "DejaVuSans-Bold";
    }
    break;
  }

  call.temp_dir = call.base_dir / "static" / "temp";
  {
    std::error_code ec;
    fs::create_directories(call.temp_dir, ec);
    // An error is ignored when the folder is there after all, for instance because another report
    // created it at the same moment.
    if (ec && !fs::is_directory(call.temp_dir)) throw fs::filesystem_error("Cannot create", call.temp_dir, ec);
  }

  const std::string wanted = text_of(dashboard_id);
  const Json dashboards = load_dashboards();
  for (const Json& d : dashboards.is_array() ? dashboards : Json::array()) {
    // Checked on each entry up to the wanted one, so a damaged entry after it goes unnoticed.
    if (!d.is_object() || !d.contains("id")) throw std::runtime_error("A stored dashboard has no id");
    if (text_of(d["id"]) == wanted) {
      call.dashboard = d;
      break;
    }
  }
  if (call.dashboard.is_null()) return {std::nullopt, "Dashboard not found"};
  const Json& layout = member_or_null(call.dashboard, "layout");
  // An empty layout is an answer for the reader; a layout that is something other than a list is
  // damaged data and is thrown below.
  if (!py::truthy(layout)) return {std::nullopt, "Dashboard is empty"};
  if (!layout.is_array()) throw py::TypeError("A dashboard layout must be a list");
  auto [rows, row_keys] = group_layout_rows(layout);

  // The styles come after the font choice and before the first paragraph: the widget blocks copy
  // or share them while drawing.
  call.header_style = [&] {
    // The standard second-level heading: 14 pt on 18, 12 pt before; 10 pt after here.
    auto s = std::make_shared<document::ParagraphStyle>(*make_style("Header", call.default_font, 14, 18));
    s->space_before = 12;
    s->space_after = 10;
    s->text_color = call.primary_color;
    s->break_anywhere = true;
    return StylePtr(s);
  }();
  call.normal_style = make_style("Normal", call.default_font, 10, 12);
  call.intro_style = [&] {
    auto s = std::make_shared<document::ParagraphStyle>(*make_style("Intro", call.default_font, 11, 14));
    s->space_after = 20;
    return StylePtr(s);
  }();

  document::Story story;
  // What the screen showed comes first, so that a reader knows the figures are not the whole.
  if (call.view) {
    auto style = caption_style(call, "PdfReportView", 9, 12);
    style->text_color = "#374151";
    const std::vector<std::string> lines = report_view_lines(*call.view, layout, deps);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Paragraphs hold a pointer to their style, so each line gets its own copy. With a shared
      // one, the space after the last line would open up after every line.
      auto line_style = std::make_shared<document::ParagraphStyle>(*style);
      if (i + 1 == lines.size()) line_style->space_after = 10;
      story.emplace_back(Paragraph{(i == 0 ? "<b>" : "") + _prepare_pdf_text(lines[i], 600) + (i == 0 ? "</b>" : ""), line_style});
    }
  }
  // The introduction passes the sanitiser before layout. It is followed by a page break unless it
  // is to run on into the first row; one that yields nothing to draw adds no blank page.
  if (py::truthy(intro_text)) {
    document::Story intro =
        html_to_reportlab_story(markdown::sanitize_html(text_of(intro_text)), call.intro_style, kFrameWidth);
    if (!intro.empty()) {
      for (Flowable& f : intro) story.push_back(std::move(f));
      if (!intro_merge_with_next) story.emplace_back(document::PageBreak{});
    }
  }

  // Declared outside the loop so that it lasts beyond the last row and the rendering, to the end
  // of the function.
  TempPictures chart_images;
  call.chart_images = &chart_images;
  for (const ReportRow& row : rows) {
    std::vector<Content> cells;
    for (std::size_t i = 0; i < row.widgets.size(); ++i)
      cells.push_back(widget_content(call, row.widgets[i], row.col_widths[i]));
    // A table alone in its row goes into the story directly. It stays a table in its own right
    // there, with its repeated header row, and is not squeezed into a one-cell table that is
    // shrunk to a page.
    if (cells.size() == 1 && cells.front().size() == 1 && std::holds_alternative<document::Table>(cells.front().front())) {
      story.push_back(std::move(cells.front().front()));
    } else {
      document::Table table;
      table.col_widths = row.col_widths;
      std::vector<document::Cell> line;
      for (Content& c : cells) line.push_back(as_cell(std::move(c)));
      table.rows.push_back(std::move(line));
      table.style = {{.op = "VALIGN", .text = "TOP"}, {.op = "LEFTPADDING", .number = 5}, {.op = "RIGHTPADDING", .number = 5}};
      // A row taller than a page is drawn smaller rather than failing the report.
      table.shrink_to_page = true;
      story.emplace_back(std::move(table));
    }
    // Each row starts a new page unless the one before it asks to be kept with it. The comparison
    // uses the count of all grouped rows, including those dropped for holding only filters,
    // because `row_index` counts them too.
    if (row.row_index + 1 < row_keys && !row.keep_with_next_row) story.emplace_back(document::PageBreak{});
  }

  document::DocumentOptions options;
  options.page_width = kPageWidth;
  options.page_height = kPageHeight;
  options.margin_left = 20;
  options.margin_right = 20;
  // The top margin holds the header band of 60 and leaves 20 free below it.
  options.margin_top = 80;
  options.margin_bottom = 40;
  options.default_font = "DejaVuSans";
  document::HeaderBand header;
  header.height = 60;
  header.color = call.primary_color;
  header.logo_png = company_logo_png(call.base_dir);
  header.logo_x = 20;
  header.logo_bottom = 10;
  header.logo_width = 100;
  header.logo_height = 40;
  header.title = text_or_empty(member_or_null(call.dashboard, "name"));
  options.title = header.title;  // the document's title, shown by PDF viewers
  header.title_size = 16;
  header.title_baseline = 35;
  // The report language's date and time, as the report mails write them.
  header.subtitle = common::date_time_text(py::now_local(), [&](std::string_view key) { return _t(call.deps, key); });
  header.subtitle_size = 10;
  header.subtitle_baseline = 15;
  options.header = header;
  document::Footer footer;
  footer.rule_color = call.primary_color;
  footer.rule_width = 2;
  // The rule at 30 and the text at 15 both lie within the bottom margin of 40, so the footer does
  // not run into the content.
  footer.rule_y = 30;
  footer.inset = 30;
  footer.text = call.footer_text_content;
  footer.text_size = 9;
  footer.baseline = 15;
  footer.page_label = _t(deps, "dashboard.page_label", "Page");
  options.footer = footer;

  const auto& render = _require_dep(deps, &PdfExportDeps::render_pdf, "render_pdf");
  std::string pdf = render(story, options);
  return {std::move(pdf), std::nullopt};
}

}  // namespace vx::delivery::pdf
