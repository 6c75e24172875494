// The favourites report on demand: /export_favorites_pdf (POST) answers the signed-in user's
// favourite charts as the PDF download "favorites_report.pdf", /send_favorites_email (POST)
// mails it under an HTML cover letter in the company's report theme. Both store the posted
// introduction on the user's record as `favorites_intro_text`.
#pragma once

#include "app/users/route_guard.h"
#include "platform/json/json.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

#include <string>

namespace vx::delivery::reports {

web::Response export_favorites_pdf(web::Request& request);
web::Response send_favorites_email(web::Request& request);

// The cover letter: "Favorites Report" in a band of `primary_color`, the generation time, the
// introduction (user HTML through the allow-list), the attachment line and the footer text.
std::string favorites_report_email_html(const std::string& intro_html, const std::string& primary_color,
                                        const std::string& footer_text);

// Hands both handlers with their guards to the main URL map.
void register_favorites_report_routes(const users::ProvideHandler& provide);

}  // namespace vx::delivery::reports
