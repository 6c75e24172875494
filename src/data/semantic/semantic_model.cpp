// Normalisation of semantic models.
#include "data/semantic/semantic_model.h"

#include "platform/json/members.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

#include <vector>

namespace vx::charts {

namespace {

// Brings loosely shaped JSON into the fixed form of a semantic model: known keys, trimmed text,
// identifiers in one spelling and lists without unusable items. The model function builds a
// lower-cased set of available columns, then runs the dimensions and measures through one shared
// loop that drops rejected items and makes ids unique. The item normalisers return nothing to
// reject an item and fill gaps from its other fields. Text, list and identifier helpers underneath
// treat blank input as absent. No input is modified and no state is kept.
const Json kNull = nullptr;

// Follows Python's truth test, so null, false, 0, "" and empty lists or records count as empty.
// Text of blanks alone does not; _safe_text turns that into "" later by trimming.
bool empty_value(const Json& v) noexcept {
  if (v.is_binary() || v.is_discarded()) return false;
  return !py::truthy(v);
}

using json::member_or_null;

// Reached only after lists, records, texts and empty values are ruled out, to name the type in the
// error.
const char* kind_name(const Json& v) noexcept {
  if (v.is_boolean()) return "bool";
  if (v.is_number_float()) return "float";
  return "int";
}

// The items `for item in value` walks: a list's members, a record's keys, a text's characters.
// A number or true cannot be walked.
std::vector<Json> walk(const Json& value) {
  std::vector<Json> items;
  if (value.is_array()) {
    items.assign(value.begin(), value.end());
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) items.emplace_back(it.key());
  } else if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    std::size_t pos = 0;
    while (pos < s.size()) {
      std::size_t start = pos;
      // The decoder moves pos past one character, so a multi-byte character is cut out whole.
      py::decode_utf8(s, pos);
      items.emplace_back(s.substr(start, pos - start));
    }
  } else if (!empty_value(value)) {
    throw py::TypeError(std::string("'") + kind_name(value) + "' object is not iterable");
  }
  return items;
}

// An empty set means no restriction, so a column list that yields no names switches the filter off
// instead of rejecting everything.
bool passes(const std::string& column, const ColumnSet& cols) {
  return cols.empty() || cols.count(py::lower(column)) != 0;
}

bool is_valid_aggregation(const std::string& a) {
  return a == "min" || a == "count" || a == "sum" || a == "avg" || a == "max" || a == "count_distinct";
}

// The id itself when no earlier item took it, else the first free "<id>_2", "<id>_3", ...
std::string free_id(const std::string& id, std::unordered_set<std::string>& taken) {
  std::string candidate = id;
  // The ids "a", "a", "a_2" become "a", "a_2", "a_2_2": the third finds its own id taken by the
  // second and is numbered in turn.
  for (std::size_t n = 2; taken.count(candidate); ++n) candidate = id + "_" + std::to_string(n);
  taken.insert(candidate);
  return candidate;
}

// Keeps the input order and drops items for which the normaliser returns nullopt. Ids are made
// unique only after that, so a rejected item uses up no id.
template <typename Normalizer>
Json normalize_items(const Json& items, const ColumnSet& cols, Normalizer normalize) {
  Json out = Json::array();
  if (empty_value(items)) return out;
  std::unordered_set<std::string> taken;
  for (const auto& item : walk(items)) {
    auto normalized = normalize(item, cols);
    if (!normalized) continue;
    Json& id = (*normalized)["id"];
    // Writes through a reference into the item, so this must come before the item is moved into
    // the list.
    id = free_id(id.get<std::string>(), taken);
    out.push_back(std::move(*normalized));
  }
  return out;
}

}  // namespace

std::string _safe_text(const Json& value) {
  // The number 0 and false also end as "", while 42 becomes "42".
  if (empty_value(value)) return {};
  if (value.is_string()) return py::strip(value.get_ref<const std::string&>());
  return py::strip(py::str(value));
}

