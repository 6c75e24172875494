// The single-chart render endpoint.
#include "charts/serving/render_chart_api.h"

#include "app/common/request_helpers.h"
#include "app/foundation/failure_text.h"
#include "charts/serving/chart_ref.h"
#include "charts/serving/etl_table.h"
#include "charts/serving/static_figure.h"
#include "charts/spec/schema_check.h"
#include "data/store/catalogue.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/text/replace.h"

#include <algorithm>

namespace vx::charts {

namespace {

// Draws one stored chart for a request and lists the datasets of a subject that a chart could use.
// api_render_chart settles the chart, the dataset id, the subject and, for a requested period, its
// table and columns, in that order; the first that fails ends the request with a 404 or 400, and a
// failure while drawing becomes a 500. misfits_of is the column check shared by the period test
// and the dataset list, so both judge a table by the same rules.
web::Response error_answer(std::string text, int status) { return web::jsonify({{"error", std::move(text)}}, status); }

std::string render_failure(const std::string& cause) {
  return text::fill_placeholders(common::tr("charts.render_failed"), {{"cause", cause}});
}

// A store type of a column that holds numbers.
bool numeric_store_type(std::string type) {
  // The names below are upper case, so the type is raised to match. The cast to unsigned char is
  // needed because toupper is undefined for negative values.
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* name : {"TINYINT", "SMALLINT", "INTEGER", "BIGINT", "HUGEINT", "UTINYINT", "USMALLINT", "UINTEGER",
                           "UBIGINT", "UHUGEINT", "FLOAT", "DOUBLE", "REAL", "DECIMAL"})
    if (type.rfind(name, 0) == 0) return true;
  return false;
}

// Names the columns the chart's spec needs that the table lacks or holds as something other than
// numbers, each once, in the order the problems come. An empty answer also covers a chart without
// a spec and a null schema, so it does not prove that the table fits.
std::vector<std::string> misfits_of(const Json& chart, const store::TableSchemaInfo* schema) {
  const Json& spec = json::member_or_null(chart, "metric_spec");
  if (!spec.is_object() || schema == nullptr) return {};
  // The table's columns without its rows: names and whether each holds numbers is all the check reads.
  std::vector<std::pair<std::string, frame::Column>> columns;
  for (std::size_t i = 0; i < schema->columns.size(); ++i) {
    // A column without a matching type entry is taken as text.
    const bool number = i < schema->types.size() && numeric_store_type(schema->types[i]);
    columns.emplace_back(schema->columns[i], number ? frame::Column::float64({}) : frame::Column::strings({}));
  }
  std::vector<std::string> misfits;
  for (const std::string& problem : validate_metric_spec_against_schema(spec, frame::Frame::from_columns(std::move(columns)))) {
    // Problems are picked by the wording of the validator's messages. If those phrases change
    // there, the problems are dropped here without any error.
    if (problem.find("not found in dataset") == std::string::npos && problem.find("non-numeric column") == std::string::npos)
      continue;
    // The column is the last quoted name of the problem.
    const std::size_t close = problem.rfind('\'');
    // With quotes at 10 and 16, the name is the 16 - 10 - 1 = 5 characters from 11. The test for
    // zero matters because close - 1 would wrap round and make rfind search the whole text.
    const std::size_t open = close == std::string::npos || close == 0 ? std::string::npos : problem.rfind('\'', close - 1);
    if (open == std::string::npos) continue;
    std::string column = problem.substr(open + 1, close - open - 1);
    if (std::find(misfits.begin(), misfits.end(), column) == misfits.end()) misfits.push_back(std::move(column));
  }
  return misfits;
}

}  // namespace

std::vector<std::string> chart_table_problems(const Json& chart, const std::string& table) {
  if (table.empty()) return {};
  const std::optional<store::TableSchemaInfo> schema = store::get_table_schema_info(table);
  // A table that cannot be described yields no problems, so a caller cannot tell it from one that
  // fits.
  return misfits_of(chart, schema ? &*schema : nullptr);
}

