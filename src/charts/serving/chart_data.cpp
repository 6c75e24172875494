// The chart data endpoint.
#include "charts/serving/chart_data.h"

#include "charts/serving/answer_release.h"
#include "charts/serving/chart_log.h"
#include "data/subjects/fixture_dataset.h"
#include "app/common/request_helpers.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "data/store/sql_error_text.h"
#include "charts/manage/runtime_hierarchy.h"
#include "data/semantic/bundle_store.h"
#include "data/semantic/semantic_hints.h"
#include "data/semantic/semantic_model.h"
#include "charts/serving/chart_json.h"
#include "charts/serving/chart_ref.h"
#include "charts/serving/etl_table.h"
#include "charts/serving/forecast_overlay.h"
#include "charts/special/special_renderers.h"
#include "charts/sql/metric_sql.h"
#include "data/subjects/dashboard_filters.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "platform/json/members.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/replace.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace vx::charts {

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds on the steady clock, so a change of the system time cannot distort a
// duration.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using json::member_or_null;

web::Response error_answer(std::string text, int status) { return web::jsonify({{"error", std::move(text)}}, status); }

// The translated text with every "{error}" placeholder set to `error`.
std::string with_error(std::string text, const std::string& error) {
  return vx::text::replace_all(std::move(text), "{error}", error);
}

// The stage durations of one request, in the order the timing line writes them.
constexpr std::array<const char*, 11> kStages = {"config_ms",  "sql_first_ms", "data_load_ms", "data_retry_ms",
                                                 "fillna_ms",  "extract_x_ms", "drill_ms",     "clean_ms",
                                                 "validate_ms", "exec_ms",     "response_ms"};
// Each value is an index into kStages and must follow any reordering there: response_ms is 10, the
// last of the eleven names. Stages without an enumerator here are still written, as 0.0.
enum Stage { config_ms = 0, sql_first_ms = 1, response_ms = 10 };

// What the timing line reports of one request.
class ChartPerf {
 public:
  // The total runs from construction, so the object is made before any other work of the request.
  explicit ChartPerf(std::string_view chart_id) : chart_id_(chart_id), started_(Clock::now()) { stages_.fill(0.0); }

  void set(Stage stage, double ms) { stages_[stage] = ms; }
  // Only the pointer is kept, so the chart must stay alive and in place until the last emit().
  void set_chart(const Json* chart) { chart_ = chart; }
  void set_etl_id(const Json& etl_id) { etl_id_ = etl_id; }
  void set_rows(std::int64_t rows) { rows_ = rows; }

  // "[ChartPerfBreakdown] chart_id=..., status=..., mode=..., rows=..., etl_id=..., <stages>,
  // total_ms=..., title=..." and the non-empty entries of `extra`; the line is made and written
  // after the answer, from what the request knew when this was called.
  void emit(std::string_view status, std::string_view mode, const Json& extra = Json::object()) const {
    // The title is read now, while the chart behind `chart_` still exists. Without a chart the
    // line has no title entry; a chart with neither title nor name gets an empty one.
    std::optional<std::string> title;
    if (chart_ != nullptr) {
      const Json* t = &member_or_null(*chart_, "title");
      if (!py::truthy(*t)) t = &member_or_null(*chart_, "name");
      title = py::truthy(*t) ? py::str(*t) : "";
    }
    // Everything the closure needs is captured by value, since it runs when the request's own
    // objects may be gone. The total is measured here as well, so the wait before the line is
    // written does not count.
    print_after_answer([chart_id = chart_id_, status = std::string(status), mode = std::string(mode), rows = rows_,
                        etl_id = etl_id_, stages = stages_, total = ms_since(started_), title = std::move(title),
                        extra = extra.empty() ? Json() : extra] {
      // A list of pairs rather than a map, because the entries are written in the order they were
      // added.
      std::vector<std::pair<std::string, std::string>> entries;
      entries.emplace_back("chart_id", chart_id);
      entries.emplace_back("status", status);
      entries.emplace_back("mode", mode);
      entries.emplace_back("rows", rows ? std::to_string(*rows) : "");
      entries.emplace_back("etl_id", py::truthy(etl_id) ? py::str(etl_id) : "");
      for (std::size_t i = 0; i < kStages.size(); ++i) entries.emplace_back(kStages[i], tenths(stages[i]));
      entries.emplace_back("total_ms", tenths(total));
      if (title) entries.emplace_back("title", *title);
      if (extra.is_object()) {
        for (auto it = extra.begin(); it != extra.end(); ++it) {
          if (!py::truthy(it.value())) continue;
          const std::string value = py::str(it.value());
          auto same =
              std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == it.key(); });
          // An extra entry whose key is already listed replaces that value in its place, so no
          // name is written twice; a new key goes to the end.
          if (same != entries.end()) {
            same->second = value;
          } else {
            entries.emplace_back(it.key(), value);
          }
        }
      }
      std::string line = "[ChartPerfBreakdown] ";
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) line += ", ";
        line += entries[i].first + "=" + entries[i].second;
      }
      return line;
    });
  }

 private:
  // Rounded to one decimal with ties going to the even digit: 12.34 is written as 12.3.
  static std::string tenths(double ms) { return py::float_str(py::round_half_even(ms, 1)); }

  std::string chart_id_;
  Clock::time_point started_;
  std::array<double, kStages.size()> stages_{};
  const Json* chart_ = nullptr;
  Json etl_id_;
  std::optional<std::int64_t> rows_;
};

}  // namespace

