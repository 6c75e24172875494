// Refusal of cross-site requests: a state-changing request whose Origin (or, without one, its
// Referer) names another site is answered 403 before any handler runs.
#pragma once

#include "platform/web/request.h"
#include "platform/web/response.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::server {

struct OriginPolicy {
  // Further origins accepted ("https://bi.example.com"), from VEXORANT_ALLOWED_ORIGINS.
  std::vector<std::string> allowed_origins;
};

// The comma-separated origins of the setting, trimmed; empty entries dropped.
OriginPolicy origin_policy_from(std::optional<std::string> allowed_origins_setting);

// POST, PUT, PATCH and DELETE, and the GET pages that change state (sign-out, view mode,
// language switch, alarm removal, the analysis report download that removes its file).
bool is_state_changing(const web::Request& request);

// True when `url` (an Origin or a Referer) names the request's own host, the host it was
// forwarded for, or an allowed origin. "null" and texts that are not absolute http(s) URLs fail.
bool same_origin(std::string_view url, const web::Request& request, const OriginPolicy& policy);

// Whether the browser navigates to the address itself (Sec-Fetch-Dest "document"), or the
// request carries no fetch metadata (an old browser, a non-browser client).
bool is_top_level_navigation(const web::Request& request);

// The before-request check: nullopt to go on, or 403 {"error": "Forbidden"}. A request carrying
// neither Origin nor Referer passes (non-browser clients). A state-changing GET that is no
// top-level navigation (a picture, script, frame or fetch naming it) is answered 403 with the
// translated reason and does not act.
std::optional<web::Response> check_request_origin(const web::Request& request, const OriginPolicy& policy);

}  // namespace vx::server
