// Figure payload capping: the budget walk over the traces and the cutting of one trace.
#include "charts/serving/payload_cap.h"

#include <algorithm>

namespace vx::charts {

namespace {

// Cuts the long traces of a figure's JSON to fit one shared point budget. cap_figure_payload walks
// the traces in order, measures each with _estimate_trace_points and asks the budget which indices
// to keep; _apply_trace_decimation then cuts the trace's arrays with them. The measured length
// also decides which arrays count as per-point, so it has to be taken before anything is cut.
bool is_grid_trace(const Json& trace) {
  auto it = trace.find("z");
  return it != trace.end() && it->is_array() && !it->empty() && it->front().is_array();
}

// A new list of the elements at `indices`, moved out of `values` (which is replaced next).
Json pick(Json& values, const std::vector<std::int64_t>& indices) {
  Json out = Json::array();
  auto& dst = out.get_ref<Json::array_t&>();
  dst.reserve(indices.size());
  auto& src = values.get_ref<Json::array_t&>();
  // Indices must be in range and distinct: nothing is checked here, and a repeated one would push
  // an element already moved away.
  for (std::int64_t i : indices) dst.push_back(std::move(src[static_cast<std::size_t>(i)]));
  return out;
}

// Length alone marks an array as per-point: in a trace of 1000 points a "text" list of 1000 is
// cut, and a list of two elements stays whole.
bool per_point(const Json& value, std::int64_t original_len) {
  return value.is_array() && static_cast<std::int64_t>(value.size()) == original_len;
}

}  // namespace

std::int64_t _estimate_trace_points(const Json& trace) {
  if (!trace.is_object()) return 0;
  std::int64_t n = 0;
  for (const char* key : {"x", "y", "labels", "values", "ids"}) {
    auto it = trace.find(key);
    if (it != trace.end() && it->is_array()) n = std::max(n, static_cast<std::int64_t>(it->size()));
  }
  return n;
}

Json& _apply_trace_decimation(Json& trace, const std::vector<std::int64_t>& indices, std::int64_t original_len) {
  if (!trace.is_object()) return trace;
  for (auto& [key, value] : trace.items()) {
    (void)key;
    if (per_point(value, original_len)) {
      value = pick(value, indices);
    } else if (value.is_object()) {
      // Reaches arrays such as marker.size, but not those one object deeper, such as
      // marker.line.width.
      for (auto& [inner_key, inner] : value.items()) {
        (void)inner_key;
        if (per_point(inner, original_len)) inner = pick(inner, indices);
      }
    }
  }
  return trace;
}

Json cap_figure_payload(Json& fig_dict, std::int64_t max_points_per_trace, std::int64_t max_total_points,
                        const PointsBeforeSampling& thinned) {
  Json* data = nullptr;
  if (fig_dict.is_object()) {
    auto it = fig_dict.find("data");
    if (it != fig_dict.end()) {
      // A missing "data" is treated differently: the pointer stays null, no trace is walked and
      // the full report is returned.
      if (!it->is_array()) return Json{{"sampling_applied", false}, {"before", 0}, {"after", 0}};
      data = &*it;
    }
  }
  PointBudget budget(max_points_per_trace, max_total_points);
  if (data != nullptr) {
    for (std::size_t i = 0; i < data->size(); ++i) {
      Json& trace = (*data)[i];
      if (!trace.is_object() || is_grid_trace(trace)) continue;
      const std::int64_t n = _estimate_trace_points(trace);
      if (n <= 0) continue;
      // The key is the trace's position in "data", with skipped traces counted too, so traces must
      // not be reordered between building and capping.
      if (auto before = thinned.find(i); before != thinned.end()) {
        budget.charge_thinned(before->second, n);
      } else if (const auto indices = budget.claim(n)) {
        _apply_trace_decimation(trace, *indices, n);
      }
    }
  }
  return Json{{"sampling_applied", budget.sampling_applied()},
              {"before", budget.points_before()},
              {"after", budget.points_after()},
              {"max_points_per_trace", max_points_per_trace},
              {"max_total_points", max_total_points}};
}

}  // namespace vx::charts