// Ids are compared in their text form, so a chart holding the number 7 finds a subject stored
// under "7". The stored subjects are searched before the fixture is considered, so a stored one
// with the same id wins. The result is a copy, independent of the shared document.
std::optional<Json> subject_of(const Json& chart) {
  const Json& subject_id = member_or_null(chart, "subject_id");
  const std::string wanted = py::str(subject_id);
  // Holding the shared pointer keeps the document alive for the whole loop.
  const std::shared_ptr<const Json> stored = subjects::load_subjects_document();
  for (const Json& subject : *stored) {
    // An entry without an id that is met before the match stops the search with an exception; it
    // is not skipped.
    if (!subject.is_object() || !subject.contains("id")) throw std::runtime_error("A stored subject has no id");
    if (py::str(subject["id"]) == wanted) return subject;
  }
  if (admin::is_health_check_fixture_subject(subject_id))
    return admin::get_health_check_fixture_subject(&admin::local_fixture_store(), true);
  return std::nullopt;
}

namespace {

// What a click on the chart hands the other charts of a dashboard: the store column the x axis
// was grouped by, its grain operation (null for the column's own values) and the column's
// display name from the dataset's semantic model (the column itself when it has none).
Json interaction_of(const Json& x_dimension, const Json& etl_id) {
  const Json& column = member_or_null(x_dimension, "column");
  Json label = column;
  // Only the label depends on the semantic model. If loading it or looking up the name throws, the
  // raw column name stays as the label and the chart is still answered.
  try {
    // The column goes in as a list of one, so the name is read back from entry 0.
    const Json named = enrich_columns_data(Json::array({{{"name", column}}}), load_semantic_model(etl_id));
    if (named.is_array() && !named.empty() && py::truthy(member_or_null(named[0], "display_name")))
      label = named[0]["display_name"];
  } catch (const std::exception& e) {
    print_after_answer("[ChartSQL] No display name for column " + py::str(column) + ": " + e.what());
  }
  return {{"column", column}, {"op", member_or_null(x_dimension, "op")}, {"label", std::move(label)}};
}

// An absent value becomes JSON null, while an empty text stays an empty text.
Json drill_value(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }

}  // namespace

