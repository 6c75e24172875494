// db_config.json through the configuration store.
#include "data/sources/connection_registry.h"

#include "app/foundation/config_store.h"

namespace vx::sources {

vx::json::Json load_db_config() { return foundation::load_config_json("db_config.json"); }

}  // namespace vx::sources
