// The runtime drill-step check and the chart type hint.
#include "charts/manage/runtime_hierarchy.h"

#include "data/semantic/semantic_model.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"

namespace vx::charts {

namespace {

using json::member_or_null;

// Decides how a drill-down may go on from a drawn chart, and guesses a chart type from words.
// next_drill_level walks a stored hierarchy to the level below the drawn one, comparing columns
// and operations in a normalized form. _sanitize_runtime_hierarchy_request judges a step that a
// browser asked for: it rebuilds the chart's interaction metadata and runs the step through the
// hierarchy sanitizer as a one-level hierarchy. The type hint searches for plain substrings, so a
// keyword also counts inside a longer word.
bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

// A level's operation as a drawing compares it: the column's own values ("full", "value", "=",
// none) are one and the same; other names lower-cased.
std::string drawn_operation(const Json& op) {
  const std::string name = py::lower(_safe_text(op));
  // "Full" and "=" both end as an empty text, so a level stored with one matches a chart drawn
  // with the other.
  return name == "full" || name == "value" || name == "=" ? std::string() : name;
}

// How fine a date grain cuts: year 0, quarter 1, month 2, day 3; -1 for any other operation.
int grain_rank(const std::string& op) {
  if (op == "year") return 0;
  if (op == "quarter" || op == "year-quarter") return 1;
  if (op == "month" || op == "year-month") return 2;
  if (op == "date" || op == "day") return 3;
  return -1;
}

}  // namespace

std::optional<Json> next_drill_level(const Json& levels, const Json& drawn_column, const Json& drawn_op) {
  if (!levels.is_array()) return std::nullopt;
  const std::string column = py::lower(_safe_text(drawn_column));
  const std::string op = drawn_operation(drawn_op);
  const int rank = grain_rank(op);
  auto same_column = [&](const Json& level) { return py::lower(_safe_text(member_or_null(level, "column"))) == column; };
  auto is_drawn = [&](const Json& level) { return same_column(level) && drawn_operation(member_or_null(level, "operation")) == op; };
  // A level below the drawn one: not the drawn level, and on the drawn date column a finer grain.
  auto deeper = [&](const Json& level) {
    // Leaving out the drawn level here also skips a second copy of it further down the list.
    if (!level.is_object() || _safe_text(member_or_null(level, "column")).empty() || is_drawn(level)) return false;
    const int level_rank = grain_rank(drawn_operation(member_or_null(level, "operation")));
    // Grains are compared only on the drawn column and only when both operations have a rank.
    // Drawn by quarter (1), a year level (0) is rejected and a month level (2) accepted; a level
    // on another column passes whatever its grain.
    return !(same_column(level) && rank >= 0 && level_rank >= 0 && level_rank <= rank);
  };
  // Stays 0 when the drawn level is not in the list, so the whole list is searched. With year,
  // month and day on one column, a chart drawn by month starts at index 2 and gets day; one drawn
  // by quarter starts at 0, skips year and gets month.
  std::size_t start = 0;
  for (std::size_t i = 0; i < levels.size(); ++i)
    if (levels[i].is_object() && is_drawn(levels[i])) {
      start = i + 1;
      break;
    }
  for (std::size_t i = start; i < levels.size(); ++i)
    if (deeper(levels[i])) return levels[i];
  return std::nullopt;
}

InteractionInputs interaction_inputs_of(const Json& chart_config) {
  InteractionInputs inputs;
  inputs.etl_id = member_or_null(chart_config, "etl_id");
  const Json& x = member_or_null(chart_config, "x_column");
  const Json& y = member_or_null(chart_config, "y_column");
  // A falsy axis, null included, is handed on as an empty text.
  inputs.x_column = py::truthy(x) ? x : Json("");
  inputs.y_column = py::truthy(y) ? y : Json("");
  inputs.existing_hierarchy = member_or_null(chart_config, "recommended_hierarchy");
  const Json& spec = member_or_null(chart_config, "metric_spec");
  if (spec.is_object()) inputs.metric_spec = spec;
  return inputs;
}

RuntimeDrillStep _sanitize_runtime_hierarchy_request(const Json& chart_config, const Json& next_col,
                                                     const Json& next_op, const HierarchyInference& infer) {
  std::string col = _safe_text(next_col);
  std::string op = _safe_text(next_op);
  // Returns before the metadata is built, so a request without a complete step does not pay for
  // it.
  if (col.empty() || op.empty() || !chart_config.is_object()) return {std::move(col), std::move(op)};

  const Json meta = _build_interaction_metadata(interaction_inputs_of(chart_config), infer);

  // One level goes in, so a result that is not empty means that this very step was accepted.
  const Json candidate = Json::array({{{"column", col}, {"operation", op}}});
  const Json judged = _sanitize_recommended_hierarchy(candidate, meta.value("interaction_key_column", Json("")),
                                                      meta.value("x_column", Json("")));
  // The texts are moved only on the way out, which leaves them intact for the log line below.
  if (!judged.empty()) return {std::move(col), std::move(op)};

  const Json& id = member_or_null(chart_config, "id");
  vx::log::print("[ChartMeta] Ignored incompatible runtime hierarchy. chart_id=" +
                 (id.is_null() ? std::string() : py::str(id)) + ", next_col=" + col + ", next_op=" + op);
  // nullopt in both places keeps a rejected step apart from an absent one, which comes back as
  // empty texts.
  return {std::nullopt, std::nullopt};
}

std::string _infer_chart_type_hint(std::string_view user_question, std::string_view code) {
  std::string text = std::string(user_question);
  // The space keeps the end of the question and the start of the code from forming a keyword
  // together, as "b" and "ar" would.
  text += ' ';
  text += code;
  text = py::lower(text);
  // The order of the tests settles mixed texts: "bar chart with a trend" gives "line", because
  // "trend" is looked for before "bar".
  if (contains_any(text, {"line", "çizgi", "cizgi", "trend", "timeseries", "time series"})) return "line";
  if (contains_any(text, {"scatter", "dağilim", "dagilim", "bubble", "nokta"})) return "scatter";
  if (contains_any(text, {"bar", "column", "sütun", "sutun"})) return "bar";
  return "";
}

}  // namespace vx::charts
