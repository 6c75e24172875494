// The chart JSON answer: forecast stage, layout, JSON form, capping, log line, payload.
#include "charts/serving/chart_json.h"

#include "charts/forecast/eligibility.h"
#include "charts/forecast/series.h"
#include "charts/serving/chart_log.h"
#include "charts/serving/payload_cap.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"
#include "platform/py/unicode.h"
#include "platform/text/replace.h"
#include "platform/web/answer_json.h"
#include "platform/json/object_room.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace vx::charts {

namespace {

const Json& layout_patch() {
  static const Json patch = {{"title", {{"text", ""}, {"x", 0.5}, {"y", 0.97}}},
                             {"margin", {{"t", 20}, {"b", 20}, {"l", 40}, {"r", 20}}}};
  return patch;
}

}  // namespace

std::vector<std::string> trace_types_of(const vx::figure::Figure& fig) {
  std::vector<std::string> types;
  types.reserve(fig.trace_count());
  for (const Json& trace : fig.data()) {
    std::string t;
    if (trace.is_object()) {
      auto it = trace.find("type");
      if (it != trace.end() && py::truthy(*it)) t = py::str(*it);
    }
    types.push_back(std::move(t));
  }
  return types;
}

std::string _resolve_col_ci(const vx::frame::Frame* df, const Json& name) {
  if (!py::truthy(name)) return "";
  if (df == nullptr) throw std::invalid_argument("No plotted data frame to find column '" + py::str(name) + "' in");
  const std::string wanted = py::lower(py::str(name));
  for (const std::string& c : df->columns())
    if (py::lower(c) == wanted) return c;
  return "";
}

Json forecast_probe(const vx::figure::Figure& fig, const vx::frame::Frame* chart_data, const Json& x_column,
                    const Json& y_column) {
  const std::string ds_col = _resolve_col_ci(chart_data, x_column);
  const std::string y_col = _resolve_col_ci(chart_data, y_column);
  const std::vector<std::string> types = trace_types_of(fig);
  forecast::Eligibility e{false, std::string(forecast::kXColumnNotFound)};
  if (!ds_col.empty() && !y_col.empty()) e = forecast::is_forecast_eligible(chart_data, ds_col, y_col, types);
  return Json{{"valid", false}, {"reason", "disabled"}, {"eligible", e.eligible}, {"elig_reason", e.reason}};
}

