// The batch chart suggestions endpoint of the gateway's route group.
#pragma once

#include "platform/web/handlers.h"

namespace vx::ai::interpret {

// POST /api/batch_generate (signed-in users): {"success": true, "charts": [...]}.
web::Response api_batch_generate(web::Request& request);

}  // namespace vx::ai::interpret
