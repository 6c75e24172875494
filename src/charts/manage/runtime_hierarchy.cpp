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

bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

}  // namespace

RuntimeDrillStep _sanitize_runtime_hierarchy_request(const Json& chart_config, const Json& next_col,
                                                     const Json& next_op, const HierarchyInference& infer) {
  std::string col = _safe_text(next_col);
  std::string op = _safe_text(next_op);
  if (col.empty() || op.empty() || !chart_config.is_object()) return {std::move(col), std::move(op)};

  InteractionInputs inputs;
  inputs.etl_id = member_or_null(chart_config, "etl_id");
  const Json& x = member_or_null(chart_config, "x_column");
  const Json& y = member_or_null(chart_config, "y_column");
  inputs.x_column = py::truthy(x) ? x : Json("");
  inputs.y_column = py::truthy(y) ? y : Json("");
  inputs.existing_hierarchy = member_or_null(chart_config, "recommended_hierarchy");
  const Json& spec = member_or_null(chart_config, "metric_spec");
  if (spec.is_object()) inputs.metric_spec = spec;
  const Json meta = _build_interaction_metadata(inputs, infer);

  const Json candidate = Json::array({{{"column", col}, {"operation", op}}});
  const Json judged = _sanitize_recommended_hierarchy(candidate, meta.value("interaction_key_column", Json("")),
                                                      meta.value("x_column", Json("")));
  if (!judged.empty()) return {std::move(col), std::move(op)};

  const Json& id = member_or_null(chart_config, "id");
  vx::log::print("[ChartMeta] Ignored incompatible runtime hierarchy. chart_id=" +
                 (id.is_null() ? std::string() : py::str(id)) + ", next_col=" + col + ", next_op=" + op);
  return {std::nullopt, std::nullopt};
}

std::string _infer_chart_type_hint(std::string_view user_question, std::string_view code) {
  std::string text = std::string(user_question);
  text += ' ';
  text += code;
  text = py::lower(text);
  if (contains_any(text, {"line", "çizgi", "cizgi", "trend", "timeseries", "time series"})) return "line";
  if (contains_any(text, {"scatter", "dağilim", "dagilim", "bubble", "nokta"})) return "scatter";
  if (contains_any(text, {"bar", "column", "sütun", "sutun"})) return "bar";
  return "";
}

}  // namespace vx::charts
