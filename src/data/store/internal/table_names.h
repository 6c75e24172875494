// The parts of a table reference and the relation helpers the writers run on their own
// connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/store/table_reference.h"

namespace vx::store {

class StoreConnection;

std::vector<std::string> _split_table_reference(std::optional<std::string_view> table_name);
std::string _compose_table_reference(const std::vector<std::string>& parts);
// `suffix` appended to the last part; std::invalid_argument "Table name is required" when the
// reference has no part.
std::string _table_ref_with_suffix(std::string_view table_ref, std::string_view suffix);

// Whether "DESCRIBE" of the reference answers (table or view); false on any failure.
bool _relation_exists(StoreConnection& conn, std::string_view table_ref);
// Drops a view and then a table of the name, ignoring both failures, then invalidates the
// reference's schema-cache entries.
void _drop_relation_if_exists(StoreConnection& conn, std::string_view table_ref);

}  // namespace vx::store
