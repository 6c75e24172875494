// A metric spec's own filters laid over a request's filters.
#include "charts/sql/runtime_filters.h"

#include "charts/spec/vocabulary.h"
#include "charts/sql/legacy_form.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <array>
#include <string>
#include <string_view>

namespace vx::charts {

namespace {

// Turns the filter items of a metric spec into store filters and lays them over the filters of a
// request. _metric_spec_runtime_filters picks one source list and hands its items in order to
// translate, which drops an item or adds it to the RuntimeFilters being built. The two merge
// functions then combine that result with copies of the request's own filters, so the caller's
// values stay unchanged.
constexpr std::array<std::string_view, 6> kSingleValueOps = {"=", "!=", "<", "<=", ">", ">="};

bool is_single_value_op(std::string_view op) {
  for (std::string_view o : kSingleValueOps)
    if (o == op) return true;
  return false;
}

// Only null and "" count as absent, so 0 and false remain usable filter values. Text made of
// spaces passes here and falls out later, once value_text has trimmed it.
bool absent_or_blank(const Json& v) { return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()); }

// The value as trimmed text, printed the way the rest of the system prints it (0 -> "0").
std::string value_text(const Json& v) { return py::strip(py::str(v)); }

// The pointer leads into the record, which must outlive it. An empty array still gives a non-null
// pointer, so callers can tell an empty list from no list.
const Json* list_at(const Json& record, std::string_view key) {
  const Json& v = field(record, key);
  return v.is_array() ? &v : nullptr;
}

// For example, column "city", operator " IN " and values ["a", " ", 0] become eq_filters["city"] =
// ["a", "0"].
void translate(const Json& item, RuntimeFilters& out) {
  if (!item.is_object()) return;
  const std::string column = _norm_text(field(item, "column"));
  const Json& raw_op = field(item, "operator");
  const std::string op = is_empty(raw_op) ? "=" : py::lower(py::strip(py::str(raw_op)));
  if (column.empty()) return;

  if (op == "in" || op == "not_in") {
    Json candidates = Json::array();
    // A "values" array takes precedence over "value" even when it is empty; the item is then
    // dropped below for want of texts.
    if (const Json* values = list_at(item, "values")) {
      candidates = *values;
    } else if (const Json& value = field(item, "value"); !absent_or_blank(value)) {
      candidates.push_back(value);
    }
    Json texts = Json::array();
    for (const Json& v : candidates) {
      std::string t = value_text(v);
      if (!t.empty()) texts.push_back(std::move(t));
    }
    if (texts.empty()) return;
    if (op == "in") {
      // Assignment replaces an earlier filter on the column, whereas "not_in" records pile up
      // beside each other.
      out.eq_filters[column] = std::move(texts);
    } else {
      out.extra_drill_filters.push_back(
          Json::object({{"col", column}, {"op", "not_in"}, {"values", std::move(texts)}, {"val", ""}}));
    }
    return;
  }
  if (!is_single_value_op(op)) return;

  Json value = field(item, "value");
  if (absent_or_blank(value)) {
    // A comparison takes a single value, so only the front of the list is used: ">" with values
    // [5, 7] compares with "5".
    if (const Json* values = list_at(item, "values"); values && !values->empty()) value = values->front();
  }
  const std::string text = absent_or_blank(value) ? std::string() : value_text(value);
  if (text.empty()) return;
  if (op == "=") {
    out.eq_filters[column] = text;
  } else {
    out.extra_drill_filters.push_back(Json::object({{"col", column}, {"op", op}, {"val", text}}));
  }
}

}  // namespace

RuntimeFilters _metric_spec_runtime_filters(const Json& metric_spec) {
  static const Json kEmpty = Json::object();
  const Json& spec = metric_spec.is_object() ? metric_spec : kEmpty;
  const LegacySpecView view = _coerce_metric_spec_legacy(spec);

  // The first key that holds an array ends the search, even if that array is empty. The view is
  // kept as a local because items may point into it during the loop below.
  const Json* items = list_at(*view, "filters");
  if (!items) items = list_at(spec, "filters");
  if (!items) items = list_at(spec, "base_filters");

  RuntimeFilters out;
  if (!items) return out;
  for (const Json& item : *items) translate(item, out);
  return out;
}

Json merge_runtime_filters(const Json& filters, const RuntimeFilters& extra) {
  Json merged = Json::object();
  if (!is_empty(filters)) {
    if (!filters.is_object()) throw py::TypeError("filters must be a mapping of column names to values");
    merged = filters;
  }
  // On a shared column the spec wins: a request's {"city": "A", "year": "2024"} with an extra
  // {"city": "B"} gives {"city": "B", "year": "2024"}.
  for (const auto& [column, value] : extra.eq_filters.items()) merged[column] = value;
  return merged;
}

Json merge_runtime_drill_filters(const Json& drill_filters, const RuntimeFilters& extra) {
  Json merged = Json::array();
  if (!is_empty(drill_filters)) {
    if (!drill_filters.is_array()) throw py::TypeError("drill_filters must be a list of drill-down filters");
    merged = drill_filters;
  }
  // Records are appended without comparing columns, so a condition from the spec stands next to
  // the request's condition on the same column.
  for (const Json& record : extra.extra_drill_filters) merged.push_back(record);
  return merged;
}

}  // namespace vx::charts