// Each JSON parameter is parsed in a try block of its own, so a malformed one falls back to its
// default without disturbing the others. The shape of `drill_filters` is not judged here:
// get_chart_data_api answers 400 when it is not a list of objects.
ChartDataQuery read_chart_data_query(const web::MultiDict& args) {
  ChartDataQuery q;
  try {
    const std::optional<std::string> raw = args.get_opt("current_filters");
    q.filters = subjects::normalize_filters(json::loads(subjects::decode_filters_str(raw ? *raw : "{}")));
  } catch (const std::exception&) {
    q.filters = Json::object();
  }
  try {
    q.drill_filters = json::loads(args.get("drill_filters", "[]"));
  } catch (const std::exception&) {
    q.drill_filters = Json::array();
  }
  if (const std::string* v = args.find("next_col")) q.next_col = *v;
  if (const std::string* v = args.find("next_op")) q.next_op = *v;
  try {
    Json levels = json::loads(args.get("levels", "[]"));
    // Valid JSON that is not a list, or a list of more than 10 levels, is ignored without an
    // error, and `levels` keeps its initial value.
    if (levels.is_array() && levels.size() <= 10) q.levels = std::move(levels);
  } catch (const std::exception&) {
    q.levels = Json::array();
  }
  const std::string forecast = py::lower(py::strip(args.get("forecast", "0")));
  // Case and surrounding spaces are already gone, so " Yes " turns the forecast on; any text other
  // than these four leaves it off.
  q.forecast_enabled = forecast == "1" || forecast == "true" || forecast == "yes" || forecast == "on";
  q.forecast_model = py::lower(py::strip(args.get("forecast_model", "auto")));
  // The default passed to get() covers only a missing parameter; one that is present but blank
  // needs this line.
  if (q.forecast_model.empty()) q.forecast_model = "auto";
  try {
    q.forecast_horizon = py::parse_int(args.get("forecast_horizon", "6"));
  } catch (const py::Error&) {
    // A text that is no whole number, such as "abc", gives the same horizon as a missing
    // parameter.
    q.forecast_horizon = 6;
  }
  return q;
}

// Finds the level after the one drawn, adds the year to its grain where needed, and runs the
// outcome through the same check that get_chart_data_api applies to an incoming step. What is
// offered here has therefore passed the check it meets when the reader clicks. Null means there is
// nothing further to offer.
Json drill_next_of(const Json& chart_config, const Json& levels, const Json& x_dimension) {
  if (!levels.is_array() || levels.empty() || !x_dimension.is_object()) return nullptr;
  const std::string drawn_column = py::lower(_safe_text(member_or_null(x_dimension, "column")));
  // A level drawn as "year-month" ("year-quarter") that the list names "month" ("quarter") is
  // looked up by the list's own name, so that no level above it is offered again.
  Json drawn_op = member_or_null(x_dimension, "op");
  if (const std::string drawn = py::lower(_safe_text(drawn_op)); drawn == "year-month" || drawn == "year-quarter") {
    // `exact` records that the list has the drawn grain under its full name for this column,
    // `plain` that it has the name without "year-", which is what substr(5) leaves: "year-month"
    // becomes "month".
    bool exact = false, plain = false;
    for (const Json& level : levels) {
      if (py::lower(_safe_text(member_or_null(level, "column"))) != drawn_column) continue;
      const std::string op = py::lower(_safe_text(member_or_null(level, "operation")));
      exact = exact || op == drawn;
      plain = plain || op == drawn.substr(5);
    }
    // The short name is used only when the full one is not listed; otherwise the lookup would land
    // on a different level from the one drawn.
    if (!exact && plain) drawn_op = drawn.substr(5);
  }
  const std::optional<Json> next = next_drill_level(levels, member_or_null(x_dimension, "column"), drawn_op);
  if (!next) return nullptr;
  std::string op = _safe_text(member_or_null(*next, "operation"));
  // A level without an operation stands for the column's own values.
  if (op.empty()) op = "value";
  // Below a year of the same date column, a month or a quarter carries its year ("2023-03",
  // "2023Q1"): the clicked year's periods, in time order and told apart by their year.
  const std::string drawn_grain = py::lower(_safe_text(member_or_null(x_dimension, "op")));
  const std::string lowered = py::lower(op);
  // With "year" drawn on a date column and "Month" next on that column, the step becomes
  // "year-month". A next level on another column keeps its own operation, because the clicked year
  // is not a part of it.
  if ((drawn_grain == "year" || drawn_grain == "year-quarter") && (lowered == "month" || lowered == "quarter") &&
      py::lower(_safe_text(member_or_null(*next, "column"))) == drawn_column)
    op = "year-" + lowered;
  // The check may reject the step, which shows as a missing or empty column. A column that is
  // returned must come with its operation, since both are read below.
  const RuntimeDrillStep fits = _sanitize_runtime_hierarchy_request(chart_config, member_or_null(*next, "column"), op);
  if (!fits.next_col || fits.next_col->empty()) return nullptr;
  return {{"column", *fits.next_col}, {"operation", *fits.next_op}};
}

