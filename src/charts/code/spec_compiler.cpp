// The chart code compiler: derived values, the four templates and their sections.
#include "charts/code/spec_compiler.h"

#include "charts/code/infer_profile.h"
#include "charts/common/code_literals.h"
#include "charts/common/column_profile.h"
#include "charts/common/family.h"
#include "charts/spec/metric_spec.h"
#include "charts/spec/projection.h"
#include "platform/json/members.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

#include <cmath>
#include <map>

namespace vx::charts::code {
namespace compiler {
namespace {

using vx::json::member_or_null;
using vx::py::truthy;

// str(value).strip() where value stands for `x or ""`: falsy values give "".
std::string text_or_empty(const Json& v) {
  // 0, false, "" and an empty list all give "", so callers need only test for empty text. The
  // number 5 gives "5".
  if (!truthy(v)) return "";
  return vx::py::strip(v.is_string() ? v.get_ref<const std::string&>() : vx::py::str(v));
}

// Used for keyword settings, so that " Inside " and "inside" select the same option.
std::string lower_text(const Json& v) { return vx::py::lower(text_or_empty(v)); }

// Narrower than a truthiness test: 0 and false count as present here.
bool missing_or_empty(const Json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

// Writes a fixed number of lowercase digits, highest first: 10 with four digits gives 000a. Bits
// beyond that width are cut off, so the caller must choose the width by the size of the code
// point.
void append_hex(std::string& out, unsigned value, int digits) {
  static const char* hex = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out.push_back(hex[(value >> (4 * i)) & 0xf]);
}

// Writes s as a double-quoted Python literal. The bytes are made valid UTF-8 first because the
// loop decodes one code point at a time. Without ascii_only, non-ASCII characters are copied as
// their bytes.
void append_string_literal(std::string& out, std::string_view s, bool ascii_only) {
  const std::string valid = vx::py::to_valid_utf8(s);
  out.push_back('"');
  for (std::size_t i = 0; i < valid.size();) {
    const std::size_t start = i;
    // decode_utf8 moves i past the code point. That is why the loop header has no step, and why
    // start and i mark the bytes to copy below.
    const char32_t cp = vx::py::decode_utf8(valid, i);
    switch (cp) {
      // Each continue goes on to the next code point; only the default case reaches the numeric
      // escapes after the switch.
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\b': out += "\\b"; continue;
      case U'\f': out += "\\f"; continue;
      default: break;
    }
    if (cp < 0x20 || (ascii_only && cp >= 0x7f && cp <= 0xffff)) {
      out += "\\u";
      append_hex(out, static_cast<unsigned>(cp), 4);
    } else if (ascii_only && cp > 0xffff) {
      out += "\\U";
      append_hex(out, static_cast<unsigned>(cp), 8);
    } else {
      out.append(valid, start, i - start);
    }
  }
  out.push_back('"');
}

// Recursive, since lists and objects nest. JSON text itself would not do, because true, false and
// null are not Python names: {"a": [true, null]} has to become {"a": [True, None]}.
void append_literal(std::string& out, const Json& v, bool ascii_only) {
  switch (v.type()) {
    case Json::value_t::null: out += "None"; return;
    case Json::value_t::boolean: out += v.get<bool>() ? "True" : "False"; return;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    // Unsigned values are read through their own type, so a number above the signed 64-bit range
    // keeps its value.
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case Json::value_t::number_float: {
      // Python prints these values as nan and inf, which are not names that code can evaluate, so
      // they are written as float() calls.
      const double d = v.get<double>();
      if (std::isnan(d)) out += "float('nan')";
      else if (std::isinf(d)) out += d > 0 ? "float('inf')" : "-float('inf')";
      else out += vx::py::repr(d);
      return;
    }
    case Json::value_t::string: append_string_literal(out, v.get_ref<const std::string&>(), ascii_only); return;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& e : v) {
        if (!first) out += ", ";
        first = false;
        append_literal(out, e, ascii_only);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        append_string_literal(out, it.key(), ascii_only);
        out += ": ";
        append_literal(out, it.value(), ascii_only);
      }
      out.push_back('}');
      return;
    }
    // Value kinds without a case above still produce an expression, so the surrounding list or
    // dict stays valid Python.
    default: out += "None"; return;
  }
}

// The template with every «name» replaced by its value, in one pass (values are not rescanned).
std::string fill(std::string_view tmpl, const std::map<std::string, std::string, std::less<>>& values) {
  // Only these two-byte markers delimit a name, so the braces, percent signs and quotes of the
  // Python text pass through untouched.
  static constexpr std::string_view open = "\xC2\xAB", close = "\xC2\xBB";  // « »
  std::string out;
  out.reserve(tmpl.size() + 256);
  std::size_t pos = 0;
  while (true) {
    const std::size_t a = tmpl.find(open, pos);
    if (a == std::string_view::npos) break;
    // Each opening marker in a template must have its closing one: both the length of the name and
    // the next position are computed from b.
    const std::size_t b = tmpl.find(close, a);
    out.append(tmpl, pos, a - pos);
    const std::string_view name = tmpl.substr(a + open.size(), b - a - open.size());
    auto it = values.find(name);
    // A name without a value is replaced by nothing, so a misspelt marker vanishes from the output
    // without an error. A new marker needs an entry in the map of each writer that fills the
    // template.
    if (it != values.end()) out += it->second;
    pos = b + close.size();
  }
  out.append(tmpl, pos);
  return out;
}

// Removes the blank lines left at either end when the first or last marker of a template is filled
// with empty text, as happens without filters or presentation settings.
std::string trimmed(const std::string& s) { return vx::py::strip(s); }

// Generated code that narrows the frame one filter at a time. Each round reads the frame the
// previous one left, so the filters combine as AND. The text operators compare stripped strings,
// so a 5 in an integer column matches "5". A filter whose column is not in the frame is skipped,
// as is one with no usable value.
constexpr std::string_view kFilterTemplate = R"TPL(_metric_filters = «payload»
if isinstance(«data_var», pd.DataFrame) and not «data_var».empty:
    for _flt in _metric_filters:
        _col = str(_flt.get('column') or '').strip()
        _op = str(_flt.get('operator') or '=').strip().lower()
        if not _col or _col not in «data_var».columns:
            continue
        _series = «data_var»[_col].astype(str).str.strip()
        if _op == 'in':
            _vals = [str(v).strip() for v in (_flt.get('values') or []) if str(v).strip()]
            if _vals:
                «data_var» = «data_var»[_series.isin(_vals)]
        elif _op == 'not_in':
            _vals = [str(v).strip() for v in (_flt.get('values') or []) if str(v).strip()]
            if _vals:
                «data_var» = «data_var»[~_series.isin(_vals)]
        elif _op == '!=':
            _val = str(_flt.get('value') or '').strip()
            if _val:
                «data_var» = «data_var»[_series != _val]
        elif _op in ('>', '>=', '<', '<='):
            _vals = pd.to_numeric(«data_var»[_col], errors='coerce')
            _raw = _flt.get('value')
            try:
                _threshold = float(_raw)
            except Exception:
                _threshold = None
            if _threshold is not None:
                if _op == '>':
                    «data_var» = «data_var»[_vals > _threshold]
                elif _op == '>=':
                    «data_var» = «data_var»[_vals >= _threshold]
                elif _op == '<':
                    «data_var» = «data_var»[_vals < _threshold]
                else:
                    «data_var» = «data_var»[_vals <= _threshold]
        else:
            _val = str(_flt.get('value') or '').strip()
            if _val:
                «data_var» = «data_var»[_series == _val])TPL";

// Drawn from the same aggregated frame as the bars, with x cast to text as theirs is, so that the
// points land on the bars. The line joins the rows in the frame's order.
constexpr std::string_view kTrendSnippet = R"TPL(fig.add_trace(go.Scatter(
    x=«agg_var»[«x_var»].astype(str),
    y=«agg_var»[«metric_var»],
    mode='lines+markers',
    name='Trend',
    line=dict(color='#1F2937', width=2),
    marker=dict(size=7),
    customdata=«agg_var»[«x_var»].astype(str),
    hovertemplate="%{x}<br>%{y:,.2f}<extra></extra>"
)))TPL";

