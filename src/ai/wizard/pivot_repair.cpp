// A model-written Pivot widget brought to the one form the pivot data endpoint answers.
#include "ai/wizard/layout_repair.h"
#include "ai/wizard/values.h"

#include "platform/py/str.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <initializer_list>

namespace vx::ai::wizard {
namespace {

// The first attribute of the chain whose value is not empty; null when none is.
Json first_set(const Json& widget, std::initializer_list<const char*> keys) {
  // Key order is priority: the standard attribute name is listed first and the alternative
  // spellings count only when it is missing or empty.
  for (const char* key : keys) {
    auto it = widget.find(key);
    if (it != widget.end() && py::truthy(*it)) return *it;
  }
  return Json();
}

bool has(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// Names are first read leniently, then checked against the dataset, then gaps are filled in the
// order rows, columns, value. Each step avoids what the earlier ones took, so changing the order
// changes which columns are chosen.
void _normalize_pivot_widget(Json& widget, const Json& etl_metadata) {
  auto given = widget.find("data-etl-id");
  std::string etl_id = given != widget.end() && py::truthy(*given) ? py::str(*given) : std::string();
  // Only a widget without a dataset id is assigned the first dataset. An id that matches no
  // dataset is kept, and the widget is then handled with no known columns.
  if (etl_id.empty() && etl_metadata.is_array() && !etl_metadata.empty()) {
    const Json& first = etl_metadata.front();
    const Json id = first.is_object() ? first.value("id", Json()) : Json();
    etl_id = py::truthy(id) ? py::str(id) : std::string();
    if (!etl_id.empty()) widget["data-etl-id"] = etl_id;
  }
  const Json* entry = find_by_id_text(etl_metadata, etl_id);
  const std::vector<std::string> valid_cols = entry ? column_names_of(entry->value("columns", Json::array()))
                                                    : std::vector<std::string>{};
  const Json sample = entry && entry->contains("sample") && (*entry)["sample"].is_object() ? (*entry)["sample"]
                                                                                          : Json::object();

  const Json raw_rows = first_set(widget, {"data-pivot-rows", "data-pivot-row", "data-pivot-index", "pivot_rows"});
  const Json raw_cols = first_set(widget, {"data-pivot-cols", "data-pivot-columns", "pivot_cols"});
  const Json raw_value = first_set(widget, {"data-pivot-value", "data-pivot-values", "pivot_value"});
  Json raw_agg = first_set(widget, {"data-pivot-agg", "pivot_agg"});
  if (raw_agg.is_null()) raw_agg = "sum";

  std::vector<std::string> rows = _coerce_list(raw_rows);
  std::vector<std::string> cols = _coerce_list(raw_cols);
  const std::vector<std::string> values = _coerce_list(raw_value);
  // One value column is supported, so further entries of a list are ignored.
  std::string value = values.empty() ? std::string() : values.front();

  // With no known columns nothing can be checked, and the model's names pass through as they are.
  if (!valid_cols.empty()) {
    std::vector<std::string> kept_rows, kept_cols;
    for (const std::string& r : rows)
      if (has(valid_cols, r)) kept_rows.push_back(r);
    // Rows take precedence: if "region" is given on both axes, it stays in the rows and is dropped
    // from the columns.
    for (const std::string& c : cols)
      if (has(valid_cols, c) && !has(kept_rows, c)) kept_cols.push_back(c);
    rows = std::move(kept_rows);
    cols = std::move(kept_cols);
    if (!has(valid_cols, value)) value.clear();
  }

  // Whether a column is numeric is judged from the dataset's sample; a column absent from the
  // sample counts as non-numeric.
  std::vector<std::string> numeric_cols;
  for (const std::string& c : valid_cols) {
    auto it = sample.find(c);
    if (it != sample.end() && _is_numeric_sample(*it)) numeric_cols.push_back(c);
  }

  // The row dimension is chosen among the columns not already used as column dimensions, so a
  // pivot never shows one column on both axes.
  if (rows.empty()) {
    std::string pick = _pick_dimension(valid_cols, cols);
    if (!pick.empty()) rows = {pick};
  }
  // Runs after the row choice so that `rows` is final and can be passed as the columns to avoid.
  if (cols.empty()) {
    std::string pick = _pick_dimension(valid_cols, rows);
    if (!pick.empty()) cols = {pick};
  }
  // Prefers a numeric column not used on either axis. With region in the rows, year in the columns
  // and numeric year and sales, it picks sales. If none is left, the first dataset column is taken
  // even when it is already a dimension.
  if (value.empty()) {
    for (const std::string& c : numeric_cols)
      if (!has(rows, c) && !has(cols, c)) {
        value = c;
        break;
      }
    if (value.empty() && !valid_cols.empty()) value = valid_cols.front();
  }

  std::string agg = py::lower(py::str(raw_agg));
  if (agg != "sum" && agg != "avg" && agg != "min" && agg != "max" && agg != "count") agg = "sum";
  // A sum or average of a non-numeric column would be meaningless, so it is counted instead.
  // Without a known dataset numeric_cols is empty, so any given value is counted too; an empty
  // value leaves the aggregation alone.
  if (!value.empty() && !has(numeric_cols, value) && agg != "count") agg = "count";

  // Results go to the standard attribute names only. Alternative spellings stay in the widget, but
  // non-empty standard attributes win over them if the widget is normalised again.
  widget["data-pivot-rows"] = attribute_json(rows);
  widget["data-pivot-cols"] = attribute_json(cols);
  widget["data-pivot-value"] = value;
  widget["data-pivot-agg"] = agg;
}

}  // namespace vx::ai::wizard