namespace {

// The registered templates in the answer's JSON form, made on first use: templates are built
// once and never changed, so the texts are read without a lock afterwards.
const std::string* answer_template_text(const vx::figure::Template& t) {
  static const std::map<const vx::figure::Template*, std::string> texts = [] {
    std::map<const vx::figure::Template*, std::string> made;
    for (const std::string& name : vx::figure::template_names()) {
      if (const vx::figure::Template* registered = vx::figure::find_template(name)) {
        std::string text = vx::web::json_text(registered->value);
        text.pop_back();  // the line feed
        made.emplace(registered, std::move(text));
      }
    }
    return made;
  }();
  const auto it = texts.find(&t);
  return it != texts.end() ? &it->second : nullptr;
}

ChartAnswer payload_of(vx::figure::Figure fig, std::string_view chart_id, const Json& etl_id, const Json& x_column,
                       const Json& y_column, const vx::frame::Frame* chart_data, bool forecast_enabled,
                       std::string_view forecast_model, std::int64_t forecast_horizon, const ForecastOverlay& overlay,
                       const PointsBeforeSampling& thinned, bool template_apart) {
  Json forecast_member;
  if (forecast_enabled) {
    if (!overlay) throw std::logic_error("The forecast overlay is not available");
    forecast_member = overlay(fig, chart_data, x_column, y_column, forecast_model, forecast_horizon);
  } else {
    forecast_member = forecast_probe(fig, chart_data, x_column, y_column);
  }

  fig.update_layout(layout_patch());
  // The JSON form, built without copying the traces: they are moved out of the figure (which
  // the answer consumes) and capped before their non-finite numbers become null, which gives
  // the same tree as capping the figure's JSON form, since capping looks only at the shape.
  Json traces = std::move(fig.data());
  fig.data() = Json::array();
  const vx::figure::Template* registered =
      template_apart && !fig.template_name().empty() ? vx::figure::find_template(fig.template_name()) : nullptr;
  const std::string* template_text = registered != nullptr ? answer_template_text(*registered) : nullptr;
  if (template_text == nullptr) registered = nullptr;
  Json fig_dict;
  if (registered != nullptr) {
    fig_dict = Json::object();
    fig_dict["layout"] = vx::figure::finite_or_null(fig.layout());
  } else {
    fig_dict = fig.to_dict();
  }
  fig_dict["data"] = std::move(traces);
  Json report = cap_figure_payload(fig_dict, kMaxPointsPerTrace, kMaxTotalPoints, thinned);
  // The endpoint's answer writer writes non-finite numbers as null itself: its traces are not
  // searched for them.
  if (!template_apart && vx::figure::has_non_finite(fig_dict["data"]))
    fig_dict["data"] = vx::figure::finite_or_null(fig_dict["data"]);
  if (report.value("sampling_applied", false)) {
    std::string line = "[ChartPerf] Decimated chart " + std::string(chart_id) + ": " + py::str(report["before"]) +
                       " -> " + py::str(report["after"]) + " points";
    // The endpoint's lines are all written after its answer, in their order.
    if (template_apart)
      print_after_answer(std::move(line));
    else
      vx::log::print(line);
  }

  // Room for every member the endpoint adds, so that the traces are never copied as it grows.
  Json payload = vx::json::object_with_room(12);
  payload["data"] = std::move(fig_dict["data"]);
  auto layout = fig_dict.find("layout");
  payload["layout"] = layout != fig_dict.end() ? std::move(*layout) : Json::object();
  payload["etl_id"] = etl_id;
  payload["x_column"] = x_column;
  payload["y_column"] = y_column;
  payload["performance"] = std::move(report);
  payload["forecast"] = std::move(forecast_member);
  return {std::move(payload), template_text};
}

}  // namespace

Json build_chart_json_payload(vx::figure::Figure fig, std::string_view chart_id, const Json& etl_id,
                              const Json& x_column, const Json& y_column, const vx::frame::Frame* chart_data,
                              bool forecast_enabled, std::string_view forecast_model, std::int64_t forecast_horizon,
                              const ForecastOverlay& overlay, const PointsBeforeSampling& thinned) {
  return payload_of(std::move(fig), chart_id, etl_id, x_column, y_column, chart_data, forecast_enabled, forecast_model,
                    forecast_horizon, overlay, thinned, false)
      .payload;
}

ChartAnswer build_chart_answer(vx::figure::Figure fig, std::string_view chart_id, const Json& etl_id,
                               const Json& x_column, const Json& y_column, const vx::frame::Frame* chart_data,
                               bool forecast_enabled, std::string_view forecast_model, std::int64_t forecast_horizon,
                               const ForecastOverlay& overlay, const PointsBeforeSampling& thinned) {
  return payload_of(std::move(fig), chart_id, etl_id, x_column, y_column, chart_data, forecast_enabled, forecast_model,
                    forecast_horizon, overlay, thinned, true);
}

