// The live chart preview.
#include "charts/manage/preview/chart_preview.h"

#include "data/subjects/fixture_dataset.h"
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "charts/serving/chart_json.h"
#include "charts/serving/etl_table.h"
#include "charts/spec/metric_spec.h"
#include "charts/special/special_renderers.h"
#include "charts/sql/metric_sql.h"
#include "data/subjects/dataset_access.h"
#include "platform/json/members.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/type_name.h"
#include "platform/py/unicode.h"
#include "platform/text/replace.h"

#include <exception>

namespace vx::charts {
namespace {

ManageAnswer error(int status, std::string message) { return {status, {{"error", std::move(message)}}}; }

using json::member_or_null;

// Turns null and other falsy values into "", so a missing skip reason or column compares as empty
// instead of as a printed null.
std::string text_of(const Json& value) { return py::truthy(value) ? py::str(value) : std::string(); }

// A key without a translation is returned itself, so an answer still carries some text.
std::string translation(std::string_view key) {
  if (std::optional<std::string> text = translated_text(key)) return *text;
  return std::string(key);
}

void print(const std::string& line) { foundation::print_sink()(line); }

// Resolves the dataset's table, has the SQL builder draw the spec and packs the figure as text.
// `spec` is the canonical form and `sent_spec` the posted one. Expected failures come back as
// answers; exceptions are left to preview_chart.
ManageAnswer draw(const Json& spec, const Json& sent_spec, const Json& subject, const Json& period) {
  const std::optional<std::string> table = _resolve_etl_table_name_from_subject(subject, period);
  if (!table) return error(404, translation("charts.preview_table_not_found"));

  // The spec as sent (the builder reads its presentation keys) with the family that saving
  // stores: the canonical spec's, whatever word ("doughnut", "COLUMN") was sent for it.
  Json drawn_spec = sent_spec.is_object() ? sent_spec : spec;
  // Must come before drawn_spec is moved into the config below.
  drawn_spec["chart_family"] = member_or_null(spec, "chart_family");
  // Not const, because the builder leaves "_sql_skip_reason" and "_sql_skip_details" in it when it
  // draws nothing, and the branch below reads them.
  Json config = {{"title", "Önizleme"},
                 {"chart_type", member_or_null(spec, "chart_family")},
                 {"x_column", py::truthy(member_or_null(spec, "x_dimension")) ? member_or_null(spec, "x_dimension") : Json("")},
                 {"metric_spec", std::move(drawn_spec)}};
  ChartResult result =
      _build_metric_sql_chart_result(config, *table, {Json::object(), Json::array(), nullptr, nullptr});
  // No result means the builder skipped the chart. The reason separates a valid spec that found no
  // numbers from a spec that cannot be drawn; a missing or unknown reason counts as the latter.
  if (!result) {
    const std::string reason = py::lower(py::strip(text_of(member_or_null(config, "_sql_skip_reason"))));
    if (reason == "empty_sql_result" || reason == "all_null_metrics") {
      const std::string column = text_of(member_or_null(member_or_null(config, "_sql_skip_details"), "metric_col"));
      // A measure over a text column has no numbers to add up: say so rather than "no data".
      if (std::optional<std::string> text_column = text_measure_column(config, *table))
        return error(400, text::replace_all(translation("chart_wizard.preview_text_measure"), "{column}", *text_column));
      const std::string no_data = translation("chart_wizard.preview_no_data");
      // Names the measure's column when the builder recorded one, so "amount" adds " (amount)" to
      // the no-data text.
      return error(400, column.empty() ? no_data : no_data + " (" + column + ")");
    }
    return error(400, translation("chart_wizard.preview_invalid_spec"));
  }

  // The figure is moved out, but the dataframe is passed by address and the category counts are
  // read afterwards, so `result` has to stay alive past this call.
  Json payload = build_chart_json_payload(std::move(result->figure), "preview_metric", period, result->x_column,
                                          result->y_column, &result->dataframe, false, "auto", 6, {},
                                          result->thinned_traces);
  // Works on the payload, so it has to precede the "top_n_note" test below, which copies the note
  // into the answer.
  add_top_n_note(payload, result->categories_shown, result->categories_total, translation("charts.top_n_of"));
  const Json& data = member_or_null(payload, "data");
  const Json& layout = member_or_null(payload, "layout");
  // Just these two members of the payload go to the browser. Missing ones become [] and {}, so the
  // figure has both in the expected shape.
  const Json figure = {{"data", data.is_null() ? Json::array() : data},
                       {"layout", layout.is_null() ? Json::object() : layout}};
  json::DumpOptions compact;
  compact.item_separator = ",";
  compact.key_separator = ":";
  compact.allow_nan = false;
  // The figure is embedded as a string, not as a nested object, so the page has to parse
  // "chart_json" separately. With the compact separators an empty figure reads
  // {"data":[],"layout":{}}.
  Json answer = {{"chart_json", json::dumps(figure, compact)}, {"recommended_hierarchy", Json::array()}};
  if (payload.contains("top_n_note")) answer["top_n_note"] = payload["top_n_note"];
  return {200, std::move(answer)};
}

}  // namespace

// Checks the request, finds the subject, then draws. Parameter checks come before any subject
// lookup, so an incomplete request costs no search.
ManageAnswer preview_chart(const Json& body) {
  if (!body.is_object()) throw py::TypeError(std::string("the preview body is ") + py::type_name(body) + ", not dict");
  // Normalised outside the try below, so an exception thrown here is not turned into a preview
  // error answer.
  const Json spec = normalize_metric_spec(member_or_null(body, "metric_spec"));
  // A copy, unlike the references next to it, because the name may be filled in from the subject
  // found.
  Json name = member_or_null(body, "subject");
  const Json& subject_id = member_or_null(body, "subject_id");
  const Json& period = member_or_null(body, "period");
  if (!spec.is_object()) return error(400, translation("charts.preview_metric_spec_required"));
  // The dataset id is required together with at least one of name and subject id.
  if ((!py::truthy(name) && !py::truthy(subject_id)) || !py::truthy(period)) return error(400, translation("dashboard.widget_missing_parameters"));

  // Only a subject the user may see is found (the fixture subject is everybody's).
  std::optional<Json> subject;
  if (py::truthy(subject_id) && admin::is_health_check_fixture_subject(subject_id)) {
    // The fixture subject is fetched directly, without searching the allowed subjects. Having
    // `subject` set here also keeps the later lookup from running for it.
    subject = admin::get_health_check_fixture_subject(&admin::local_fixture_store(), true);
    if (!py::truthy(name)) name = member_or_null(*subject, "name");
  }
  if (py::truthy(subject_id) && !py::truthy(name)) {
    if (std::optional<Json> found = subjects::find_allowed_subject(subject_id)) {
      name = member_or_null(*found, "name");
      // Keeps the record that was found, so the lookup in the try block need not repeat the
      // search. The name is read first because the record is moved away here.
      if (!subject) subject = std::move(found);
    }
  }
  if (!py::truthy(name)) return error(404, translation("manage_subjects.msg_not_found"));

  try {
    // Covers a request that has both a name and an id: the name made the search above unnecessary,
    // but the record is still needed for drawing.
    if (!subject && py::truthy(subject_id)) subject = subjects::find_allowed_subject(subject_id);
    if (!subject) return error(404, translation("manage_subjects.msg_not_found"));
    // The posted spec goes along beside the canonical one, since the builder reads presentation
    // keys from it.
    return draw(spec, member_or_null(body, "metric_spec"), *subject, period);
  } catch (const UnresolvedPlacesError& e) {
    return error(400, unresolved_places_text(e, [](std::string_view key) { return translation(key); }));
  } catch (const std::invalid_argument& e) {  // the builder's InvalidChartSpecError among them
    print(std::string("[PREVIEW ERROR] invalid spec: ") + e.what());
    return error(400, translation("chart_wizard.preview_invalid_spec"));
  } catch (const py::ValueError& e) {
    print(std::string("[PREVIEW ERROR] invalid spec: ") + e.what());
    return error(400, translation("chart_wizard.preview_invalid_spec"));
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    const std::string message = foundation::failure_message(failure);
    const std::string trace = foundation::failure_trace(failure);
    // Logs the first line of the trace. Without a line break find gives npos and the whole trace
    // is printed.
    print("[PREVIEW ERROR] " + trace.substr(0, trace.find('\n')));
    return error(500, text::replace_all(translation("charts.preview_error"), "{error}", message));
  }
}

}  // namespace vx::charts