// The selector keeps the labels off traces that are not bars, such as the trend line.
// text_position must arrive as a quoted Python literal.
constexpr std::string_view kLabelsSnippet = R"TPL(fig.update_traces(
    text=«agg_var»[«metric_var»],
    texttemplate='%{text:,.2f}',
    textposition=«text_position»,
    selector=dict(type='bar')
))TPL";

// The two reference line templates differ only in the call and the coordinate, so one set of
// values fills either of them.
constexpr std::string_view kVlineSnippet =
    R"TPL(fig.add_vline(x=«ref_value», line_color=«ref_color», line_dash=«ref_dash», annotation_text=«ref_label»))TPL";
constexpr std::string_view kHlineSnippet =
    R"TPL(fig.add_hline(y=«ref_value», line_color=«ref_color», line_dash=«ref_dash», annotation_text=«ref_label»))TPL";

// The length test keeps iloc[-1] from raising on an empty frame. "Last" means the last row in the
// frame's order, so the sorting done before decides which point is marked. The metric also appears
// inside a double-quoted f-string, so a caller that passes a literal column name must write it
// with single quotes.
constexpr std::string_view kLastPointSnippet = R"TPL(if len(«agg_var») > 0:
    _last_row = «agg_var».iloc[-1]
    fig.add_annotation(
        x=str(_last_row[«x_var»]),
        y=float(_last_row[«metric_var»]),
        text=f"{float(_last_row[«metric_var»]):,.2f}",
        showarrow=True,
        arrowhead=2,
        ay=-24
    ))TPL";

// The reference value when it reads as a finite number (a number, or the text of one).
bool readable_number(const Json& v) {
  if (v.is_number()) return std::isfinite(v.get<double>());
  // A boolean is neither a number nor a string in JSON, so true gives no reference line.
  if (!v.is_string()) return false;
  try {
    // "12.5" passes. "abc" makes the parser throw and counts as unreadable, while text that parses
    // to infinity or nan fails the finite test.
    return std::isfinite(vx::py::parse_float(v.get_ref<const std::string&>()));
  } catch (const std::exception&) {
    return false;
  }
}

// Returns "" when there is no readable value, which the caller takes as nothing to draw. Color and
// dash get defaults, while the label may stay empty.
std::string reference_line_snippet(const Json& ref) {
  const Json& value = member_or_null(ref, "value");
  if (value.is_null() || !readable_number(value)) return "";
  const Json& axis_raw = member_or_null(ref, "axis");
  // A missing axis means y. Since only "x" selects the vertical line below, other texts, empty
  // included, give a horizontal one.
  const std::string axis = vx::py::lower(axis_raw.is_null() ? std::string("y") : text_or_empty(axis_raw));
  const std::string label = text_or_empty(member_or_null(ref, "label"));
  std::string color = text_or_empty(member_or_null(ref, "color"));
  if (color.empty()) color = "#DC2626";
  std::string dash = text_or_empty(member_or_null(ref, "dash"));
  if (dash.empty()) dash = "dash";
  return trimmed(fill(axis == "x" ? kVlineSnippet : kHlineSnippet, {{"ref_value", python_literal(value, true)},
                                                                     {"ref_color", q(color)},
                                                                     {"ref_dash", q(dash)},
                                                                     {"ref_label", q(label)}}));
}

}  // namespace

// ascii_only affects strings and object keys at each depth; numbers and constants come out the
// same either way.
std::string python_literal(const Json& value, bool ascii_only) {
  std::string out;
  append_literal(out, value, ascii_only);
  return out;
}

// Accepts an object or a string holding the JSON text of one. Other input, including text that
// does not parse or that holds a list, gives an empty object, so callers can look up keys without
// testing the type.
Json _normalize_style(const Json& style_raw) {
  if (style_raw.is_object()) return style_raw;
  if (style_raw.is_string()) {
    const std::string text = vx::py::strip(style_raw.get_ref<const std::string&>());
    if (text.empty()) return Json::object();
    try {
      Json parsed = vx::json::loads(text);
      if (parsed.is_object()) return parsed;
    } catch (const std::exception&) {
    }
  }
  return Json::object();
}

// Presentation settings can arrive in the same two forms, so they go through the same reader.
Json _normalize_presentation(const Json& presentation_raw) { return _normalize_style(presentation_raw); }

