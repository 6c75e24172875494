// Filters of a metric spec.
#include "charts/spec/metric_filters.h"

#include "charts/spec/value_order.h"
#include "charts/spec/vocabulary.h"
#include "platform/py/str_methods.h"

#include <set>

namespace vx::charts {

namespace {

// Brings loose filter items into one canonical record shape and gives them comparable keys, so
// that filters shared by all measures can be found and moved to the base. Keys are taken from
// normalised filters, and filters rebuilt from keys pass through normalisation again. Items that
// cannot be used are dropped without an error.
bool is_null_or_empty_text(const Json& v) noexcept {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

// A text written as a list, "['a','b']": read as JSON once its single quotes are double ones.
bool read_list_text(const std::string& t, Json& flat) {
  // The length check comes first because front() and back() need a non-empty text, and a lone "["
  // is no list.
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  std::string s = t;
  for (char& c : s) {
    if (c == '\'') c = '"';
  }
  Json parsed;
  try {
    parsed = json::loads(s);
  } catch (const std::exception&) {
    // Nothing has been added to `flat` yet, so the caller can still try the comma split or keep
    // the text whole.
    return false;
  }
  if (!parsed.is_array()) return false;
  for (auto& m : parsed) flat.push_back(std::move(m));
  return true;
}

// "a, b" as its parts, when it has more than one.
bool split_list_text(const std::string& t, Json& flat) {
  // A text starting with '#' stays one value, commas included. front() is reached only after a
  // comma was found, so the text is not empty.
  if (t.find(',') == std::string::npos || t.front() == '#') return false;
  std::vector<std::string> parts;
  for (auto& p : py::split(t, ",")) {
    std::string s = py::strip(p);
    if (!s.empty()) parts.push_back(std::move(s));
  }
  // With a single part, as in "a,", nothing is added and the caller keeps the original text.
  if (parts.size() < 2) return false;
  for (auto& p : parts) flat.push_back(std::move(p));
  return true;
}

// Flattens one level only, and members of an inner list are not split: [["a,b"], "c,d"] gives
// "a,b", "c", "d".
Json flatten_members(const Json& list) {
  Json flat = Json::array();
  for (const auto& member : list) {
    if (member.is_array()) {
      for (const auto& inner : member) flat.push_back(inner);
      continue;
    }
    const std::string t = _norm_text(member);
    // The list reading has to come before the comma split, which would otherwise cut "['a','b']"
    // into parts with brackets and quotes still attached.
    if (!t.empty() && (read_list_text(t, flat) || split_list_text(t, flat))) continue;
    flat.push_back(member);
  }
  return flat;
}

// Expects a normalised filter: the operator is read as text and the payload key is picked without
// a check.
FilterKey key_of(const MetricFilter& f) {
  const std::string& op = f["operator"].get_ref<const std::string&>();
  const bool listed = op == "in" || op == "not_in";
  return {f["column"].get<std::string>(), op, listed ? f["values"] : f["value"]};
}

std::vector<FilterKey> keys_of(const Json& filters) {
  std::vector<FilterKey> keys;
  if (!filters.is_array()) return keys;
  for (const auto& item : filters) {
    if (auto k = _filter_key(item)) keys.push_back(std::move(*k));
  }
  return keys;
}

}  // namespace

bool operator==(const FilterKey& a, const FilterKey& b) noexcept {
  return a.column == b.column && a.op == b.op && values_equal(a.payload, b.payload);
}

// std::set relies on this order alone: two keys of which neither is less count as the same filter,
// so it has to agree with operator==.
bool operator<(const FilterKey& a, const FilterKey& b) noexcept {
  if (int c = a.column.compare(b.column)) return c < 0;
  if (int c = a.op.compare(b.op)) return c < 0;
  return compare_values(a.payload, b.payload) < 0;
}

std::optional<MetricFilter> _normalize_filter(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  std::string column = _norm_text(field(item, "column"));
  const Json& op_raw = field(item, "operator");
  std::string op = is_empty(op_raw) ? std::string() : norm_lower(op_raw);
  // A missing operator is read as equality.
  if (op.empty()) op.push_back('=');
  if (column.empty() || !contains(VALID_FILTER_OPERATORS, op)) return std::nullopt;

  MetricFilter out = Json::object();
  out["column"] = std::move(column);
  out["operator"] = op;
  if (op == "in" || op == "not_in") {
    const Json& given = field(item, "values");
    Json flat;
    // A "values" list decides alone, even when empty; "value" is looked at only when "values" is
    // not a list.
    if (given.is_array()) {
      flat = flatten_members(given);
    } else {
      const Json& value = field(item, "value");
      if (value.is_array()) {
        flat = flatten_members(value);
      } else if (is_null_or_empty_text(value)) {
        flat = Json::array();
      } else {
        // Wrapping the single value lets it go through the same splitting: "in" with the value "a,
        // b" gives the values "a" and "b".
        flat = flatten_members(Json::array({value}));
      }
    }
    Json values = Json::array();
    for (const auto& entry : flat) {
      std::string t = _norm_text(entry);
      if (!t.empty()) values.push_back(std::move(t));
    }
    if (values.empty()) return std::nullopt;
    out["values"] = std::move(values);
    return out;
  }
  const Json* value = &field(item, "value");
  const Json& values = field(item, "values");
  // A comparison takes one value, so a list given in its place supplies its first member: "values"
  // ["a", "b"] without a "value" compares with "a". Zero and false are values and do not trigger
  // this.
  if (is_null_or_empty_text(*value) && values.is_array() && !values.empty()) value = &values.front();
  if (is_null_or_empty_text(*value)) return std::nullopt;
  out["value"] = *value;
  return out;
}

Json _normalize_filters(const Json& filters_raw) {
  Json out = Json::array();
  if (!filters_raw.is_array()) return out;
  for (const auto& item : filters_raw) {
    if (auto f = _normalize_filter(item)) out.push_back(std::move(*f));
  }
  return out;
}

std::optional<FilterKey> _filter_key(const Json& item) {
  auto f = _normalize_filter(item);
  if (!f) return std::nullopt;
  return key_of(*f);
}

Json _filters_from_keys(const std::vector<FilterKey>& keys) {
  Json out = Json::array();
  for (const auto& k : keys) {
    Json rec = Json::object();
    rec["column"] = k.column;
    rec["operator"] = k.op;
    if (k.op == "in" || k.op == "not_in") {
      // A payload that is no list becomes an empty one, which normalisation rejects, so that key
      // is skipped.
      rec["values"] = k.payload.is_array() ? k.payload : Json::array();
    } else {
      rec["value"] = k.payload;
    }
    if (auto f = _normalize_filter(rec)) out.push_back(std::move(*f));
  }
  return out;
}

// For example, with measures filtered by {x=1, y=2} and {x=1}, x=1 moves to the base, the first
// measure keeps y=2 and the second keeps an empty list.
std::pair<Json, Json> _extract_common_measure_filters(const Json& base_filters, const Json& measures) {
  if (!measures.is_array() || measures.size() < 2) return {base_filters, measures};

  std::vector<std::vector<FilterKey>> measure_keys;
  measure_keys.reserve(measures.size());
  for (const auto& m : measures) {
    const Json& filters = field(m, "filters");
    std::vector<FilterKey> keys;
    if (filters.is_array()) keys = keys_of(filters);
    // Base filters apply to all measures, so moving a filter there would narrow a measure that has
    // none.
    if (keys.empty()) return {base_filters, measures};
    measure_keys.push_back(std::move(keys));
  }

  // The set starts as the first measure's keys and shrinks to what each further measure also
  // holds. Repeats within a measure collapse, and the set's order becomes the order of the moved
  // filters.
  std::set<FilterKey> common(measure_keys.front().begin(), measure_keys.front().end());
  for (std::size_t i = 1; i < measure_keys.size() && !common.empty(); ++i) {
    std::set<FilterKey> own(measure_keys[i].begin(), measure_keys[i].end());
    std::set<FilterKey> both;
    for (const auto& k : common) {
      if (own.count(k)) both.insert(k);
    }
    common = std::move(both);
  }
  if (common.empty()) return {base_filters, measures};

  std::vector<FilterKey> base_key_list = keys_of(base_filters);
  std::set<FilterKey> base_keys(base_key_list.begin(), base_key_list.end());

  Json new_base = _normalize_filters(base_filters);
  for (auto& f : _filters_from_keys(std::vector<FilterKey>(common.begin(), common.end()))) {
    new_base.push_back(std::move(f));
  }

  Json new_measures = Json::array();
  for (std::size_t i = 0; i < measures.size(); ++i) {
    std::vector<FilterKey> kept;
    for (const auto& k : measure_keys[i]) {
      // Dropping these loses nothing, because merge_measure_filters puts the base filters in front
      // of the measure's own.
      if (!common.count(k) && !base_keys.count(k)) kept.push_back(k);
    }
    // The index fits both lists: the first loop stored one key list per measure or returned early.
    Json copy = measures[i];
    copy["filters"] = _filters_from_keys(kept);
    new_measures.push_back(std::move(copy));
  }
  return {std::move(new_base), std::move(new_measures)};
}

// Normalises both sides itself, so it also accepts a spec or measure that has not been normalised.
Json merge_measure_filters(const Json& spec, const Json& measure) {
  Json out = _normalize_filters(field(spec, "base_filters"));
  for (auto& f : _normalize_filters(field(measure, "filters"))) out.push_back(std::move(f));
  return out;
}

}  // namespace vx::charts
