// What the chart code writers share: the template of a style, the x-column line, and the
// joining of lines into one trimmed text.
#pragma once

#include "charts/common/code_literals.h"
#include "platform/json/json.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vx::charts::code {

using Json = vx::json::Json;

// style["template"] whenever the key is there (whatever it holds), else "plotly_white"; an
// absent or empty style counts as an empty object, another non-object style is TypeError.
Json template_of(const Json& style);

// The run-time x column line that chart management reads back, with `fallback` quoted.
std::string runtime_x_line(std::string_view fallback);

// The chosen spec: itself when it is an object, else an empty object.
const Json& spec_object(const Json& spec);

// The chart type that chooses a variant: spec["chart_type"], else spec["type"] (each only
// when present and not empty), else ""; a spec that is no object is itself the type. Lower-cased.
std::string kind_text(const Json& spec);

// The name at position `i` of the list, else `fallback`.
std::string nth_or(const std::vector<std::string>* list, std::size_t i, const std::string& fallback);

// The lines that sum `metric_col` per `runtime_x` and keep the `n` largest sums into `agg`.
std::string top_sums_block(int n);

// Lines joined by line feeds, the whole trimmed of white space at both ends.
std::string join_trimmed(const std::vector<std::string>& lines);

// `lines` after `block` and an empty line when the block is not empty.
std::vector<std::string> after_block(const std::string& block, std::vector<std::string> lines);

}  // namespace vx::charts::code
