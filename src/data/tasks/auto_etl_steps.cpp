// Automatic plug-in steps, from the plug-in registry.
#include "data/tasks/auto_etl_steps.h"

#include "data/plugins/plugins.h"

namespace vx::tasks {

vx::json::Json get_auto_etl_steps(const std::vector<std::string>& column_names) {
  return plugins::get_auto_etl_steps(column_names);
}

}  // namespace vx::tasks
