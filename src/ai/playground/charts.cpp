// Drawing a chart of the session's table from a metric specification, with the date drill-down
// the page may offer, and the PDF report of the charts a conversation drew.
#include "ai/playground/handlers.h"
#include "ai/playground/sessions.h"
#include "app/foundation/directories.h"
#include "charts/spec/metric_spec.h"
#include "charts/spec/schema_check.h"
#include "data/store/store.h"
#include "platform/py/str.h"
#include "platform/text/replace.h"

#include <exception>
#include <string_view>

namespace vx::playground {

namespace {

// Turns a posted metric specification into a chart of the table bound to the session, and posted
// figures into one PDF report. A render request passes the session, table and access checks, then
// the specification is normalised, its columns are compared with the table, and the builder
// supplied through deps() draws it. A first drawing also returns date levels for drilling down; a
// drill step does not. The PDF route uses no session table: it works on the figures in the request
// body. In both routes, exceptions from the builder are logged and answered with status 500.
void print(const std::string& line) { foundation::print_sink()(line); }

// Decides by substring, so parameters and suffixes in a type name do not matter: "TIMESTAMP WITH
// TIME ZONE" matches, and so does a plain "TIME".
bool is_date_type(std::string type) {
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type.find("date") != std::string::npos || type.find("timestamp") != std::string::npos ||
         type.find("time") != std::string::npos;
}

// Works on single bytes, so letters that take several bytes in UTF-8 are not folded. The cast to
// unsigned char is needed because std::tolower is undefined for negative values.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Three date levels on the x dimension when it is a date, else on the table's first date column
// (spelt as the table spells it); empty when there is none.
Json infer_hierarchy(const Json& spec, const std::string& table) {
  // The drill-down is an extra: when the table cannot be described, the exception becomes an empty
  // list and the chart is still returned.
  try {
    const Json x = spec.is_object() ? spec.value("x_dimension", Json()) : Json();
    // An x dimension is required even for the fallback to another date column; without one no
    // levels are offered.
    if (!x.is_string() || x.get<std::string>().empty()) return Json::array();
    const std::optional<store::TableSchemaInfo> schema = store::get_table_schema_info(table);
    std::string column;
    if (schema) {
      // Stops at the shorter of the two lists, so a name without a type is never read. A match
      // keeps the specification's spelling: x "OrderDate" against the column "orderdate" gives
      // "OrderDate".
      for (std::size_t i = 0; i < schema->columns.size() && i < schema->types.size(); ++i)
        if (lower(schema->columns[i]) == lower(x.get<std::string>()) && is_date_type(schema->types[i]))
          column = x.get<std::string>();
      // Reached when x is absent from the table or is not a date. With columns region VARCHAR and
      // sold_on DATE, x "region" gives levels on sold_on.
      if (column.empty())
        for (std::size_t i = 0; i < schema->columns.size() && i < schema->types.size(); ++i)
          if (is_date_type(schema->types[i])) {
            column = schema->columns[i];
            break;
          }
    }
    if (column.empty()) return Json::array();
    Json levels = Json::array();
    // The levels run from coarse to fine on the same column: year, then year-month, then date.
    for (const char* op : {"year", "year-month", "date"})
      levels.push_back({{"column", column}, {"type", "date"}, {"operation", op}, {"min", ""}, {"max", ""}});
    return levels;
  } catch (const std::exception&) {
    return Json::array();
  }
}

// Folds an absent, null or empty member into null, so the chart request sees one form of "not
// given".
Json optional_text(const Json& body, const char* key) {
  const Json value = body.value(key, Json());
  return py::truthy(value) ? value : Json();
}

// A posted figure for the offline renderer: layout images only from data: addresses.
Json offline_figure(const Json& posted) {
  Json figure = posted;
  // The figure may arrive as an object or as JSON text; text is parsed so that both forms go
  // through the same image filter.
  if (figure.is_string()) {
    try {
      figure = json::loads(figure.get<std::string>());
    } catch (const std::exception&) {
      return posted;
    }
  }
  if (!figure.is_object()) return figure;
  auto layout = figure.find("layout");
  if (layout == figure.end() || !layout->is_object()) return figure;
  auto images = layout->find("images");
  if (images == layout->end() || !images->is_array()) return figure;
  // The kept images are collected apart and then replace the list inside figure, because removing
  // entries while looping over them would upset the iteration. An image without a string source is
  // dropped too.
  Json kept = Json::array();
  for (const Json& image : *images) {
    const Json source = image.is_object() ? image.value("source", Json()) : Json();
    if (source.is_string() && source.get<std::string>().starts_with("data:")) kept.push_back(image);
  }
  *images = kept;
  return figure;
}

// The first column the chart's metric spec names that the table lacks (letter case aside), as the
// schema check words it; empty when every named column is there or the table cannot be described.
std::string unknown_column_problem(const Json& spec, const std::string& table) {
  const std::optional<store::TableSchemaInfo> schema = store::get_table_schema_info(table);
  if (!schema) return {};
  std::vector<std::pair<std::string, frame::Column>> columns;
  // The columns carry names but no values, as only the names are to be checked. Other problems the
  // check may report about such columns are passed over below.
  for (const std::string& name : schema->columns) columns.emplace_back(name, frame::Column::strings({}));
  // The filter relies on the wording of the schema check: if "not found in dataset" changes there,
  // unknown columns are no longer reported here.
  for (const std::string& problem :
       charts::validate_metric_spec_against_schema(spec, frame::Frame::from_columns(std::move(columns))))
    if (problem.find("not found in dataset") != std::string::npos) return problem;
  return {};
}

}  // namespace

web::Response api_render_chart(web::Request& request) {
  const std::string sid = current_session_id();
  if (sid.empty()) return error_answer(tr_in(session_lang(), "playground.session_not_found"));
  const std::optional<Json> meta = current_session_meta();
  const Json table = meta ? meta->value("duckdb_table", Json()) : Json();
  if (!table.is_string() || table.get<std::string>().empty()) return error_answer(tr_in(session_lang(), "playground.table_not_found"));
  // meta holds a value here, since without one table is null and the line above has returned.
  // Access is asked again for each drawing, so a right withdrawn after the dataset was bound takes
  // effect.
  if (!session_table_readable(*meta)) return error_answer(tr_in(session_lang(), "playground.etl_not_found"), 404);
  const Json body = body_object(request);
  const Json posted = body.value("metric_spec", Json());
  if (!py::truthy(posted)) return error_answer(tr_in(session_lang(), "playground.metric_spec_required"));
  if (!posted.is_object()) return error_answer(tr_in(session_lang(), "playground.metric_spec_not_object"));
  update_session_metadata(sid, Json::object());
  // Indexing is allowed only because the truth test has shown that the key exists. Absent, null
  // and empty filters all become an empty list, so only a non-empty value of another type is
  // refused below.
  const Json drill = py::truthy(body.value("drill_filters", Json())) ? body["drill_filters"] : Json::array();
  if (!drill.is_array()) return error_answer(tr_in(session_lang(), "playground.drill_filters_not_list"));
  const Json next_col = optional_text(body, "next_col");
  const Json next_op = optional_text(body, "next_op");
  // Only filters make a drill step; next_col or next_op alone do not. The flag decides how an
  // empty result is answered and whether date levels are returned.
  const bool drill_step = !drill.empty();
  try {
    const Json spec = charts::normalize_metric_spec(posted);
    if (!spec.is_object()) throw std::invalid_argument("metric_spec must be an object");
    // Checked before drawing so that the answer can name the missing column, where a failed build
    // gives only a general message.
    if (const std::string problem = unknown_column_problem(spec, table.get<std::string>()); !problem.empty())
      return error_answer("metric_spec: " + problem);
    if (!deps().build_playground_chart) throw std::runtime_error("build_playground_chart is not available");
    Json chart_config{{"metric_spec", spec}, {"chart_type", spec.value("chart_family", Json())}, {"title", "Playground"}};
    const charts::ChartResult result = deps().build_playground_chart(
        chart_config, table.get<std::string>(),
        charts::MetricSqlRequest{.filters = nullptr, .drill_filters = drill, .next_col = next_col, .next_op = next_op});
    if (!result) {
      // Filters can rightly leave no rows, so a drill step without a result is answered as empty
      // and not as an error.
      if (drill_step)
        return web::jsonify(Json{{"empty", true}, {"message", tr_in(session_lang(), "playground.drill_no_data")}});
      return error_answer(tr_in(session_lang(), "playground.chart_failed"));
    }
    // Parsed back from text so that the figure is nested in the answer as an object, not as a
    // quoted string.
    const Json chart_json = json::loads(result->figure.to_json());
    const Json hierarchy = drill_step ? Json::array() : infer_hierarchy(spec, table.get<std::string>());
    return web::jsonify(Json{{"success", true}, {"chart_json", chart_json}, {"hierarchy", hierarchy}});
  } catch (const std::exception& e) {
    print(std::string("[Playground] Render error: ") + e.what());
    return error_answer(text::replace_all(tr_in(session_lang(), "playground.chart_render_error"), "{error}", e.what()), 500);
  }
}

web::Response api_export_pdf(web::Request& request) {
  const Json body = body_object(request);
  const Json charts = body.value("charts", Json());
  const std::string lang = session_lang();
  if (!py::truthy(charts)) return error_answer(tr_in(lang, "playground.pdf_no_charts"));
  if (!charts.is_array()) return error_answer(tr_in(lang, "playground.pdf_charts_not_list"));
  Json entries = Json::array();
  for (std::size_t i = 0; i < charts.size(); ++i) {
    const Json& chart = charts[i];
    // One entry that is not an object refuses the whole report; no partial PDF is made.
    if (!chart.is_object()) return error_answer(tr_in(lang, "playground.pdf_charts_not_list"));
    const Json title = chart.value("title", Json());
    // Ids count from 0 and default titles from 1: the third chart is "pg_chart_2", and without a
    // title of its own it is numbered 3.
    entries.push_back({{"id", "pg_chart_" + std::to_string(i)},
                       {"title", py::truthy(title) ? title : Json(text::replace_all(tr_in(lang, "playground.pdf_chart_title"), "{index}", std::to_string(i + 1)))},
                       {"json", offline_figure(chart.value("chart_json", Json()))}});
  }
  // The builder takes a list of groups; all charts go into a single group with no statistics.
  const Json grouped_data = Json::array(
      {Json{{"name", tr_in(lang, "playground.pdf_report_title")}, {"stats", Json::array()}, {"charts", entries}}});
  try {
    if (!deps().create_playground_pdf) throw std::runtime_error("PDF report builder is not available");
    const std::string pdf = deps().create_playground_pdf(grouped_data, tr_in(lang, "playground.pdf_document_title"));
    // An empty document counts as a failure, so the reader gets an error and not a zero-byte
    // download.
    if (pdf.empty()) return error_answer(tr_in(lang, "playground.pdf_failed"), 500);
    web::Response response(pdf, 200, "application/pdf");
    response.headers.set("Content-Disposition", "attachment; filename=vexorant_playground_report.pdf");
    return response;
  } catch (const std::exception& e) {
    print(std::string("[Playground] PDF export error: ") + e.what());
    return error_answer(text::replace_all(tr_in(lang, "playground.pdf_error"), "{error}", e.what()), 500);
  }
}

}  // namespace vx::playground
