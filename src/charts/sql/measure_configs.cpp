// Measure configurations of combination and multi-measure charts.
#include "charts/sql/measure_configs.h"

#include "charts/spec/vocabulary.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/whole_number.h"

#include <algorithm>
#include <set>

namespace vx::charts {

namespace {

// The fallback is chosen before trimming, so a value that is_empty lets through but that trims to
// nothing yields an empty string, not the fallback.
std::string text_or(const Json& v, std::string_view fallback) {
  return vx::py::strip(is_empty(v) ? std::string(fallback) : vx::py::str(v));
}

// Null means no limit was asked for. A number is clamped instead of refused, so 0 becomes 1 and
// 200 becomes 50, while text that int_of cannot read counts as unset.
Json top_n_of(const Json& v) {
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return nullptr;
  try {
    return std::clamp<std::int64_t>(vx::py::int_of(v), 1, 50);
  } catch (const vx::py::Error&) {
    return nullptr;
  }
}

bool lowered_is(const Json& v, std::string_view word) {
  return !v.is_null() && vx::py::lower(vx::py::str(v)) == word;
}

}  // namespace

Json build_measure_configs(const Json& measures, bool drawing) {
  Json out = Json::array();
  if (!measures.is_array()) return out;
  for (std::size_t i = 0; i < measures.size(); ++i) {
    const Json& m = measures[i];
    if (!m.is_object()) continue;
    Json c = Json::object();
    c["column"] = text_or(field(m, "column"), "*");
    c["agg"] = vx::py::lower(text_or(field(m, "aggregation"), "sum"));
    const Json& label = field(m, "label");
    // An unset column has already become "*" above and so gives the label "*". The "Measure" form
    // is reached only when the column trims to nothing, and its number counts skipped items: the
    // second item is "Measure2" even if the first was no object.
    c["label"] = !is_empty(label) ? vx::py::strip(vx::py::str(label))
                 : !c["column"].get_ref<const std::string&>().empty()
                     ? c["column"].get<std::string>()
                     : "Measure" + std::to_string(i + 1);
    if (drawing) {
      c["type"] = vx::py::lower(text_or(field(m, "chart_type"), "bar"));
      c["axis"] = lowered_is(field(m, "axis"), "secondary") ? "secondary" : "primary";
    }
    c["top_n"] = top_n_of(field(m, "top_n"));
    c["sort_direction"] = lowered_is(field(m, "sort_direction"), "asc") ? "asc" : "desc";
    const Json& filters = field(m, "filters");
    c["filters"] = filters.is_array() ? filters : Json::array();
    out.push_back(std::move(c));
  }
  return out;
}

void make_labels_distinct(Json& measure_configs, const std::string& category_alias) {
  std::set<std::string> taken;
  // Seeding the set with the category keeps the numbering off it too: with category "A (2)", two
  // labels "A" become "A" and "A (3)".
  if (!category_alias.empty()) taken.insert(category_alias);
  for (Json& c : measure_configs) {
    std::string label = c["label"].get<std::string>();
    if (!category_alias.empty() && label == category_alias) label += "_value";
    const std::string base = label;
    // Each candidate is built from base, so suffixes do not pile up, and numbers already taken are
    // passed over: "A", "A (2)", "A" ends as "A", "A (2)", "A (3)".
    for (int k = 2; taken.contains(label); ++k) label = base + " (" + std::to_string(k) + ")";
    taken.insert(label);
    c["label"] = label;
  }
}

}  // namespace vx::charts