Json chart_compatible_datasets(const Json& chart, const Json& subject) {
  Json ids = Json::array();
  const Json& datasets = json::member_or_null(subject, "etl");
  if (!datasets.is_array()) return ids;
  for (const Json& d : datasets) {
    if (!d.is_object() || !d.contains("id")) continue;
    const Json& table = json::member_or_null(d, "duckdb_table");
    if (!table.is_string() || table.get<std::string>().empty()) continue;
    // The chart's own dataset is listed without a look at its columns, provided it names a table.
    const bool own = py::str(d["id"]) == py::str(json::member_or_null(chart, "etl_id"));
    if (own) {
      ids.push_back(py::str(d["id"]));
      continue;
    }
    // A table that cannot be described (gone from the store) is not offered either.
    const std::optional<store::TableSchemaInfo> schema = store::get_table_schema_info(table.get<std::string>());
    // The schema has to be tested first, since misfits_of reports nothing for a null one and would
    // let a vanished table through.
    if (schema && misfits_of(chart, &*schema).empty()) ids.push_back(py::str(d["id"]));
  }
  return ids;
}

web::Response api_render_chart(std::int64_t chart_id, const std::string& period) {
  const std::string wanted = std::to_string(chart_id);
  // Looked up by id where it is stored; only that chart is copied.
  std::optional<Json> chart;
  {
    // The shared pointer keeps the stored charts alive while `found` points into them; the chart
    // is taken out before the block releases it.
    const std::shared_ptr<const subjects::StoredCharts> stored = subjects::stored_system_charts();
    if (const Json* found = stored->find(wanted)) chart = subjects::chart_without_code(*found);
  }
  // An unknown chart and one the user may not see get the same answer, so the reply does not tell
  // them apart.
  if (!chart || !chart_subject_allowed(subjects::get_allowed_subject_ids(), *chart))
    return error_answer(common::tr("charts.render_chart_not_found"), 404);

  // A period replaces the chart's own dataset id. It arrives as text and still matches a numeric
  // id, "12" against 12, because ids are compared by text form.
  Json dataset_id = period.empty() ? json::member_or_null(*chart, "etl_id") : Json(period);
  if (!py::truthy(dataset_id)) return error_answer(common::tr("charts.render_no_dataset"), 400);

  const std::string subject_id = py::str(json::member_or_null(*chart, "subject_id"));
  std::optional<Json> subject;
  // Without this test, a chart lacking the member would be searched for by the text form of null.
  if (chart->contains("subject_id")) {
    const std::shared_ptr<const Json> stored = subjects::load_subjects_document();
    for (const Json& s : *stored) {
      if (s.is_object() && s.contains("id") && py::str(s["id"]) == subject_id) {
        // Copied, because the document may be released once this block ends.
        subject = s;
        break;
      }
    }
  }
  if (!subject) return error_answer(common::tr("charts.render_subject_not_found"), 404);
  // A "period" that names none of the subject's datasets is the request's mistake, not the
  // drawing's: 400 with the renderer's own reason.
  if (!period.empty()) {
    // The period is looked up in this subject only, without the wider search of
    // chart_dataset_table. The chart's own dataset skips these checks, so trouble with its table
    // shows up in the drawing step.
    const std::optional<std::string> table = _resolve_etl_table_name_from_subject(*subject, dataset_id);
    if (!table || table->empty())
      return error_answer(render_failure(common::tr("charts.render_no_table")), 400);
    // Another dataset of the subject that lacks a column the chart needs: the request's choice,
    // refused before anything is drawn.
    const std::vector<std::string> misfits = chart_table_problems(*chart, *table);
    if (!misfits.empty()) {
      std::string names;
      for (const std::string& c : misfits) names += (names.empty() ? "" : ", ") + c;
      return error_answer(text::fill_placeholders(common::tr("charts.render_period_incompatible"), {{"columns", names}}), 400);
    }
  }

  try {
    const vx::figure::Figure fig = _render_chart_figure_static(*chart, *subject, dataset_id);
    // The figure is turned into JSON inside the try, so a failure there is also answered as a 500.
    return web::jsonify({{"chart_json", fig.to_json()}});
  } catch (...) {
    // std::current_exception gives the failure only while it is being handled, so the message is
    // built inside the catch. The same text goes to the log and, within the translated sentence,
    // to the client.
    const std::string message = foundation::failure_message(std::current_exception());
    vx::log::print("Render Error Final: " + message);
    return error_answer(render_failure(message), 500);
  }
}

}  // namespace vx::charts
