// Small frames and figure readers shared by the chart builder tests.
#pragma once

#include "charts/renderers/chart_result.h"
#include "platform/frame/column.h"
#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vx::charts::testing {

using Json = vx::json::Json;
using vx::frame::Column;
using vx::frame::Frame;

// NaN compares unequal to itself, so a test that puts it into a column must not look for it in the
// output with an equality check.
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

inline Column texts(std::vector<std::string> v) { return Column::strings(v); }
inline Column ints(std::vector<std::int64_t> v) { return Column::int64(std::move(v)); }
inline Column reals(std::vector<double> v) { return Column::float64(std::move(v)); }
inline Column objects(std::vector<Json> v) { return Column::object(std::move(v)); }

inline Frame frame_of(std::vector<std::pair<std::string, Column>> cols) { return Frame::from_columns(std::move(cols)); }

// The figure as its JSON form, without the template object (a figure-layer matter).
inline Json figure_json(const ChartRenderResult& r) {
  // d is a copy of its own, so erasing the template leaves the figure in r unchanged.
  Json d = r.figure.to_dict();
  d["layout"].erase("template");
  return d;
}

// This and layout return references into r. The result has to be held in a variable for as long as
// the reference is used.
inline const Json& trace(const ChartRenderResult& r, std::size_t i) { return r.figure.data().at(i); }
inline const Json& layout(const ChartRenderResult& r) { return r.figure.layout(); }

// The first three entries are the colours that the bar tests expect when no style is given.
inline const Json kVivid = {"#4F46E5", "#10B981", "#F59E0B", "#EF4444", "#8B5CF6", "#EC4899", "#06B6D4"};

}  // namespace vx::charts::testing
