// The first column of the first row of a one-statement query, as text: how the connection tests
// read a server's version.
#pragma once

#include "platform/sql/client.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::sources::providers {

struct FirstValue {
  bool has_row = false;
  std::optional<std::string> text;  // none for a NULL cell
};

// Runs `sql` and reads one row. Throws sql::Error from the client.
FirstValue first_value(sql::client::Connection& connection, std::string_view sql);

// The version a server reported in `value`; throws std::runtime_error for no row or a NULL.
const std::string& reported_version(const FirstValue& value);

// The first `n` characters (code points) of `text` followed by "..." (also when shorter).
std::string cut_version(std::string_view text, std::size_t n);

}  // namespace vx::sources::providers
