// Hierarchy validation and inference for the browser.
#include "charts/manage/hierarchy_api.h"

#include "app/common/request_helpers.h"
#include "app/foundation/languages.h"
#include "data/columns/columns_data.h"
#include "data/columns/date_like.h"
#include "data/columns/hierarchy.h"
#include "data/store/catalogue.h"
#include "data/subjects/subject_access.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/type_name.h"
#include "platform/text/replace.h"

#include <array>
#include <utility>

namespace vx::charts {
namespace {

// The dataset's columns, its text columns holding dates marked as such.
Json columns_data_of(const Json& etl_id) {
  // The lookup goes along as a callable, to the column read here and again to the table name
  // lookup below, so both search the same allowed subjects.
  const auto allowed = [] { return subjects::get_allowed_subjects(); };
  const Json data = dashboards::get_etl_columns_data(
      allowed, [](std::string_view table) { return store::get_table_schema_info(table); }, etl_id);
  // A result without "columns_data", or with null there, counts as a dataset without columns, so
  // callers get an empty array instead of null.
  auto it = data.find("columns_data");
  Json columns = it == data.end() || it->is_null() ? Json::array() : *it;
  // Marking changes `columns` in place, which is why a copy was taken from the const result. An
  // empty array skips it and saves resolving the table name.
  if (columns.is_array() && !columns.empty())
    dashboards::mark_date_like_columns(columns, dashboards::resolve_etl_table_name(allowed, etl_id), py::str(etl_id));
  return columns;
}

// A proposal of a date column by its year goes on down its month and its day, so that a click
// on the chart has somewhere to go.
Json with_every_date_level(Json levels) {
  // Expansion applies to a single level. A proposal that already has two or more levels, or none,
  // goes back untouched.
  if (!levels.is_array() || levels.size() != 1) return levels;
  const Json& year = levels[0];
  if (year.value("type", Json()) != "date" || year.value("operation", Json()) != "year") return levels;
  Json out = Json::array();
  // The operation that stands for the day is "date". For example, [{"column": "sold", "type":
  // "date", "operation": "year"}] becomes three levels on "sold" with the operations "year",
  // "month" and "date".
  for (const char* operation : {"year", "month", "date"}) {
    // Copying the whole level keeps its column, type and other members; just the operation differs
    // between the three.
    Json level = year;
    level["operation"] = operation;
    out.push_back(std::move(level));
  }
  return out;
}

// Returns Json because a catalogue entry need not be text. Callers either pass the result through
// py::str or test is_string first.
Json translate(std::string_view key) { return foundation::get_translator()(key); }

// One validation error code with its catalogue key. A name in `fields` does double duty: it is the
// member read from the error record and, in braces, the placeholder replaced in the text.
struct ErrorRow {
  const char* code;
  const char* key;
  std::array<const char*, 4> fields;  // placeholder names, in order; nullptr ends
};

// Unfilled field slots are nullptr, so {} means a text without placeholders. The count in the type
// has to match the rows: a larger count would leave rows whose code is nullptr, and those would
// reach the comparison in to_localized_error.
constexpr std::array<ErrorRow, 12> kErrorRows = {{
    {"empty_levels", "dashboard_manager.hierarchy_err_empty_levels", {}},
    {"too_many_levels", "dashboard_manager.hierarchy_err_too_many", {"max"}},
    {"invalid_level_format", "dashboard_manager.hierarchy_err_invalid_format", {"index"}},
    {"column_required", "dashboard_manager.hierarchy_err_column_required", {"index"}},
    {"column_not_found", "dashboard_manager.hierarchy_err_column_not_found", {"index", "column"}},
    {"invalid_type", "dashboard_manager.hierarchy_err_invalid_type", {"index", "type"}},
    {"unsupported_op", "dashboard_manager.hierarchy_err_unsupported_op", {"index", "op", "type"}},
    {"type_mismatch", "dashboard_manager.hierarchy_err_type_mismatch", {"index", "column", "real_type", "selected_type"}},
    {"min_not_numeric", "dashboard_manager.hierarchy_err_min_not_numeric", {"index"}},
    {"max_not_numeric", "dashboard_manager.hierarchy_err_max_not_numeric", {"index"}},
    {"min_gt_max", "dashboard_manager.hierarchy_err_min_gt_max", {"index"}},
    {"duplicate_pair", "dashboard_manager.hierarchy_err_duplicate_pair", {"index", "column", "op"}},
}};

Json field_of(const Json& error, const std::string& name) {
  auto it = error.find(name);
  if (it != error.end()) return *it;
  if (name == "index") return "?";
  if (name == "max") return 10;
  return "";
}

}  // namespace

// Looks the record's "code" up in kErrorRows and fills that row's text. A value that is neither
// text nor record, a missing or non-text code and an unknown code all end in the general
// validation message.
std::string to_localized_error(const Json& error) {
  if (error.is_string()) return error.get<std::string>();
  if (!error.is_object()) return py::str(translate("dashboard_manager.hierarchy_validation_failed"));
  auto code = error.find("code");
  if (code != error.end() && code->is_string())
    for (const ErrorRow& row : kErrorRows) {
      if (*code != row.code) continue;
      Json translated = translate(row.key);
      // Placeholders can be replaced in text alone, so another kind of catalogue value is returned
      // in its printed form.
      if (!translated.is_string()) return py::str(translated);
      std::string text = translated.get<std::string>();
      // For {"code": "unsupported_op", "index": 2, "op": "sum", "type": "text"} this puts 2, sum
      // and text in place of {index}, {op} and {type}.
      for (const char* name : row.fields)
        if (name) vx::text::replace_all_in(text, "{" + std::string(name) + "}", py::str(field_of(error, name)));
      return text;
    }
  return py::str(translate("dashboard_manager.hierarchy_validation_failed"));
}

ManageAnswer validate_hierarchy(const Json& raw_body) {
  const Json body = py::truthy(raw_body) ? raw_body : Json::object();
  if (!body.is_object()) throw py::TypeError(std::string("the request body is ") + py::type_name(body) + ", not dict");
  const Json etl_id = body.value("etl_id", Json());
  // The default applies when "levels" is absent. A posted null is handed to the validator as null.
  const Json levels = body.contains("levels") ? body["levels"] : Json::array();
  // Tested before any dataset is read. The answer keeps the same three members as a full
  // validation, so the page can read both alike.
  if (!py::truthy(etl_id))
    return {400,
            {{"valid", false},
             {"errors", Json::array({py::str(translate("dashboard_manager.etl_required"))})},
             {"levels", Json::array()}}};
  const Json result = dashboards::validate_hierarchy_levels(columns_data_of(etl_id), levels);
  const bool valid = result.value("valid", false) == true;
  Json errors = Json::array();
  // The validator reports records with codes; they become texts here, in the same order.
  if (auto it = result.find("errors"); it != result.end() && it->is_array())
    for (const Json& error : *it) errors.push_back(to_localized_error(error));
  // The levels sent back are the validator's, not the posted ones, with an empty array when it
  // gives none.
  Json levels_out = result.contains("levels") && !result["levels"].is_null() ? result["levels"] : Json::array();
  return {valid ? 200 : 400, {{"valid", valid}, {"levels", std::move(levels_out)}, {"errors", std::move(errors)}}};
}

ManageAnswer infer_hierarchy(const std::string& etl_id) {
  if (etl_id.empty()) return {400, {{"error", common::tr("charts.missing_etl_id")}, {"levels", Json::array()}}};
  // The columns are marked as dates before inference, so a text column holding dates can be
  // proposed as a date level, and that proposal is widened to three levels last.
  return {200, {{"levels", with_every_date_level(dashboards::infer_hierarchy_from_columns(columns_data_of(etl_id)))}}};
}

}  // namespace vx::charts
