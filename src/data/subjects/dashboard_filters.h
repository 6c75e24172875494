// A dashboard's filter state as data requests carry it: the `current_filters` text, which may
// arrive percent-encoded once or twice more than the query string's own decoding undoes, turned
// into the DashboardFilters mapping; and one filter entry as a case-insensitive, trim-safe
// condition for endpoints that write their own store SQL.
//
// DashboardFilters: column name -> normalised value, keys unchanged and in incoming order. A
// normalised value is a text, a list of normalised values, or an object holding at most
// "operator" (text), "value" (a normalised value) and "values" (list of texts).
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::subjects {

using vx::json::Json;

// Undoes up to two further layers of form encoding ("+" as a blank, percent escapes) of the
// whole text, stopping at the first pass that changes nothing; nullopt gives "{}".
std::string decode_filters_str(const std::optional<std::string_view>& raw);

// A new mapping with every value normalised (see _normalize_value) when `filters` is an object;
// anything else comes back unchanged.
Json normalize_filters(const Json& filters);

// One value: a list element by element; an object reduced to its "operator" (trimmed, then
// percent-decoded), "value" (a list or object normalised again, else percent-decoded text) and
// "values" (only a list: each element as percent-decoded text); anything else its percent-
// decoded text form, so numbers become text ("2.0", "True", "None"). "+" stays "+".
Json _normalize_value(const Json& value);

// The condition of one entry over the store column `column_name` (as the table spells it), or
// nullopt when the entry yields none. Values reach the SQL only as quoted literals (trimmed,
// lower-cased, single quotes doubled) or as a number read from the value; an operator only when
// it is one of > < >= <=.
std::optional<std::string> build_string_filter_clause(std::string_view column_name, const Json& value);

}  // namespace vx::subjects
