// The engine's dispatch to the chart code writers.
#include "charts/render/renderer_code.h"

#include "charts/code/code_writers.h"
#include "charts/code/infer_profile.h"
#include "charts/code/spec_compiler.h"
#include "charts/common/family.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <map>

namespace vx::charts {
namespace {

using Writer = std::string (*)(const ColumnProfile&, const Json&, const Json&);

// Any name missing from the table, "distribution" among them, gets the distribution writer, so the
// lookup never fails and never returns null.
Writer writer_of(const std::string& fam) {
  static const std::map<std::string, Writer, std::less<>> writers = {
      {"line", code::code_line},
      {"area", code::code_area},
      {"bar", code::code_bar},
      {"pie", code::code_pie},
      {"scatter", code::code_scatter},
      {"bubble", code::code_bubble},
      {"heatmap", code::code_heatmap},
      {"funnel", code::code_funnel},
      {"waterfall", code::code_waterfall},
      {"radar", code::code_radar},
      {"gauge", code::code_gauge},
      {"combo", code::code_combo},
      {"candlestick", code::code_candlestick},
      {"map_choropleth", code::code_map_choropleth},
      {"map_scatter", code::code_map_scatter},
      {"treemap_sunburst", code::code_treemap_sunburst},
  };
  auto it = writers.find(fam);
  return it != writers.end() ? it->second : code::code_distribution;
}

// The chart type "distribution" is recognised here, ignoring case and surrounding blanks, before
// family() can map it to something else. Values that are not texts go straight to family().
std::string family_of(const Json& chart_type) {
  if (chart_type.is_string() && vx::py::lower(vx::py::strip(chart_type.get_ref<const std::string&>())) == "distribution")
    return "distribution";
  return family(chart_type);
}

Json generated(const std::string& fam, std::string code) {
  Json out = Json::object();
  out["family"] = fam;
  out["code"] = std::move(code);
  return out;
}

}  // namespace

Json generate_renderer_code(const vx::frame::Frame& df, const Json& chart_type, std::string_view, Json& spec,
                            const Json& style) {
  const ColumnProfile profile = code::infer_profile(df);
  const std::string fam = family_of(chart_type);
  Json fresh = Json::object();
  // A reference, not a copy: it names the caller's record when that has content, else the local
  // one. An empty caller's record therefore stays empty.
  Json& used = vx::py::truthy(spec) ? spec : fresh;
  // Stores the chart type as it was given, not the resolved family. A non-empty `spec` that is no
  // object is passed to the writer unchanged.
  if (used.is_object() && !used.contains("chart_type")) used["chart_type"] = chart_type;
  const Json no_style = Json::object();
  return generated(fam, writer_of(fam)(profile, used, vx::py::truthy(style) ? style : no_style));
}

Json generate_renderer_code(const vx::frame::Frame& df, const Json& chart_type, std::string_view lang) {
  Json spec = Json::object();
  // The other overload takes `spec` by non-const reference and may write to it, so it needs a
  // named record; this one is dropped afterwards.
  return generate_renderer_code(df, chart_type, lang, spec);
}

Json generate_code_from_metric_spec(const vx::frame::Frame& df, const Json& spec, std::string_view lang) {
  return code::generate_code_from_metric_spec(
      df, spec, lang,
      [](const vx::frame::Frame& frame, const std::string& fam, std::string_view l, const Json& s, const Json& style) {
        // The compiler lends its record as const, while generate_renderer_code may add
        // "chart_type"; the copy keeps that addition out of the compiler's record.
        Json own = s;
        return generate_renderer_code(frame, fam, l, own, style);
      });
}

}  // namespace vx::charts