// Reduces raw filters to entries the generated loop can use: a column, one of four operators, and
// either a non-empty values list or a single value. An entry that lacks one of these is left out,
// so the result may be an empty array.
Json _normalize_filters(const Json& filters_raw) {
  Json out = Json::array();
  if (!filters_raw.is_array()) return out;
  for (const Json& item : filters_raw) {
    if (!item.is_object()) continue;
    const std::string column = text_or_empty(member_or_null(item, "column"));
    const Json& op_raw = member_or_null(item, "operator");
    // The default covers a missing or empty operator. One made only of spaces is truthy, strips to
    // "" and is rejected by the test below.
    const std::string op = vx::py::lower(truthy(op_raw) ? text_or_empty(op_raw) : std::string("="));
    if (column.empty() || (op != "in" && op != "=" && op != "not_in" && op != "!=")) continue;
    const Json& values = member_or_null(item, "values");
    const Json& value = member_or_null(item, "value");
    Json entry = Json::object();
    entry["column"] = column;
    entry["operator"] = op;
    if (op == "in" || op == "not_in") {
      Json candidates = Json::array();
      // For the list operators an array in values wins, even an empty one; the single value is
      // used only when values is not an array. An "in" filter with value "A" and no values ends up
      // with the list ["A"].
      if (values.is_array()) candidates = values;
      else if (!missing_or_empty(value)) candidates.push_back(value);
      Json kept = Json::array();
      for (const Json& c : candidates) {
        // List members become stripped text, and empty ones are dropped: [1, " b ", ""] is kept as
        // ["1", "b"].
        std::string t = vx::py::strip(vx::py::str(c));
        if (!t.empty()) kept.push_back(std::move(t));
      }
      // With no member left the whole filter is dropped, so it does not restrict the data.
      if (kept.empty()) continue;
      entry["values"] = std::move(kept);
    } else {
      Json chosen = value;
      // For = and != the single value wins, and the first of values replaces it when it is null or
      // "". It keeps its JSON type, since the generated code turns it into text itself.
      if (missing_or_empty(chosen) && values.is_array() && !values.empty()) chosen = values.front();
      if (missing_or_empty(chosen)) continue;
      entry["value"] = chosen;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// Returns a tagged record that palette_expr turns into code: "list" with color texts, or "named"
// with a plotly palette. Own colors win over a palette name. A list with nothing left after
// stripping falls through to the name, so a "list" record holds at least one color.
Json _resolve_palette(const Json& style) {
  const Json& colors = member_or_null(style, "colors");
  if (colors.is_array()) {
    Json kept = Json::array();
    for (const Json& c : colors) {
      std::string t = vx::py::strip(vx::py::str(c));
      if (!t.empty()) kept.push_back(std::move(t));
    }
    if (!kept.empty()) return Json{{"kind", "list"}, {"value", std::move(kept)}};
  }
  // Maps the lower-case setting to the attribute name under px.colors.qualitative. The name is
  // written into the code unquoted, so it has to come from this table and not from the style. An
  // unknown or missing name gives Plotly.
  static const std::map<std::string, std::string, std::less<>> named = {
      {"plotly", "Plotly"}, {"d3", "D3"},       {"g10", "G10"},         {"t10", "T10"},   {"alphabet", "Alphabet"},
      {"dark24", "Dark24"}, {"light24", "Light24"}, {"pastel", "Pastel"}, {"safe", "Safe"}, {"vivid", "Vivid"},
      {"bold", "Bold"},     {"prism", "Prism"},  {"antique", "Antique"},
  };
  const std::string key = lower_text(member_or_null(style, "palette"));
  auto it = named.find(key);
  return Json{{"kind", "named"}, {"value", it != named.end() ? it->second : std::string("Plotly")}};
}

// Empty text means there is nothing to filter. data_var is inserted as a Python identifier, so it
// must be the name of the frame variable in the template that receives the block.
std::string _filters_code(const Json& filters, std::string_view data_var) {
  const Json normalized = _normalize_filters(filters);
  if (normalized.empty()) return "";
  return trimmed(fill(kFilterTemplate, {{"payload", python_literal(normalized)}, {"data_var", std::string(data_var)}}));
}

// Writes the optional extras that follow the main traces. The three variable arguments are
// inserted as Python expressions: a caller passes a variable name such as metric_col or a quoted
// literal such as 'metric_value'. The result is either empty or starts with a blank line that sets
// it apart from the layout call.
std::string _presentation_code(std::string_view chart_family, const Json& presentation, std::string_view metric_var,
                               std::string_view x_var, std::string_view agg_var) {
  if (!presentation.is_object() || presentation.empty()) return "";
  const bool overlay_line = truthy(member_or_null(presentation, "overlay_line"));
  const std::string show_labels = lower_text(member_or_null(presentation, "show_labels"));
  const bool annotate_last_point = truthy(member_or_null(presentation, "annotate_last_point"));
  const Json& ref_raw = member_or_null(presentation, "reference_line");
  const Json reference_line = ref_raw.is_object() ? ref_raw : Json::object();
  const std::map<std::string, std::string, std::less<>> vars = {
      {"agg_var", std::string(agg_var)}, {"x_var", std::string(x_var)}, {"metric_var", std::string(metric_var)}};

  // The order of the pushes is the order in the generated code: trend line, labels, reference
  // line, last point.
  std::vector<std::string> snippets;
  if (overlay_line && chart_family == "bar") snippets.push_back(trimmed(fill(kTrendSnippet, vars)));
  if ((show_labels == "end" || show_labels == "inside" || show_labels == "all") && chart_family == "bar") {
    auto with_pos = vars;
    // "end" and "all" both place the labels outside the bar; only "inside" moves them in.
    with_pos["text_position"] = q(show_labels == "inside" ? "inside" : "outside");
    snippets.push_back(trimmed(fill(kLabelsSnippet, with_pos)));
  }
  // A reference line that cannot be built is left out, so that the other snippets are still
  // written.
  try {
    if (std::string ref = reference_line_snippet(reference_line); !ref.empty()) snippets.push_back(std::move(ref));
  } catch (const std::exception&) {
  }
  // overlay_line suppresses this annotation, whatever the family is.
  if (annotate_last_point && (chart_family == "bar" || chart_family == "line" || chart_family == "area") && !overlay_line)
    snippets.push_back(trimmed(fill(kLastPointSnippet, vars)));
  if (snippets.empty()) return "";
  std::string out = "\n\n";
  for (std::size_t i = 0; i < snippets.size(); ++i) {
    if (i) out += "\n\n";
    out += snippets[i];
  }
  return out;
}

}  // namespace compiler

namespace {

using compiler::fill;
using compiler::python_literal;
using compiler::text_or_empty;
using compiler::trimmed;
using vx::json::member_or_null;
using vx::py::truthy;

// Line chart code: pick the x column, bring dates to the grain, drop incomplete rows, aggregate,
// draw. Dates must be cut to their period before the groupby, or the rows of one period would not
// share a group: for month, the 5th and the 28th of March both become the 1st. Columns named std_
// or drill_ stay text, as do values of which none parses as a date. With a series column, only its
// top_n most frequent values are drawn, one trace each; without one there is a single trace.
constexpr std::string_view kLineTemplate = R"TPL(«filters_code»

series_dim = «series_dim»
metric_col = «metric_col»
palette = «palette_expr»
time_grain = «time_grain»

candidate_time_cols = «time_candidates».split(",") if «time_candidates» else []
candidate_time_cols = [c for c in candidate_time_cols if c in data.columns]
runtime_x = x_column if (x_column and x_column in data.columns) else (candidate_time_cols[0] if candidate_time_cols else «fallback_x»)

work = data.copy()
# Standardized or drill-down columns should be used as-is (categorical or specific granularity)
is_managed_col = str(runtime_x).startswith("std_") or str(runtime_x).startswith("drill_")

if is_managed_col:
    work[runtime_x] = work[runtime_x].astype(str)
elif pd.api.types.is_numeric_dtype(work[runtime_x]) and str(runtime_x).lower() == 'year':
    work[runtime_x] = pd.to_datetime(work[runtime_x].astype(int).astype(str) + '-01-01', errors='coerce')
else:
    parsed_utc = pd.to_datetime(work[runtime_x], errors='coerce', utc=True)
    if parsed_utc.notna().sum() > 0:
        parsed_local = parsed_utc.dt.tz_convert(None)
        if time_grain in ('raw', 'date', 'day'):
            work[runtime_x] = parsed_local.dt.floor('D')
        elif time_grain == 'week':
            work[runtime_x] = parsed_local.dt.to_period('W').dt.start_time
        elif time_grain == 'quarter':
            work[runtime_x] = parsed_local.dt.to_period('Q').dt.to_timestamp()
        elif time_grain == 'year':
            work[runtime_x] = parsed_local.dt.to_period('Y').dt.to_timestamp()
        else:
            work[runtime_x] = parsed_local.dt.to_period('M').dt.to_timestamp()
    else:
        work[runtime_x] = work[runtime_x].astype(str)

drop_subset = [runtime_x, metric_col] + ([series_dim] if series_dim else [])
work = work.dropna(subset=drop_subset)

if series_dim:
    top_series = work[series_dim].value_counts(dropna=False).nlargest(«top_n»).index.tolist()
    agg = (
        work[work[series_dim].isin(top_series)]
        .groupby([series_dim, runtime_x], as_index=False)[metric_col]
        «agg_call»
    )

    for s in top_series:
        d = agg[agg[series_dim] == s].sort_values(runtime_x)
        color_idx = top_series.index(s) if s in top_series else 0
        fig.add_trace(go.Scatter(
            x=d[runtime_x],
            y=d[metric_col],
            mode='lines+markers',
            name=str(s)[:28],
            line=dict(color=palette[color_idx % len(palette)], width=«line_width_expr»),
            marker=dict(size=«marker_size_expr»),
            opacity=«opacity_expr»,
            customdata=d[runtime_x].astype(str),
            hovertemplate=series_dim + ": " + str(s) + "<br>Dönem: %{x}<br>Değer: %{y:,.2f}<extra></extra>"
        ))
else:
    agg = (
        work.groupby(runtime_x, as_index=False)[metric_col]
        «agg_call»
        .sort_values(runtime_x)
    )
    fig.add_trace(go.Scatter(
        x=agg[runtime_x],
        y=agg[metric_col],
        mode='lines+markers',
        name=str(metric_col)[:28],
        line=dict(color=palette[0 % len(palette)], width=«line_width_expr»),
        marker=dict(size=«marker_size_expr»),
        opacity=«opacity_expr»,
        customdata=agg[runtime_x].astype(str),
        hovertemplate="Dönem: %{x}<br>Değer: %{y:,.2f}<extra></extra>"
    ))

fig.update_layout(hovermode='x unified', template=«style_template»)
«presentation»
)TPL";

// Bar chart code: aggregate per x value, sort by the metric, keep the top_n largest. The sort has
// to come before head, and the colors after it, because there is one color per remaining bar. They
// cycle through the palette: with ten colors, the eleventh bar gets the first one again.
constexpr std::string_view kBarTemplate = R"TPL(«filters_code»

runtime_x = x_column if (x_column and x_column in data.columns) else «bar_x»
metric_col = «metric_col»
palette = «palette_expr»

agg = (
    data.groupby(runtime_x, as_index=False)[metric_col]
    «agg_call»
    .sort_values(metric_col, ascending=False)
    .head(«top_n»)
)
bar_colors = [palette[i % len(palette)] for i in range(len(agg))]

fig.add_trace(go.Bar(
    x=agg[runtime_x].astype(str),
    y=agg[metric_col],
    marker=dict(color=bar_colors, opacity=«opacity_expr»),
    customdata=agg[runtime_x].astype(str),
    hovertemplate="%{x}<br>%{y:,.2f}<extra></extra>"
))
fig.update_layout(template=«style_template»)
«presentation»
)TPL";

// Code for several measures over one x column. Base filters and date handling run once; each
// measure then filters its own copy, so its filters do not reach the next one. Results are renamed
// to metric_value, which lets the same drawing code serve each aggregation. A metric of '*' or one
// not in the frame counts rows, and an aggregation name without its own branch gives the mean. A
// measure's own color wins over the palette.
constexpr std::string_view kMultiTemplate = R"TPL(base_filters = «base_filters»
measures = «measures_payload»
palette = «palette_expr»
time_grain = «time_grain»
runtime_x = x_column if (x_column and x_column in data.columns) else «x_seed»
group_mode = «grouped_mode»

def _apply_runtime_filters(frame, filters_payload):
    if not isinstance(frame, pd.DataFrame) or frame.empty:
        return frame
    out = frame
    for _flt in filters_payload:
        _col = str(_flt.get('column') or '').strip()
        _op = str(_flt.get('operator') or '=').strip().lower()
        if not _col or _col not in out.columns:
            continue
        _series = out[_col].astype(str).str.strip()
        if _op == 'in':
            _vals = [str(v).strip() for v in (_flt.get('values') or []) if str(v).strip()]
            if _vals:
                out = out[_series.isin(_vals)]
        elif _op == 'not_in':
            _vals = [str(v).strip() for v in (_flt.get('values') or []) if str(v).strip()]
            if _vals:
                out = out[~_series.isin(_vals)]
        elif _op == '!=':
            _val = str(_flt.get('value') or '').strip()
            if _val:
                out = out[_series != _val]
        elif _op in ('>', '>=', '<', '<='):
            _vals = pd.to_numeric(out[_col], errors='coerce')
            try:
                _threshold = float(_flt.get('value'))
            except Exception:
                _threshold = None
            if _threshold is not None:
                if _op == '>':
                    out = out[_vals > _threshold]
                elif _op == '>=':
                    out = out[_vals >= _threshold]
                elif _op == '<':
                    out = out[_vals < _threshold]
                else:
                    out = out[_vals <= _threshold]
        else:
            _val = str(_flt.get('value') or '').strip()
            if _val:
                out = out[_series == _val]
    return out

def _prepare_x(frame):
    if runtime_x not in frame.columns:
        return frame
    work = frame.copy()
    is_managed_col = str(runtime_x).startswith('std_') or str(runtime_x).startswith('drill_')
    if is_managed_col:
        work[runtime_x] = work[runtime_x].astype(str)
        return work
    parsed_utc = pd.to_datetime(work[runtime_x], errors='coerce', utc=True)
    if parsed_utc.notna().sum() <= 0:
        work[runtime_x] = work[runtime_x].astype(str)
        return work
    parsed_local = parsed_utc.dt.tz_convert(None)
    if time_grain in ('raw', 'date', 'day'):
        work[runtime_x] = parsed_local.dt.floor('D')
    elif time_grain == 'week':
        work[runtime_x] = parsed_local.dt.to_period('W').dt.start_time
    elif time_grain == 'quarter':
        work[runtime_x] = parsed_local.dt.to_period('Q').dt.to_timestamp()
    elif time_grain == 'year':
        work[runtime_x] = parsed_local.dt.to_period('Y').dt.to_timestamp()
    else:
        work[runtime_x] = parsed_local.dt.to_period('M').dt.to_timestamp()
    return work

work = _prepare_x(_apply_runtime_filters(data.copy(), base_filters))

for idx, measure in enumerate(measures):
    local = _apply_runtime_filters(work.copy(), measure.get('filters') or [])
    metric_col = measure.get('metric_col') or '*'
    agg_name = str(measure.get('agg') or 'count').lower()
    label = str(measure.get('label') or metric_col)
    color = str(measure.get('color') or '').strip()
    if metric_col == '*' or metric_col not in local.columns:
        group = local.groupby(runtime_x, as_index=False).size().rename(columns={'size': 'metric_value'})
    else:
        subset = local.dropna(subset=[runtime_x, metric_col])
        if agg_name == 'sum':
            group = subset.groupby(runtime_x, as_index=False)[metric_col].sum().rename(columns={metric_col: 'metric_value'})
        elif agg_name == 'min':
            group = subset.groupby(runtime_x, as_index=False)[metric_col].min().rename(columns={metric_col: 'metric_value'})
        elif agg_name == 'max':
            group = subset.groupby(runtime_x, as_index=False)[metric_col].max().rename(columns={metric_col: 'metric_value'})
        elif agg_name == 'count_distinct':
            group = subset.groupby(runtime_x, as_index=False)[metric_col].nunique().rename(columns={metric_col: 'metric_value'})
        elif agg_name == 'count':
            group = subset.groupby(runtime_x, as_index=False)[metric_col].count().rename(columns={metric_col: 'metric_value'})
        else:
            group = subset.groupby(runtime_x, as_index=False)[metric_col].mean().rename(columns={metric_col: 'metric_value'})
    group = group.sort_values(runtime_x)
    trace_color = color or palette[idx % len(palette)]
    if «chart_family» == 'bar':
        fig.add_trace(go.Bar(
            x=group[runtime_x].astype(str),
            y=group['metric_value'],
            name=label,
            marker=dict(color=trace_color, opacity=«opacity_expr»),
            offsetgroup=str(idx) if group_mode == 'grouped' else None,
            customdata=group[runtime_x].astype(str),
            hovertemplate="%{x}<br>%{y:,.2f}<extra></extra>"
        ))
    else:
        fig.add_trace(go.Scatter(
            x=group[runtime_x],
            y=group['metric_value'],
            mode='lines+markers',
            name=label,
            «fill_expr»
            line=dict(color=trace_color, width=«line_width_expr»),
            marker=dict(size=«marker_size_expr»),
            opacity=«opacity_expr»,
            customdata=group[runtime_x].astype(str),
            hovertemplate="%{x}<br>%{y:,.2f}<extra></extra>"
        ))

fig.update_layout(template=«style_template», barmode='stack' if group_mode == 'stacked' else 'group')
«presentation»
)TPL";