Json _safe_list(const Json& values) {
  Json out = Json::array();
  // Unlike walk, a plain text is not split into characters here; it gives an empty list.
  if (!values.is_array()) return out;
  std::unordered_set<std::string> seen;
  for (const auto& v : values) {
    std::string t = _safe_text(v);
    if (t.empty()) continue;
    // Compared without letter case, and the first spelling stays: ["Area", " area ", ""] gives
    // ["Area"].
    if (!seen.insert(py::lower(t)).second) continue;
    out.push_back(std::move(t));
  }
  return out;
}

std::string _normalize_identifier(const Json& text, std::string_view fallback) {
  const std::string t = _safe_text(text);
  std::string out;
  out.reserve(t.size());
  bool in_run = false;
  for (char c : t) {
    // Only ASCII letters, digits and "_" survive; the bytes of other characters join the run that
    // becomes one "_". "Net Revenue (TL)" turns into "net_revenue_tl_" here and loses the last "_"
    // below.
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (kept) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      in_run = false;
    } else if (!in_run) {
      out.push_back('_');
      in_run = true;
    }
  }
  const std::size_t first = out.find_first_not_of('_');
  // Nothing but underscores is left, or nothing at all. The fallback is returned as given, so
  // callers pass one that is already in identifier form. A finished identifier passes through this
  // function unchanged, which lets ids be compared after normalising.
  if (first == std::string::npos) return std::string(fallback);
  const std::size_t last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

SemanticModel _default_model(const Json& etl_id, const Json& profile_id) {
  SemanticModel m = Json::object();
  m["etl_id"] = _safe_text(etl_id);
  m["profile_id"] = _normalize_identifier(profile_id, "default_profile");
  m["label"] = "";
  m["description"] = "";
  m["default_time_dimension"] = "";
  m["dimensions"] = Json::array();
  m["measures"] = Json::array();
  m["updated_at"] = "";
  return m;
}

std::optional<Json> _normalize_dimension(const Json& item, const ColumnSet& cols) {
  if (!item.is_object()) return std::nullopt;
  std::string column = _safe_text(member_or_null(item, "column"));
  if (column.empty() || !passes(column, cols)) return std::nullopt;

  // The id comes from "id", else from "label", else from the column name.
  const Json& id_raw = !empty_value(member_or_null(item, "id")) ? member_or_null(item, "id") : member_or_null(item, "label");
  const std::string column_id = _normalize_identifier(column, "item");
  // A given id made of symbols alone, such as "%", also falls back to the column's identifier.
  std::string id = empty_value(id_raw) ? column_id : _normalize_identifier(id_raw, column_id);

  std::string label = _safe_text(member_or_null(item, "label"));
  if (label.empty()) label = column;
  std::string semantic_type = _safe_text(member_or_null(item, "semantic_type"));
  if (semantic_type.empty()) semantic_type = "attribute";

  Json out = Json::object();
  out["id"] = std::move(id);
  out["column"] = std::move(column);
  out["label"] = std::move(label);
  out["semantic_type"] = std::move(semantic_type);
  out["description"] = _safe_text(member_or_null(item, "description"));
  out["synonyms"] = _safe_list(member_or_null(item, "synonyms"));
  return out;
}

