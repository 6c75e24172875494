// The subjects area's handlers by endpoint name, for the main URL map.
#pragma once

#include "app/users/route_guard.h"

namespace vx::subjects {

// manage_subjects, add_subject, update_subject, delete_subject, toggle_subject: administrators
// only; a visitor without a session goes to the sign-in page, another user gets the page's
// refusal ({"success": false, "message": "Yetkisiz erişim"} from the four actions).
void register_subjects_routes(const users::ProvideHandler& provide);

}  // namespace vx::subjects