// The frame's row labels are reset after the sampling, so that the label placement's row
// labels are the positions it indexes with.
constexpr std::string_view kScatterTemplate = R"TPL(«filters_code»

runtime_x = x_column if (x_column and x_column in data.columns) else «fallback_x»
x_num = «x_num»
y_num = «y_num»
label_dim = «label_dim»

plot_data = data
if len(plot_data) > 1500:
    plot_data = plot_data.sample(n=1500, random_state=42)
plot_data = plot_data.reset_index(drop=True)

hover_customdata = plot_data[label_dim].astype(str) if (label_dim and label_dim in plot_data.columns) else plot_data[runtime_x].astype(str)
hover_template = "%{customdata}<br>%{x}<br>%{y}<extra></extra>" if (label_dim and label_dim in plot_data.columns) else "«x_num_text»: %{x}<br>«y_num_text»: %{y}<extra></extra>"
show_labels = str(«show_labels»)
scatter_mode = 'markers'
scatter_text = None
scatter_textposition = None
if label_dim and label_dim in plot_data.columns and show_labels in ('end', 'all', 'inside'):
    if len(plot_data) <= 8:
        scatter_mode = 'markers+text'
        scatter_text = plot_data[label_dim].astype(str)
        scatter_textposition = 'top center' if show_labels in ('end', 'all') else 'middle center'
    else:
        _label_df = pd.DataFrame({
            '_x': pd.to_numeric(plot_data[x_num], errors='coerce'),
            '_y': pd.to_numeric(plot_data[y_num], errors='coerce'),
            '_label': plot_data[label_dim].astype(str),
        })
        _valid = _label_df.dropna(subset=['_x', '_y'])
        if _valid.empty:
            scatter_mode = 'markers+text'
            scatter_text = plot_data[label_dim].astype(str)
            scatter_textposition = 'top center' if show_labels in ('end', 'all') else 'middle center'
        else:
            _x_min, _x_max = float(_valid['_x'].min()), float(_valid['_x'].max())
            _y_min, _y_max = float(_valid['_y'].min()), float(_valid['_y'].max())
            _x_span = (_x_max - _x_min) or 1.0
            _y_span = (_y_max - _y_min) or 1.0
            _center_x = _x_min + (_x_span / 2.0)
            _center_y = _y_min + (_y_span / 2.0)
            _min_gap = 0.14 if len(_valid) > 30 else 0.12 if len(_valid) > 16 else 0.1
            _max_labels = 12 if len(_valid) > 25 else 10 if len(_valid) > 12 else len(_valid)
            _candidates = []
            for _idx, _row in _valid.iterrows():
                _nx = (float(_row['_x']) - _x_min) / _x_span
                _ny = (float(_row['_y']) - _y_min) / _y_span
                _priority = abs(float(_row['_x']) - _center_x) + abs(float(_row['_y']) - _center_y)
                _candidates.append((_idx, _nx, _ny, _priority))
            _selected = []
            for _idx, _nx, _ny, _priority in sorted(_candidates, key=lambda item: item[3], reverse=True):
                _overlap = any(abs(_nx - _sx) < _min_gap and abs(_ny - _sy) < _min_gap for _, _sx, _sy in _selected)
                if _overlap:
                    continue
                _selected.append((_idx, _nx, _ny))
                if len(_selected) >= _max_labels:
                    break
            if _selected:
                scatter_mode = 'markers+text'
                scatter_text = [''] * len(plot_data)
                _positions = ['top center', 'bottom center', 'middle left', 'middle right'] if show_labels in ('end', 'all') else ['middle center']
                scatter_textposition = ['top center'] * len(plot_data)
                for _order, (_idx, _nx, _ny) in enumerate(_selected):
                    scatter_text[_idx] = str(plot_data.iloc[_idx][label_dim])
                    scatter_textposition[_idx] = _positions[_order % len(_positions)]

