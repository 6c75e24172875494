// The connection cards of the data source page: one card per stored connection with a status
// light from its last successful test and a star on the provider's default.
#pragma once

#include "platform/json/json.h"
#include "platform/py/datetime.h"

#include <string>
#include <string_view>

namespace vx::sources::admin {

using Json = vx::json::Json;

// "🟢" tested successfully less than an hour before `now`, "🟡" an hour or more before, "🔴"
// otherwise (pending, never tested, or a test time that cannot be read).
std::string status_icon(const Json& record, const py::DateTime& now);

// The card of `record`, every inserted value escaped for its place.
std::string connection_card(std::string_view provider, const Json& record, const py::DateTime& now);

// The cards of every record of `entry`'s connections, in stored order; empty text for an entry
// without a list.
std::string connection_cards(std::string_view provider, const Json& entry, const py::DateTime& now);

}  // namespace vx::sources::admin
