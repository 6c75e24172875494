// Automatic plug-in steps: none until the plug-ins exist.
#include "data/tasks/auto_etl_steps.h"

namespace vx::tasks {

vx::json::Json get_auto_etl_steps(const std::vector<std::string>&) { return vx::json::Json::array(); }

}  // namespace vx::tasks
