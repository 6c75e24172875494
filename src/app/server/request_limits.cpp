// The body limits of the main application's endpoints.
#include "app/server/request_limits.h"

namespace vx::server {

void set_request_limits(web::App& app, const ServerSettings& settings) {
  // A user code and a password, a lock-screen password, a language switch.
  for (const char* endpoint : {"login", "logout", "setup_company_public", "change_password", "lock_session",
                               "unlock_session", "verify_password", "delete_user", "lift_sign_in_lock", "set_language", "toggle_view_mode"})
    app.set_body_limit(endpoint, {kSmallFormBytes, false});
  // User forms carry the subject rights, one field per subject; the profile its texts.
  for (const char* endpoint : {"add_user", "update_user", "company_profile"})
    app.set_body_limit(endpoint, {kAdminFormBytes, false});
  // Uploads are streamed to temporary files while they arrive. Endpoints of later areas that
  // take data files join this list as they are built.
  app.set_body_limit("upload_logo", {kLogoBytes, true});
  app.set_body_limit("manage_dashboard_images", {static_cast<std::size_t>(settings.max_upload_bytes), true});
  // Data files (SQLite, Excel, CSV) of hundreds of megabytes, written to disk as they arrive.
  app.set_body_limit("dataprovider.upload_db_file", {static_cast<std::size_t>(settings.max_upload_bytes), true});
  app.set_body_limit("playground.api_upload", {static_cast<std::size_t>(settings.max_upload_bytes), true});
}

}  // namespace vx::server
