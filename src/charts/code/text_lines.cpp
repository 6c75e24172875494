// Template choice, the x-column line and line joining of chart code text.
#include "charts/code/text_lines.h"

#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::charts::code {

// Produces pieces of Python chart code as text and reads the style and spec settings that shape
// them. No function changes shared state. The block from top_sums_block reads runtime_x, so an
// assignment such as the line from runtime_x_line must stand earlier in the generated code.
// after_block and join_trimmed then put the pieces together.
Json template_of(const Json& style) {
  if (!vx::py::truthy(style)) return "plotly_white";
  if (!style.is_object()) throw vx::py::TypeError("style must be a mapping");
  auto it = style.find("template");
  return it != style.end() ? *it : Json("plotly_white");
}

std::string runtime_x_line(std::string_view fallback) {
  return "runtime_x = x_column if (x_column and x_column in data.columns) else " + q(std::string(fallback));
}

// Returns a reference, so the argument must outlive the result. The static empty object gives the
// other branch something that stays valid after the return.
const Json& spec_object(const Json& spec) {
  static const Json empty = Json::object();
  return spec.is_object() ? spec : empty;
}

std::string kind_text(const Json& spec) {
  Json chosen = "";
  if (spec.is_object()) {
    auto ct = spec.find("chart_type");
    auto ty = spec.find("type");
    // An empty chart_type does not block type: {"chart_type": "", "type": "Bar"} gives "bar".
    if (ct != spec.end() && vx::py::truthy(*ct)) {
      chosen = *ct;
    } else if (ty != spec.end() && vx::py::truthy(*ty)) {
      chosen = *ty;
    }
  } else if (vx::py::truthy(spec)) {
    chosen = spec;
  }
  return vx::py::lower(vx::py::str(chosen));
}

// A null list is allowed and reads like one that is too short.
std::string nth_or(const std::vector<std::string>* list, std::size_t i, const std::string& fallback) {
  return list && list->size() > i ? (*list)[i] : fallback;
}

std::string top_sums_block(int n) {
  return "agg = (\n"
         "    data.groupby(runtime_x, as_index=False)[metric_col]\n"
         "    .sum()\n"
         "    .sort_values(metric_col, ascending=False)\n"
         "    .head(" + std::to_string(n) + ")\n"
         ")";
}

std::string join_trimmed(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  // Only the ends of the joined text are trimmed, so {"", "  a", "  b", ""} becomes "a", a line
  // feed and "  b": later lines keep their indentation.
  return vx::py::strip(out);
}

std::vector<std::string> after_block(const std::string& block, std::vector<std::string> lines) {
  if (block.empty()) return lines;
  std::vector<std::string> out{block, ""};
  out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  return out;
}

}  // namespace vx::charts::code
