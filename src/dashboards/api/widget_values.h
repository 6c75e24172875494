// The lenient readers of widget attributes. The designer sends attributes loosely typed (a list
// as a JSON array or as JSON text, a number as a number or as text) and stored layouts hold
// either form; these turn them into clean values and never fail, falling back to a default or
// an empty list. Also the empty-value test and the text form every dashboard rule compares by.
#pragma once

#include "platform/json/json.h"
#include "platform/json/members.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vx::dashboards {

using Json = vx::json::Json;

// Drill-down levels kept per chart widget: as many as a valid hierarchy may hold.
inline constexpr std::size_t kMaxWidgetHierarchyLevels = 10;

// Absent (nullptr), null, false, 0, 0.0, "", [] or {}.
bool is_empty(const Json* value);
bool is_empty(const Json& value);

// The text form of a value: a text unchanged, an integer in plain decimal digits, anything else
// as Python's str() writes it.
std::string text_form(const Json& value);

// The text form of an id, or nullopt for an absent or null id, which matches nothing.
std::optional<std::string> id_text(const Json* value);
// `record`'s member `key` as id_text reads it (nullopt when `record` is not an object).
std::optional<std::string> member_id_text(const Json& record, const char* key);

// The text form with white space removed at both ends; "" for an empty value.
std::string trimmed_text(const Json* value);
// `object`'s member `key` as trimmed_text reads it ("" when `object` is not an object).
std::string trimmed_member(const Json& object, const char* key);

// The whole number of a value or `fallback`: an integer as it is, a float cut towards zero, true
// and false as 1 and 0, a text holding an optionally signed decimal whole number with white
// space around it; anything else (null, other texts, lists, objects, NaN, infinities, numbers
// beyond 64 bits) gives `fallback`.
std::int64_t _to_int(const Json* value, std::int64_t fallback);
std::int64_t _to_int(const Json& value, std::int64_t fallback);
// The same without a fallback: nullopt where _to_int would give it.
std::optional<std::int64_t> whole_number(const Json& value);

// A list itself; a text holding a JSON array gives that array; anything else an empty list.
Json _parse_json_array(const Json* value);
Json _parse_json_array(const Json& value);

// A clean list of at most kMaxWidgetHierarchyLevels drill-down levels from a list or JSON text:
// each object element whose `column` (trimmed text) is not empty gives {column, operation
// (trimmed, "value" when empty), type (only "date", "string" or "number", lower-cased), min,
// max (each only when the element has the key, unchanged)}; other elements are skipped.
Json _parse_hierarchy_levels(const Json* raw_levels);
Json _parse_hierarchy_levels(const Json& raw_levels);

// The member `key` of `object`, or nullptr when `object` is not an object or lacks it.
using json::member;

}  // namespace vx::dashboards
