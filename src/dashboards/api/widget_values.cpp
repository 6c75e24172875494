// The lenient readers of widget attributes.
#include "dashboards/api/widget_values.h"

#include "platform/json/members.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <cmath>
#include <limits>

namespace vx::dashboards {

// Turns loosely typed widget attributes into clean values. Emptiness follows Python truthiness and
// comparison goes through the text form, so the id 7 and the id "7" are equal. The number and list
// readers catch parse errors and answer with a fallback or an empty list. The pointer overloads
// take what a member lookup returns, so an absent key needs no check by the caller.
bool is_empty(const Json* value) { return value == nullptr || !vx::py::truthy(*value); }
bool is_empty(const Json& value) { return !vx::py::truthy(value); }

std::string text_form(const Json& value) { return vx::py::str(value); }

// Only absent and null have no id: 0 gives "0" and an empty text gives "", both of which can still
// match.
std::optional<std::string> id_text(const Json* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  return text_form(*value);
}

std::optional<std::string> member_id_text(const Json& record, const char* key) { return id_text(member(record, key)); }

std::string trimmed_text(const Json* value) {
  // Tested before the conversion, so that 0 and false give "" and not "0" and "False".
  if (is_empty(value)) return "";
  return vx::py::strip(text_form(*value));
}

std::string trimmed_member(const Json& object, const char* key) { return trimmed_text(member(object, key)); }

std::optional<std::int64_t> whole_number(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) {
    // An unsigned value above 9223372036854775807 would turn negative when read as a signed one,
    // so it is refused first.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    try {
      return vx::py::trunc_to_int(d);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (value.is_string()) {
    try {
      return vx::py::parse_int(value.get_ref<const std::string&>());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The fallback covers a value that is present but unreadable as well as an absent one.
std::int64_t _to_int(const Json* value, std::int64_t fallback) {
  if (value == nullptr) return fallback;
  return whole_number(*value).value_or(fallback);
}

std::int64_t _to_int(const Json& value, std::int64_t fallback) { return _to_int(&value, fallback); }

Json _parse_json_array(const Json* value) {
  if (value == nullptr) return Json::array();
  if (value->is_array()) return *value;
  // Text that parses to something other than an array, such as "{}" or "5", falls through to the
  // empty list, just as broken JSON does.
  if (value->is_string()) {
    try {
      Json parsed = vx::json::loads(value->get_ref<const std::string&>());
      if (parsed.is_array()) return parsed;
    } catch (const std::exception&) {
    }
  }
  return Json::array();
}

Json _parse_json_array(const Json& value) { return _parse_json_array(&value); }

Json _parse_hierarchy_levels(const Json* raw_levels) {
  Json out = Json::array();
  if (raw_levels == nullptr) return out;
  Json parsed;
  if (raw_levels->is_string()) {
    try {
      parsed = vx::json::loads(raw_levels->get_ref<const std::string&>());
    } catch (const std::exception&) {
      return out;
    }
  } else {
    parsed = *raw_levels;
  }
  if (!parsed.is_array()) return out;
  for (const Json& element : parsed) {
    // Counts accepted levels, not elements read: of 12 elements where two lack a column, the other
    // ten are all kept.
    if (out.size() >= kMaxWidgetHierarchyLevels) break;
    if (!element.is_object()) continue;
    std::string column = trimmed_member(element, "column");
    if (column.empty()) continue;
    // " Date " becomes "date" and is kept, while an unlisted type such as "boolean" leaves the
    // level without a `type` key.
    const std::string type = vx::py::lower(trimmed_member(element, "type"));
    const Json* operation = member(element, "operation");
    Json level = Json::object();
    level["column"] = std::move(column);
    level["operation"] = is_empty(operation) ? std::string("value") : vx::py::strip(text_form(*operation));
    if (type == "date" || type == "string" || type == "number") level["type"] = type;
    // A `min` or `max` that is present but null is copied as null; only an absent key is left out.
    if (const Json* min = member(element, "min")) level["min"] = *min;
    if (const Json* max = member(element, "max")) level["max"] = *max;
    out.push_back(std::move(level));
  }
  return out;
}

Json _parse_hierarchy_levels(const Json& raw_levels) { return _parse_hierarchy_levels(&raw_levels); }

}  // namespace vx::dashboards