namespace {

// The traces whose hover data is a copy of their x values (the line and area charts draw the
// x text as their hover text), or an empty stand-in for that copy (`stand_ins`, by place in
// "data"): each pair is written once and copied.
std::vector<vx::json::SameText> hover_copies_of_x(const Json& payload, const std::vector<std::size_t>& stand_ins) {
  std::vector<vx::json::SameText> same;
  const auto data = payload.find("data");
  if (data == payload.end() || !data->is_array()) return same;
  for (std::size_t i = 0; i < data->size(); ++i) {
    const Json& trace = (*data)[i];
    if (!trace.is_object()) continue;
    const auto x = trace.find("x");
    const auto customdata = trace.find("customdata");
    if (x == trace.end() || customdata == trace.end() || !x->is_array() || !customdata->is_array()) continue;
    if (customdata->empty() && std::find(stand_ins.begin(), stand_ins.end(), i) != stand_ins.end()) {
      same.push_back({&*x, &*customdata, true});
      continue;
    }
    if (x->size() != customdata->size() || x->empty()) continue;
    if (vx::json::same_text(*x, *customdata)) same.push_back({&*x, &*customdata});
  }
  return same;
}

// About the length of the answer's text, from its traces' arrays (texts as they are, numbers at
// their usual length) and room for the rest: the text is written into one buffer of that size
// rather than copied as it grows. Less is harmless.
std::size_t expected_answer_size(const Json& payload, std::size_t template_size,
                                 const std::vector<vx::json::SameText>& same) {
  std::size_t size = 4096 + template_size;
  const auto data = payload.find("data");
  if (data == payload.end() || !data->is_array()) return size;
  auto array_size = [](const Json& member) {
    std::size_t n = 0;
    for (const Json& v : member) {
      if (v.is_string())
        n += v.get_ref<const std::string&>().size() + 3;
      else if (v.is_number_float())
        n += 19;
      else
        n += 8;
    }
    return n;
  };
  for (const Json& trace : *data) {
    if (!trace.is_object()) continue;
    for (const auto& [key, member] : trace.items())
      if (member.is_array()) size += array_size(member);
  }
  for (const vx::json::SameText& pair : same)
    if (pair.second_stands_in) size += array_size(*pair.first);
  return size;
}

}  // namespace

std::string chart_answer_text(const ChartAnswer& answer) {
  const std::vector<vx::json::SameText> same = hover_copies_of_x(answer.payload, answer.hover_copies_of_x);
  const std::size_t template_size = answer.template_text != nullptr ? answer.template_text->size() : 0;
  const std::size_t expected = expected_answer_size(answer.payload, template_size, same);
  if (answer.template_text == nullptr) return vx::web::json_text(answer.payload, vx::json::Splice{}, same, expected);
  const auto layout = answer.payload.find("layout");
  if (layout == answer.payload.end() || !layout->is_object() || layout->contains("template"))
    throw std::logic_error("A chart answer's layout must be an object without its template");
  return vx::web::json_text(answer.payload, vx::json::Splice{&*layout, "template", *answer.template_text}, same,
                            expected);
}

void add_top_n_note(Json& payload, std::int64_t shown, std::int64_t total, std::string note) {
  if (shown <= 0 || shown >= total || !payload.is_object()) return;
  note = vx::text::replace_all(std::move(note), "{shown}", std::to_string(shown));
  note = vx::text::replace_all(std::move(note), "{total}", std::to_string(total));
  Json& layout = payload["layout"];
  if (!layout.is_object()) layout = Json::object();
  Json& annotations = layout["annotations"];
  if (!annotations.is_array()) annotations = Json::array();
  annotations.push_back({{"text", note},
                         {"xref", "paper"},
                         {"yref", "paper"},
                         {"x", 1},
                         {"y", 1},
                         {"xanchor", "right"},
                         {"yanchor", "bottom"},
                         {"showarrow", false},
                         {"font", {{"size", 11}, {"color", "#64748B"}}}});
  payload["top_n_note"] = {{"shown", shown}, {"total", total}, {"text", std::move(note)}};
}

vx::web::Response _build_chart_json_response(vx::figure::Figure fig, std::string_view chart_id, const Json& etl_id,
                                             const Json& x_column, const Json& y_column,
                                             const vx::frame::Frame* chart_data, bool forecast_enabled,
                                             std::string_view forecast_model, std::int64_t forecast_horizon,
                                             const ForecastOverlay& overlay) {
  return vx::web::jsonify(build_chart_json_payload(std::move(fig), chart_id, etl_id, x_column, y_column, chart_data,
                                                   forecast_enabled, forecast_model, forecast_horizon, overlay));
}

}  // namespace vx::charts
