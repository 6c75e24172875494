// The connection registry, db_config.json of the configuration store.
#pragma once

#include "platform/json/json.h"

namespace vx::sources {

// The registry: provider key -> provider entry holding its `connections`; an empty object when
// the file is absent or unreadable.
vx::json::Json load_db_config();

}  // namespace vx::sources