fig.add_trace(go.Scatter(
    x=plot_data[x_num],
    y=plot_data[y_num],
    mode=scatter_mode,
    customdata=hover_customdata,
    marker=dict(size=«marker_size_expr», opacity=«opacity_expr»),
    hovertemplate=hover_template,
    text=scatter_text,
    textposition=scatter_textposition,
    textfont=dict(size=10, color='#334155') if scatter_text is not None else None
))
fig.update_layout(template=«style_template»)
)TPL";

// Both keys are set even when the code is empty, so a reader of the result finds the same shape in
// either case.
Json generated(std::string family, std::string code) {
  Json out = Json::object();
  out["family"] = std::move(family);
  out["code"] = std::move(code);
  return out;
}

// A style number as a float literal, or the kind's default as written.
std::string style_number(const Json& style, const char* key, const char* default_text) {
  // A line_width of 3 comes out as 3.0, while the default "2" stays 2. A number given as text,
  // such as "3", takes the default.
  const Json& v = member_or_null(style, key);
  if (v.is_number() && std::isfinite(v.get<double>())) return vx::py::repr(v.get<double>());
  return default_text;
}

std::string palette_expr(const Json& palette) {
  // Both forms evaluate to a Python list, so the templates can index either with palette[i %
  // len(palette)]. That modulo needs a non-empty list, which _resolve_palette guarantees for its
  // "list" kind.
  if (palette.at("kind") == "list") return python_literal(palette.at("value"));
  return "px.colors.qualitative." + palette.at("value").get<std::string>();
}

