// The global style pass over every trace of a finished figure.
#include "charts/style/global_style.h"

#include "charts/style/style_context.h"
#include "charts/style/style_values.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>

namespace vx::charts {

using detail::entry;

// Recolours the traces of a figure from the palette that resolve_style_context returns for the
// spec and its override. apply_global_style first counts bar and funnel traces, because those
// totals decide between one colour per trace and one per point. It then visits the traces in order
// and sets the colour properties that fit each type, using _point_count to size the per-point
// lists.
std::int64_t _point_count(const Json& trace) {
  for (const char* key : {"x", "y", "labels", "values"}) {
    const Json& v = entry(trace, key);
    // The first key holding a container decides, even when it is empty: an empty "x" gives 0
    // without a look at "y".
    if (v.is_array() || v.is_object()) return static_cast<std::int64_t>(v.size());
    if (v.is_string()) return static_cast<std::int64_t>(vx::py::len_code_points(v.get_ref<const std::string&>()));
  }
  return 0;
}

namespace {

std::string lowered_setting(const Json& v) {
  return detail::is_set(v) ? vx::py::lower(vx::py::strip(detail::text_of(v))) : std::string();
}

std::string trace_type(const Json& trace) {
  const Json& t = entry(trace, "type");
  return detail::is_set(t) ? vx::py::lower(detail::text_of(t)) : std::string();
}

// A substring test, so "lines+markers" answers yes for both parts and such a trace gets its line
// and its markers coloured.
bool mode_has(const Json& trace, const char* part) {
  const Json& mode = entry(trace, "mode");
  return detail::is_set(mode) && detail::text_of(mode).find(part) != std::string::npos;
}

}  // namespace

void apply_global_style(vx::figure::Figure& fig, const Json& metric_spec, const Json& style_override) {
  const Json ctx = resolve_style_context(metric_spec, style_override);
  const Json& style = ctx["style"];
  const Json& palette = ctx["palette"];
  // Without a style or a usable palette the figure keeps its colours. This also protects the
  // modulo by the palette size below.
  if (style.empty() || !palette.is_array() || palette.empty()) return;

  const std::string family_name = lowered_setting(entry(metric_spec, "chart_family"));
  // A palette of one colour is treated like the monochrome scheme, since there is nothing to cycle
  // through.
  const bool single = lowered_setting(entry(style, "color_scheme")) == "monochrome" || palette.size() == 1;
  const std::size_t n = fig.trace_count();
  // Types are read in a pass of their own, since the first trace's colouring already needs the
  // totals for the whole figure.
  std::vector<std::string> types(n);
  std::size_t bars = 0, funnels = 0;
  for (std::size_t i = 0; i < n; ++i) {
    types[i] = trace_type(fig.trace(i));
    bars += types[i] == "bar";
    funnels += types[i] == "funnel";
  }

  for (std::size_t idx = 0; idx < n; ++idx) {
    const std::string& type = types[idx];
    // Colours repeat once the palette runs out: with three colours, the fourth trace gets the
    // first one again.
    const Json& color = single ? palette[0] : palette[idx % palette.size()];
    // Builds one colour per point, and at least one for a trace without points. Five points on
    // three colours take palette entries 0, 1, 2, 0, 1.
    auto series_colors = [&] {
      const std::int64_t points = std::max<std::int64_t>(_point_count(fig.trace(idx)), 1);
      Json colors = Json::array();
      for (std::int64_t i = 0; i < points; ++i) {
        colors.push_back(single ? palette[0] : palette[static_cast<std::size_t>(i) % palette.size()]);
      }
      return colors;
    };
    // One trace's assignments are guarded together: a refused colour stops that trace only.
    try {
      if (type == "bar") {
        // A lone bar trace in one colour gets graded tones, so its bars can still be told apart.
        // Several bar traces, or a combo chart, get one flat colour per trace so that the series
        // stay distinct.
        if (single && bars == 1 && family_name != "combo") {
          const std::int64_t points = std::max<std::int64_t>(_point_count(fig.trace(idx)), 1);
          fig.set_trace_property(idx, "marker.color", _monochrome_tones(palette[0], points));
        } else if (single || bars > 1 || family_name == "combo") {
          fig.set_trace_property(idx, "marker.color", color);
        } else {
          fig.set_trace_property(idx, "marker.color", series_colors());
        }
      } else if (type == "scatter" || type == "scattergl") {
        if (mode_has(fig.trace(idx), "lines")) fig.set_trace_property(idx, "line.color", color);
        if (mode_has(fig.trace(idx), "markers")) fig.set_trace_property(idx, "marker.color", color);
      } else if (type == "pie") {
        // Slices take their colours from the plural property "marker.colors", unlike the other
        // types here.
        fig.set_trace_property(idx, "marker.colors", series_colors());
      } else if (type == "funnel") {
        // A lone funnel colours its stages separately; with several funnels or a single colour,
        // the whole trace shares one.
        fig.set_trace_property(idx, "marker.color", single || funnels > 1 ? color : series_colors());
      } else if (type == "violin" || type == "histogram" || type == "box") {
        fig.set_trace_property(idx, "marker.color", color);
        // Box and violin traces have an outline of their own; histograms do not.
        if (type != "histogram") fig.set_trace_property(idx, "line.color", color);
      } else if (type == "indicator") {
        fig.set_trace_property(idx, "gauge.bar.color", color);
      }
    } catch (const std::exception&) {
      // The figure refused this colour; the trace keeps what it had.
    }
  }
}

}  // namespace vx::charts
