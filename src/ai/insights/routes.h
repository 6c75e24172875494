// The dashboard AI monitoring and insight endpoints: preparing and storing a dashboard's
// approval (administrators), the AI Insight widget's insight and its saving, and the page
// insight (signed-in users).
#pragma once

#include "app/users/route_guard.h"

namespace vx::ai {

void register_insight_routes(const users::ProvideHandler& provide);

}  // namespace vx::ai