// The name counts as present only if safe_col hands back exactly this name; a different column or
// the "" default means it is absent.
bool is_column(const vx::frame::Frame& df, const std::string& name) {
  return !name.empty() && safe_col(df, name, "") == name;
}

// Every value the templates share.
struct Derived {
  std::string chart_family;
  Json style;
  Json presentation;
  // The first measure in the flat legacy form. The filters, the spec's column names, agg and top_n
  // are read from it.
  Json primary;
  std::string filters_code;
  std::string style_template;
  Json palette;
  // Columns picked from the profile, used when a name from the spec is not in the frame.
  std::string time_fallback, series_fallback, metric_fallback;
  // Names as the spec gives them, not yet checked against the frame.
  std::string spec_time, spec_series, spec_metric;
  std::string time_grain;
  bool split_expected = false;
  // The resolved columns. An empty series_dim is a valid state and makes the line code draw a
  // single trace.
  std::string time_dim, series_dim, metric_col;
  std::string agg;
  std::int64_t top_n = 15;
  std::vector<std::string> time_candidates;
  Json measures;
};

// The caller's own style or presentation record when the spec holds one: the guard's canonical
// form keeps only the keys the renderers read, and drops the style numbers, most palette names
// and the reference line's dash that chart code writes.
const Json& own_settings(const Json& spec, const Json& normalized, const char* key) {
  const Json& raw = member_or_null(spec, key);
  // Only an absent or null entry falls back; an empty object in the spec still wins. The reference
  // can point into spec or normalized, so both must outlive its use.
  return raw.is_null() ? member_or_null(normalized, key) : raw;
}

// Resolves once what the templates share. Later steps read earlier ones: the style comes before
// its template and palette, the projected measure before filters and columns, and the profile
// fallbacks before the columns that may need them.
Derived derive(const vx::frame::Frame& df, const Json& spec, const Json& normalized, const ColumnProfile& profile) {
  Derived d;
  std::string family_text = text_or_empty(member_or_null(normalized, "chart_family"));
  if (family_text.empty()) family_text = text_or_empty(member_or_null(normalized, "chart_type"));
  if (family_text.empty()) family_text = "line";
  // chart_family wins over chart_type, and "line" is the last resort. The dispatcher compares the
  // result of family(), not the text in the spec.
  d.chart_family = family(family_text);
  d.style = compiler::_normalize_style(own_settings(spec, normalized, "style"));
  d.presentation = compiler::_normalize_presentation(own_settings(spec, normalized, "presentation"));
  d.primary = project_measure_to_legacy(normalized, 0);
  d.filters_code = compiler::_filters_code(member_or_null(d.primary, "filters"), "data");
  d.style_template = text_or_empty(member_or_null(d.style, "template"));
  if (d.style_template.empty()) d.style_template = "plotly_white";
  d.palette = compiler::_resolve_palette(d.style);
  // Each list is an order of preference: for time, the preferred time columns come first, then
  // dates, then categories, then the full column list.
  d.time_fallback = pick_alt(profile, {"time_pref", "dt", "cat", "all"});
  d.series_fallback = pick_alt(profile, {"series_pref", "cat", "all"});
  d.metric_fallback = pick_alt(profile, {"metric_pref", "num", "all"});
  d.spec_time = text_or_empty(member_or_null(d.primary, "time_dim"));
  d.spec_series = text_or_empty(member_or_null(d.primary, "series_dim"));
  d.spec_metric = text_or_empty(member_or_null(d.primary, "metric_col"));
  const Json& hints_raw = member_or_null(d.primary, "_compiler_hints");
  // Hints are optional. Without an object here the lookups find nothing, which leaves the grain
  // empty and split_expected false.
  const Json hints = hints_raw.is_object() ? hints_raw : Json::object();
  d.time_grain = vx::py::lower(text_or_empty(member_or_null(hints, "time_grain")));
  d.split_expected = truthy(member_or_null(hints, "split_expected"));
  d.time_dim = is_column(df, d.spec_time) ? d.spec_time : d.time_fallback;
  // A series name that is not in the frame is no error: with split_expected the profile's choice
  // replaces it, otherwise the series stays empty and the lines are not split.
  d.series_dim = is_column(df, d.spec_series) ? d.spec_series : (d.split_expected ? d.series_fallback : std::string());
  d.metric_col = is_column(df, d.spec_metric) ? d.spec_metric : d.metric_fallback;
  const auto agg_it = d.primary.find("agg");
  // A missing agg means avg. One that is present but null or empty becomes "" and is left to
  // agg_expr.
  d.agg = agg_it == d.primary.end() ? std::string("avg") : vx::py::lower(text_or_empty(*agg_it));
  const auto top_it = d.primary.find("top_n");
  // Written unquoted into head() of the bar code and nlargest() of the line code, so it has to be
  // a plain integer by then.
  d.top_n = safe_int(top_it == d.primary.end() ? Json(15) : *top_it, 15, 1, 50);
  // The resolved column goes first because the line code takes the first candidate it finds in the
  // data. It may appear twice if the profile prefers it too, which does not change that choice.
  std::vector<std::string> candidates{d.time_dim};
  candidates.insert(candidates.end(), profile.time_pref.begin(), profile.time_pref.end());
  for (const std::string& c : candidates)
    if (is_column(df, c)) d.time_candidates.push_back(c);
  const Json& measures = member_or_null(normalized, "measures");
  // An array even when the spec has no measures, so size() and indexing need no type test later.
  d.measures = measures.is_array() ? measures : Json::array();
  return d;
}

