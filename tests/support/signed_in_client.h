// A signed-in test client: the client's session holds the keys of a user exactly as the sign-in
// writes them, through the current-user seam, so no test spells the session keys to sign in.
#pragma once

#include "app/users/current_user.h"
#include "platform/web/test_client.h"

#include <string>

namespace vx::test_support {

inline void sign_in_as(web::TestClient& client, const users::SignedInUser& user) {
  client.session_transaction([&](web::Session& session) { users::start_user_session(session, user); });
}

// The common case: the customer name is the user code.
inline void sign_in_as(web::TestClient& client, const vx::json::Json& id, const std::string& user_code,
                       const std::string& role, const std::string& display_name = "Firma") {
  sign_in_as(client, {.id = id, .code = user_code, .customer_name = user_code, .role = role, .display_name = display_name});
}

}  // namespace vx::test_support