// The request is checked before anything is looked up; then come the chart, its subject and its
// table, each with its own error answer. The figure is built only when both a table and a metric
// spec exist, and the tests at the end sort out what remains.
web::Response get_chart_data_api(std::string_view chart_id, const web::MultiDict& args) {
  ChartPerf perf(chart_id);
  const std::optional<ChartRef> ref = parse_chart_ref(chart_id);
  if (!ref) return error_answer(common::tr("charts.invalid_chart_id"), 400);
  const ChartDataQuery query = read_chart_data_query(args);
  // Drill-down filters are a list of filter objects; anything else is the request's fault.
  if (py::truthy(query.drill_filters) &&
      (!query.drill_filters.is_array() ||
       std::any_of(query.drill_filters.begin(), query.drill_filters.end(), [](const Json& f) { return !f.is_object(); })))
    return error_answer(vx::text::replace_all(common::tr("limits.not_a_filter_list"), "{field}", "drill_filters"), 400);

  // This stage covers the lookup of the allowed subjects as well as the search for the chart.
  const Clock::time_point config_started = Clock::now();
  std::optional<Json> found = find_chart_for_current_user(*ref, subjects::get_allowed_subject_ids());
  perf.set(config_ms, ms_since(config_started));
  if (!found) {
    perf.emit("chart_not_found", "none");
    return error_answer(common::tr("charts.chart_not_found"), 404);
  }
  // The chart gets its final place before `perf` takes its address. It is also read again after
  // the build, for the reason why no figure was made.
  Json chart_config = std::move(*found);
  perf.set_chart(&chart_config);

  // The clicked column and operation reach the SQL request only in the form this check returns,
  // never as the raw query parameters.
  const RuntimeDrillStep step = _sanitize_runtime_hierarchy_request(chart_config, query.next_col, query.next_op);

  const std::optional<Json> subject = subject_of(chart_config);
  if (!subject) return error_answer(common::tr("charts.subject_not_found"), 404);

  const Json etl_id = member_or_null(chart_config, "etl_id");
  perf.set_etl_id(etl_id);
  std::optional<std::string> table_name;
  // Without a dataset id no table is looked up, and the request ends in the "no_table" answer
  // below.
  if (py::truthy(etl_id)) table_name = chart_dataset_table(*subject, etl_id);
  const bool has_table = table_name && !table_name->empty();
  const bool has_spec = member_or_null(chart_config, "metric_spec").is_object();

  if (has_table && has_spec) {
    const Clock::time_point sql_started = Clock::now();
    try {
      // The figure goes only to the answer's text, which writes the hover copies of x itself.
      const MetricSqlRequest request{query.filters, query.drill_filters, drill_value(step.next_col),
                                     drill_value(step.next_op), true};
      ChartResult result = _build_metric_sql_chart_result(chart_config, *table_name, request);
      // The catch-all handler sets this stage too, because an exception in the build skips this
      // line.
      perf.set(sql_first_ms, ms_since(sql_started));
      // An empty result is not an exception. It goes on to the text measure test and the skip
      // reasons, and if neither applies, to the "no_result" answer at the end.
      if (result) {
        print_after_answer("[ChartSQL] metric-spec SQL path used for chart " + std::string(chart_id));
        perf.set_rows(static_cast<std::int64_t>(result->dataframe.num_rows()));
        const Clock::time_point response_started = Clock::now();
        // The figure is moved out, but the frame is passed by address and other members of
        // `result` are read further down, so `result` has to stay alive until the text is made.
        ChartAnswer built = build_chart_answer(
            std::move(result->figure), chart_id, etl_id, result->x_column, result->y_column, &result->dataframe,
            query.forecast_enabled, query.forecast_model, query.forecast_horizon,
            forecast_overlay(std::string(chart_id)), result->thinned_traces);
        // Must be in place before chart_answer_text reads `built`, since the text is where these
        // copies are written.
        built.hover_copies_of_x = std::move(result->hover_copies_of_x);
        // A reference into `built`, so the keys added below become part of the text made from it.
        Json& payload = built.payload;
        // Both keys are left out, not set to null, when there is no x dimension or no further
        // level.
        if (!result->x_dimension.is_null()) payload["interaction"] = interaction_of(result->x_dimension, etl_id);
        if (Json next = drill_next_of(chart_config, query.levels, result->x_dimension); !next.is_null())
          payload["drill_next"] = std::move(next);
        add_top_n_note(payload, result->categories_shown, result->categories_total, common::tr("charts.top_n_of"));
        // The text is complete before anything it was made from is given away.
        web::Response answer(chart_answer_text(built), 200, web::kJsonType);
        perf.set(response_ms, ms_since(response_started));
        perf.emit("ok", "sql_first");
        // From here on `payload` and `result` are moved from and must not be read. The timing line
        // has already taken its total, so handing them over is not counted.
        release_off_request_value(std::move(payload));
        release_off_request_value(std::move(result));
        return answer;
      }
      // Nothing to add up in a text column: the chart says so rather than failing.
      if (std::optional<std::string> column = text_measure_column(chart_config, *table_name)) {
        perf.emit("text_measure", "sql_first");
        return error_answer(vx::text::replace_all(common::tr("chart_wizard.preview_text_measure"), "{column}", *column),
                            400);
      }
      // The filters leave no row to draw: there is nothing to show, which is no failure.
      const std::string reason = py::lower(py::strip(py::str(member_or_null(chart_config, "_sql_skip_reason"))));
      // A reason other than these four is not taken for an empty selection and ends in the 500
      // answer below.
      if (reason == "empty_sql_result" || reason == "all_null_metrics" || reason == "empty_scatter_raw_points" ||
          reason == "empty_scatter_metric_compare") {
        perf.emit("no_rows", "sql_first");
        return error_answer(common::tr("common.no_data"), 404);
      }
    } catch (const UnresolvedPlacesError& e) {
      // A map of places it cannot draw says why, and what would draw them.
      perf.emit("unresolved_places", "sql_first");
      // This handler has to stand before the catch-all, which would otherwise turn the explanation
      // into a general 500.
      return error_answer(unresolved_places_text(e, [](std::string_view key) { return common::tr(key); }), 400);
    } catch (...) {
      // The exception has no name in a catch-all, so it is fetched with current_exception, which
      // works only while the handler is running.
      const std::string error = foundation::failure_message(std::current_exception());
      perf.set(sql_first_ms, ms_since(sql_started));
      print_after_answer("[ChartSQL] metric-spec SQL path failed for chart " + std::string(chart_id) + ": " + error);
      perf.emit("sql_error", "sql_first", {{"error", error}});
      // The engine's own English text stays in the log; the reader is told in their words.
      const std::optional<std::string> readable = store::readable_sql_error(error, "", foundation::get_translator());
      return error_answer(with_error(common::tr("errors.chart_render_error"), readable.value_or(error)), 500);
    }
  }

  // The table is tested first, so a chart that lacks both table and metric spec is answered with
  // the 404 about the table.
  if (!has_table) {
    perf.emit("no_table", "none");
    return error_answer(common::tr("errors.etl_table_not_found"), 404);
  }
  if (!has_spec) {
    perf.emit("no_metric_spec", "none");
    return error_answer(common::tr("errors.metric_spec_missing"), 400);
  }
  // Reached only with both a table and a spec, when the build gave no result and none of the known
  // explanations applied.
  perf.emit("no_result", "none");
  return error_answer(common::tr("errors.chart_render_failed"), 500);
}

}  // namespace vx::charts