// Produces the text that the line template splits at commas at run time. No names give "", which
// the template turns into an empty candidate list.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ',';
    out += names[i];
  }
  return out;
}

// Names and settings pass through q() and become Python strings. The filter block, palette,
// aggregation call, numbers and presentation go in as code. Quoting one of those, or leaving a
// name unquoted, would change what the generated lines mean.
std::string line_code(const Derived& d) {
  const std::string candidates = q(joined(d.time_candidates));
  // An empty grain becomes month. The x fallback is the time column, or the series column if there
  // is none.
  return trimmed(fill(kLineTemplate,
                      {{"filters_code", d.filters_code},
                       {"series_dim", q(d.series_dim)},
                       {"metric_col", q(d.metric_col)},
                       {"palette_expr", palette_expr(d.palette)},
                       {"time_grain", q(d.time_grain.empty() ? std::string("month") : d.time_grain)},
                       {"time_candidates", candidates},
                       {"fallback_x", q(!d.time_dim.empty() ? d.time_dim : d.series_dim)},
                       {"top_n", std::to_string(d.top_n)},
                       {"agg_call", agg_expr(d.agg)},
                       {"line_width_expr", style_number(d.style, "line_width", "2")},
                       {"marker_size_expr", style_number(d.style, "marker_size", "6")},
                       {"opacity_expr", style_number(d.style, "opacity", "1.0")},
                       {"style_template", q(d.style_template)},
                       {"presentation", compiler::_presentation_code("line", d.presentation, "metric_col",
                                                                     "runtime_x", "agg")}}));
}

// The x column prefers the series, then time, the reverse of the line chart. The top_n limit
// therefore cuts the categories on the axis here, where the line code cuts the series.
std::string bar_code(const Derived& d) {
  return trimmed(fill(kBarTemplate, {{"filters_code", d.filters_code},
                                     {"bar_x", q(!d.series_dim.empty() ? d.series_dim : d.time_dim)},
                                     {"metric_col", q(d.metric_col)},
                                     {"palette_expr", palette_expr(d.palette)},
                                     {"agg_call", agg_expr(d.agg)},
                                     {"top_n", std::to_string(d.top_n)},
                                     {"opacity_expr", style_number(d.style, "opacity", "0.95")},
                                     {"style_template", q(d.style_template)},
                                     {"presentation", compiler::_presentation_code("bar", d.presentation, "metric_col",
                                                                                   "runtime_x", "agg")}}));
}

// Builds one payload entry per measure, in spec order, and passes the list to the template as a
// Python literal. The aggregation itself happens in the generated loop when the code runs.
std::string multi_measure_code(const vx::frame::Frame& df, const Json& normalized, const Derived& d) {
  Json payload = Json::array();
  for (std::size_t idx = 0; idx < d.measures.size(); ++idx) {
    const Json& raw = d.measures[idx];
    // A measure that is not an object counts as an empty one. It still gets an entry, so payload
    // positions stay equal to the measure indexes used for the projection.
    const Json spec_measure = truthy(raw) && raw.is_object() ? raw : Json::object();
    const Json projected = project_measure_to_legacy(normalized, static_cast<std::int64_t>(idx));
    const std::string metric = text_or_empty(member_or_null(projected, "metric_col"));
    Json label = member_or_null(spec_measure, "label");
    // Without a label the metric column is used, and without that a number counted from 1: an
    // unnamed measure at index 1 becomes "Measure 2".
    if (!truthy(label)) label = !metric.empty() ? Json(metric) : Json("Measure " + std::to_string(idx + 1));
    const Json& agg = member_or_null(projected, "agg");
    const Json& filters = member_or_null(projected, "filters");
    const Json& color = member_or_null(spec_measure, "color");
    Json entry = Json::object();
    entry["label"] = label;
    entry["metric_col"] = metric.empty() ? Json("*") : member_or_null(projected, "metric_col");
    entry["agg"] = truthy(agg) ? agg : Json("count");
    entry["filters"] = truthy(filters) ? filters : Json::array();
    entry["color"] = truthy(color) ? color : Json("");
    payload.push_back(std::move(entry));
  }
  const std::string x_dimension = text_or_empty(member_or_null(normalized, "x_dimension"));
  // The measures share one x column, so the chart's x_dimension is tried here and not the time
  // column of the first measure.
  const std::string use_time_dim = is_column(df, x_dimension) ? x_dimension : d.time_fallback;
  const std::string use_role = vx::py::lower(text_or_empty(member_or_null(normalized, "x_role")));
  std::string x_seed;
  // With the role "time", an x_dimension that is not in the frame gives way to the profile's time
  // column. In other roles the order is x_dimension, then the first measure's series, then the
  // profile's series column.
  if (use_role == "time") x_seed = use_time_dim;
  else if (is_column(df, x_dimension)) x_seed = x_dimension;
  else x_seed = !d.spec_series.empty() ? d.spec_series : d.series_fallback;
  std::string grouped_mode = vx::py::lower(text_or_empty(member_or_null(normalized, "group_mode")));
  // The template compares two words: "stacked" sets barmode to stack, and "grouped" gives each
  // measure its own offset group. Another word gives barmode group without offset groups.
  if (grouped_mode.empty()) grouped_mode = "grouped";
  std::string time_grain = d.time_grain;
  // The hint from the first measure goes before the chart's own grain, and month is the last
  // resort.
  if (time_grain.empty()) time_grain = text_or_empty(member_or_null(normalized, "time_grain"));
  if (time_grain.empty()) time_grain = "month";
  // These filters do not pass through _normalize_filters. The generated filter function strips the
  // texts and skips unusable entries itself, and it also handles the ordering operators.
  const Json& base_raw = member_or_null(normalized, "base_filters");
  const Json base_filters = truthy(base_raw) ? base_raw : Json::array();
  // The metric is passed as 'metric_value' with its quotes, because here it is a fixed column name
  // and not a variable. fill_expr is a whole argument with its own comma, so families other than
  // area leave that line blank.
  return trimmed(fill(kMultiTemplate,
                      {{"base_filters", python_literal(base_filters)},
                       {"measures_payload", python_literal(payload)},
                       {"palette_expr", palette_expr(d.palette)},
                       {"time_grain", q(time_grain)},
                       {"x_seed", q(x_seed)},
                       {"grouped_mode", q(grouped_mode)},
                       {"chart_family", q(d.chart_family)},
                       {"opacity_expr", style_number(d.style, "opacity", "1.0")},
                       {"fill_expr", d.chart_family == "area" ? "fill='tozeroy'," : ""},
                       {"line_width_expr", style_number(d.style, "line_width", "2")},
                       {"marker_size_expr", style_number(d.style, "marker_size", "6")},
                       {"style_template", q(d.style_template)},
                       {"presentation", compiler::_presentation_code(d.chart_family, d.presentation, "'metric_value'",
                                                                     "runtime_x", "group")}}));
}