std::optional<Json> _normalize_measure(const Json& item, const ColumnSet& cols) {
  if (!item.is_object()) return std::nullopt;
  std::string column = _safe_text(member_or_null(item, "column"));
  if (column.empty()) return std::nullopt;
  // "*" stands for no single column, so the column filter does not apply to it.
  if (column != "*" && !passes(column, cols)) return std::nullopt;

  // Aggregation words are matched lower-cased: "SUM" is a sum, not a count.
  const Json& agg_raw = member_or_null(item, "aggregation");
  std::string aggregation = empty_value(agg_raw) ? std::string("count") : py::lower(_safe_text(agg_raw));
  // An unknown word such as "median" is counted instead of rejecting the measure.
  if (!is_valid_aggregation(aggregation)) aggregation = "count";

  Json filters = Json::array();
  const Json& filters_raw = member_or_null(item, "filters");
  if (filters_raw.is_array()) {
    for (const auto& entry : filters_raw) {
      if (!entry.is_object()) continue;
      std::string col = _safe_text(member_or_null(entry, "column"));
      if (col.empty() || !passes(col, cols)) continue;
      const Json& op_raw = member_or_null(entry, "operator");
      Json f = Json::object();
      f["column"] = std::move(col);
      f["operator"] = empty_value(op_raw) ? std::string("=") : _safe_text(op_raw);
      // The value keeps its JSON type. A missing value becomes "", but an explicit null stays
      // null.
      f["value"] = entry.contains("value") ? entry["value"] : Json("");
      filters.push_back(std::move(f));
    }
  }

  std::string label = _safe_text(member_or_null(item, "label"));
  // Built from the normalised aggregation, so it has to follow that step. A count on "*" gets the
  // label "count *" and from it the id "count"; a second one is renamed "count_2" by the shared
  // loop.
  if (label.empty()) label = aggregation + " " + column;
  const Json& id_raw = member_or_null(item, "id");
  std::string id = _normalize_identifier(empty_value(id_raw) ? Json(label) : id_raw, "measure");

  Json out = Json::object();
  out["id"] = std::move(id);
  out["label"] = std::move(label);
  out["column"] = std::move(column);
  out["aggregation"] = std::move(aggregation);
  out["description"] = _safe_text(member_or_null(item, "description"));
  out["filters"] = std::move(filters);
  return out;
}

ColumnSet column_set_of(const Json& available_columns) {
  ColumnSet cols;
  if (empty_value(available_columns)) return cols;
  for (const auto& entry : walk(available_columns)) {
    std::string name = _safe_text(entry);
    // Lower-cased here because passes looks names up lower-cased; the two must stay alike.
    if (!name.empty()) cols.insert(py::lower(name));
  }
  return cols;
}

SemanticModel normalize_semantic_model(const Json& model, const Json& etl_id, const Json& available_columns) {
  if (!model.is_object()) return _default_model(etl_id, "");
  const ColumnSet cols = column_set_of(available_columns);

  const Json* profile_raw = &kNull;
  // The first non-empty key names the profile, so a model with only the label "Sales Team" gets
  // the id "sales_team". The pointer starts at kNull, which marks that none was found.
  for (const char* key : {"profile_id", "id", "label"}) {
    if (!empty_value(member_or_null(model, key))) {
      profile_raw = &member_or_null(model, key);
      break;
    }
  }
  std::string etl = _safe_text(member_or_null(model, "etl_id"));
  if (etl.empty()) etl = _safe_text(etl_id);

  SemanticModel out = Json::object();
  out["etl_id"] = std::move(etl);
  out["profile_id"] = _normalize_identifier(profile_raw->is_null() ? Json("default_profile") : *profile_raw,
                                            "default_profile");
  out["label"] = _safe_text(member_or_null(model, "label"));
  out["description"] = _safe_text(member_or_null(model, "description"));
  std::string time_dim = _safe_text(member_or_null(model, "default_time_dimension"));
  // With a column filter in force, a time dimension on an unlisted column is cleared, while the
  // rest of the model stays.
  if (!cols.empty() && !cols.count(py::lower(time_dim))) time_dim.clear();
  out["default_time_dimension"] = std::move(time_dim);
  // Dimensions and measures are numbered separately, so a dimension and a measure may share an id.
  out["dimensions"] = normalize_items(member_or_null(model, "dimensions"), cols, _normalize_dimension);
  out["measures"] = normalize_items(member_or_null(model, "measures"), cols, _normalize_measure);
  // Carried over as text; normalising does not set a new time.
  out["updated_at"] = _safe_text(member_or_null(model, "updated_at"));
  return out;
}

}  // namespace vx::charts
