// Drill-down hierarchies over a dataset's columns: the default levels proposed from the standard
// calendar or location columns (else the first date column by year), and the validation of a
// proposed level list into coded errors and normalised levels.
//
// HierarchyLevel: {"column", "type", "operation", "min", "max"}. HierarchyValidation: {"valid",
// "errors", "levels"}; each error {"code", ...fields of the code}, "index" counting from 1.
#pragma once

#include "platform/json/json.h"

#include <cstddef>
#include <string_view>

namespace vx::dashboards {

using Json = vx::json::Json;

inline constexpr std::size_t MAX_HIERARCHY_LEVELS = 10;

// Whether `operation` is allowed for the simple type `type` ("date": year, quarter, month,
// year-quarter, year-month, date; "string": full, first_letter, first_2; "number": value, range).
bool is_allowed_operation(std::string_view type, std::string_view operation);

// std_year, std_quarter, std_month, std_day as "string"/"full" levels when any is present; else
// the first "date" column by "year"; else std_country, std_city. Names are matched ignoring
// case and produced as the column list spells them. A text column marked "date_like" (see
// date_like.h) counts as a date column here and for the date operations of the validation.
Json infer_hierarchy_from_columns(const Json& columns_data);

// Every problem of `levels` (any JSON value) as an error record, never thrown.
Json validate_hierarchy_levels(const Json& columns_data, const Json& levels);

}  // namespace vx::dashboards