// Picks two numeric columns and tries to keep them different. The candidates from the spec are
// used only if the frame has them; otherwise x comes from the profile's numeric columns and y from
// the resolved metric.
std::string scatter_code(const vx::frame::Frame& df, const Json& normalized, const ColumnProfile& profile,
                         const Derived& d) {
  std::string x_metric_candidate = text_or_empty(member_or_null(normalized, "x_metric"));
  // x_dimension serves as the x metric only when its role is "numeric"; in another role it may
  // hold dates or categories.
  if (x_metric_candidate.empty() && vx::py::lower(text_or_empty(member_or_null(normalized, "x_role"))) == "numeric")
    x_metric_candidate = text_or_empty(member_or_null(normalized, "x_dimension"));
  const std::string x_num = is_column(df, x_metric_candidate) ? x_metric_candidate : pick(profile, "num", d.metric_col);
  const std::string y_metric = text_or_empty(member_or_null(normalized, "y_metric"));
  std::string y_num = is_column(df, y_metric) ? y_metric : d.metric_col;
  // Two attempts to separate the axes. Say the numeric columns are price and qty, and both axes,
  // as well as the preferred metric, are price: the first attempt changes nothing and the second
  // gives qty. With a single numeric column, y can stay equal to x.
  if (y_num == x_num) y_num = pick_alt(profile, {"metric_pref", "num"}, y_num);
  if (y_num == x_num && profile.num.size() >= 2) y_num = profile.num[1];
  const std::string label_dimension = text_or_empty(member_or_null(normalized, "label_dimension"));
  // An empty name switches off both the point labels and the label in the hover text of the
  // generated code.
  const std::string label_dim = is_column(df, label_dimension) ? label_dimension : std::string();
  // The two names go inside a longer hover literal, so they need the escapes of q() without its
  // outer quotes.
  auto body = [](const std::string& name) {
    const std::string quoted = q(name);
    return quoted.substr(1, quoted.size() - 2);
  };
  // Labels appear only with a label column and a show_labels of "end", "all" or "inside". Up to 8
  // points are all labeled. Above that, the points farthest from the center go first, and one too
  // near a chosen point is skipped: among 10 valid points the gap is 0.1 of each axis span, so of
  // two points at 0.50 and 0.55 on both axes only one is labeled.
  return trimmed(fill(kScatterTemplate,
                      {{"filters_code", d.filters_code},
                       {"fallback_x", q(!d.series_dim.empty() ? d.series_dim : d.time_dim)},
                       {"x_num", q(x_num)},
                       {"y_num", q(y_num)},
                       {"label_dim", q(label_dim)},
                       {"x_num_text", body(x_num)},
                       {"y_num_text", body(y_num)},
                       {"show_labels", q(compiler::lower_text(member_or_null(d.presentation, "show_labels")))},
                       {"marker_size_expr", style_number(d.style, "marker_size", "7")},
                       {"opacity_expr", style_number(d.style, "opacity", "0.7")},
                       {"style_template", q(d.style_template)}}));
}

}  // namespace

// Entry point. The spec is normalized, the frame profiled and the shared values derived before a
// family is chosen, because the writers read all three. The result is a record of family and code,
// or whatever non_xy_builder returns.
Json generate_code_from_metric_spec(const vx::frame::Frame& df, const Json& spec, std::string_view lang,
                                    const NonXyBuilder& non_xy_builder) {
  const Json normalized = normalize_metric_spec(spec);
  // A spec that does not normalize to an object gives the family "line" with empty code, not an
  // exception.
  if (!normalized.is_object()) return generated("line", "");
  const ColumnProfile profile = infer_profile(df);
  const Derived d = derive(df, spec, normalized, profile);
  const std::string& fam = d.chart_family;
  // This test has to come before the single-measure branches, since line_code and bar_code draw
  // only the first measure.
  if ((fam == "line" || fam == "area" || fam == "bar") && d.measures.size() > 1)
    return generated(fam, multi_measure_code(df, normalized, d));
  if (fam == "line") return generated("line", line_code(d));
  if (fam == "bar") return generated("bar", bar_code(d));
  if (fam == "scatter") return generated("scatter", scatter_code(df, normalized, profile, d));
  // What the writers above did not take goes to the caller's builder, with the normalized spec and
  // the resolved style. If none was given, the family comes back with empty code.
  if (non_xy_builder) return non_xy_builder(df, fam, lang, normalized, d.style);
  return generated(fam, "");
}

}  // namespace vx::charts::code
