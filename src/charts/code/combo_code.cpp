// Chart code text of the combination family: one bar, line or filled-area trace per measure,
// on the primary or the secondary value axis, with a unified hover.
#include "charts/code/code_writers.h"
#include "charts/code/text_lines.h"

#include "charts/common/palette.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::charts::code {
namespace {

using vx::py::truthy;

// The measure's field when present (not null, zero, false or empty), as trimmed text.
std::optional<std::string> field(const Json& m, const char* key) {
  // The map key alone is not enough: a stored null, 0, false or "" counts as absent, so the
  // caller's fallback applies. A text of blanks is truthy, though, and comes back as an engaged
  // optional holding "", which is how a column name can still be empty after value_or.
  auto it = m.find(key);
  if (it == m.end() || !truthy(*it)) return std::nullopt;
  return vx::py::strip(vx::py::str(*it));
}

// Builds one entry of measures_config as a Python dict literal. The generated loop reads its
// 'label', 'type' and 'axis' keys by name, so renaming one here means renaming it in the script
// text too. The loop plots data[label], so the label doubles as the frame column that is drawn.
std::string measure_literal(const Json& m, std::size_t pos) {
  const std::string column = field(m, "column").value_or("*");
  const std::string agg = vx::py::lower(field(m, "aggregation").value_or("sum"));
  std::string label = field(m, "label").value_or(column);
  // Reached when the column is present but blank: {"column": "  "} at position 0 gives the label
  // "Measure1", while a missing column gives "*" for both column and label.
  if (!field(m, "label") && column.empty()) label = "Measure" + std::to_string(pos + 1);
  const std::string type = vx::py::lower(field(m, "chart_type").value_or("bar"));
  auto axis_it = m.find("axis");
  // Case is folded here because the script compares with exactly 'secondary'; any other text, or
  // none, means the primary axis.
  const bool secondary = axis_it != m.end() && truthy(*axis_it) && vx::py::lower(vx::py::str(*axis_it)) == "secondary";
  return "{'column': " + q(column) + ", 'agg': " + q(agg) + ", 'label': " + q(label) + ", 'type': " + q(type) +
         ", 'axis': " + q(secondary ? "secondary" : "primary") + "}";
}

}  // namespace

std::string code_combo(const ColumnProfile& profile, const Json& spec, const Json& style) {
  const std::string x = pick_alt(profile, {"dt", "time_pref", "cat"}, pick(profile, "all"));
  const Json tmpl = template_of(style);
  // The palette is pasted twice into the colour line, as the list and inside len(), so colours
  // repeat when measures outnumber them: with three colours the fourth trace (i = 3) takes index
  // 0.
  const std::string palette = vx::py::repr(_resolve_palette(truthy(style) ? style : Json::object()));
  std::string measures = "[";
  if (spec.is_object()) {
    auto it = spec.find("measures");
    if (it != spec.end() && it->is_array()) {
      // Tracks the first entry written, not index 0, since a skipped non-object at the head would
      // otherwise leave a leading comma in the list.
      bool first = true;
      for (std::size_t i = 0; i < it->size(); ++i) {
        const Json& m = (*it)[i];
        if (!m.is_object()) continue;
        if (!first) measures += ", ";
        first = false;
        // The index counts skipped entries as well, so a generated label names the stored
        // position: a blank column after one skipped item becomes "Measure2".
        measures += measure_literal(m, i);
      }
    }
  }
  measures += "]";
  // measures_config must come before has_secondary and the loop, which both read it. Types other
  // than 'line' and 'area' are drawn as bars, and yaxis2 is added to the layout only when some
  // measure uses it.
  return join_trimmed({
      "import json",
      runtime_x_line(x),
      "measures_config = " + measures,
      "",
      "fig = go.Figure()",
      "has_secondary = any(m.get('axis') == 'secondary' for m in measures_config)",
      "",
      "for i, mc in enumerate(measures_config):",
      "    label = mc['label']",
      "    chart_t = mc['type']",
      "    yaxis = 'y2' if mc['axis'] == 'secondary' else 'y'",
      "    color = " + palette + "[i % len(" + palette + ")]",
      "    ",
      "    # Build aggregated data",
      "    if chart_t == 'line':",
      "        fig.add_trace(go.Scatter(",
      "            x=data[runtime_x].astype(str),",
      "            y=data[label],",
      "            name=label,",
      "            mode='lines+markers',",
      "            yaxis=yaxis,",
      "            line=dict(color=color, width=2),",
      "            customdata=data[runtime_x].astype(str),",
      "            hovertemplate='%{x}<br>' + label + ': %{y:,.2f}<extra></extra>'",
      "        ))",
      "    elif chart_t == 'area':",
      "        fig.add_trace(go.Scatter(",
      "            x=data[runtime_x].astype(str),",
      "            y=data[label],",
      "            name=label,",
      "            fill='tozeroy',",
      "            yaxis=yaxis,",
      "            line=dict(color=color, width=2),",
      "            customdata=data[runtime_x].astype(str),",
      "            hovertemplate='%{x}<br>' + label + ': %{y:,.2f}<extra></extra>'",
      "        ))",
      "    else:",
      "        fig.add_trace(go.Bar(",
      "            x=data[runtime_x].astype(str),",
      "            y=data[label],",
      "            name=label,",
      "            yaxis=yaxis,",
      "            marker_color=color,",
      "            customdata=data[runtime_x].astype(str),",
      "            hovertemplate='%{x}<br>' + label + ': %{y:,.2f}<extra></extra>'",
      "        ))",
      "",
      "layout_dict = {",
      "    'template': " + q(tmpl) + ",",
      "    'hovermode': 'x unified',",
      "    'legend': dict(orientation='h', yanchor='bottom', y=1.02, xanchor='right', x=1)",
      "}",
      "if has_secondary:",
      "    layout_dict['yaxis2'] = dict(title='Secondary', overlaying='y', side='right', showgrid=False)",
      "fig.update_layout(**layout_dict)",
  });
}

}  // namespace vx::charts::code
