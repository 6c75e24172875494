// The subjects a given user may see, for work that runs outside that user's request (the alarm
// check acts for each alarm's owner).
#pragma once

#include "platform/json/json.h"

namespace vx::delivery {

// The subjects of subjects.json, whole and in stored order, that the user whose record has the
// text form of `user_id` may see under the subject access rule (an administrator sees every
// subject); none when no record has that id.
vx::json::Json subjects_visible_to_user(const vx::json::Json& user_id);

}  // namespace vx::delivery
