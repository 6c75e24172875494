// Table references: the one canonical form of a table name and how it enters SQL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::store {

// `identifier` inside double quotes, inner double quotes doubled. A dotted reference becomes one
// identifier with the dots inside.
std::string quote_identifier(std::string_view identifier);

// Trimmed parts split at ".", double quotes removed, empty parts dropped, lower-cased with the
// Unicode default mapping, "-" to "_". Absent or blank gives "".
std::string normalize_table_reference(std::optional<std::string_view> table_name);

}  // namespace vx::store
