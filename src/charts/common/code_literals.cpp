// Quoting of names for chart code text, and the aggregation call of a measure.
#include "charts/common/code_literals.h"

#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

namespace vx::charts {

// Turns JSON values into fragments of chart code: q writes any value as a quoted literal, and
// agg_expr maps an aggregation name to a method call.
std::string q(const Json& value) {
  std::string text;
  try {
    text = vx::py::str(value);
  } catch (const std::exception&) {
    // A value whose text form throws is quoted as its JSON dump instead, so the caller still gets
    // a literal.
    text = value.dump();
  }
  vx::json::DumpOptions options;
  options.ensure_ascii = false;
  return vx::json::dumps(Json(vx::py::to_valid_utf8(text)), options);
}

std::string agg_expr(const Json& agg) {
  // An unset aggregation becomes "", matches no name below and ends as the mean.
  const std::string a = vx::py::truthy(agg) ? vx::py::lower(vx::py::strip(vx::py::str(agg))) : std::string();
  if (a == "sum" || a == "total") return ".sum()";
  if (a == "min") return ".min()";
  if (a == "max") return ".max()";
  if (a == "count") return ".count()";
  if (a == "nunique" || a == "distinct_count" || a == "distinct") return ".nunique()";
  return ".mean()";
}

}  // namespace vx::charts
