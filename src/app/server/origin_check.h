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

// How a GET (or HEAD) that changes a session or a stored file, or costs something (a model call,
// a report), may act: only when the browser navigates to it (sign-out, view mode, language
// switch, alarm removal, the one-time report download), only for the page's own fetch() (the
// insights, whose every call is a model call, and the notifications, whose every poll saves
// their store), or either (the dashboard report, a download). Any other GET is none of these.
enum class ActingGet { none, navigation, page_fetch, navigation_or_fetch };
ActingGet acting_get(const web::Request& request);

// POST, PUT, PATCH and DELETE, and every GET that acts (acting_get).
bool is_state_changing(const web::Request& request);
// Of those, the ones that may store or change something: every POST, PUT, PATCH and DELETE, and
// the GETs that act by writing (not those that only cost, a model call or a report).
bool is_write(const web::Request& request);

// True when `url` (an Origin or a Referer) names the request's own host, the host it was
// forwarded for, or an allowed origin. "null" and texts that are not absolute http(s) URLs fail.
bool same_origin(std::string_view url, const web::Request& request, const OriginPolicy& policy);

// Whether the browser navigates to the address itself (Sec-Fetch-Dest "document"), or the
// request carries no fetch metadata (an old browser, a non-browser client).
bool is_top_level_navigation(const web::Request& request);

// Whether the request comes from one of this site's pages or from the address bar
// (Sec-Fetch-Site "same-origin" or "none"), or does not say where it comes from (no fetch
// metadata: an old browser, a non-browser client).
bool from_this_site_or_address_bar(const web::Request& request);

// Whether the request is a fetch() of one of the application's own pages (Sec-Fetch-Dest "empty"
// and Sec-Fetch-Site "same-origin"), or carries no fetch metadata at all.
bool is_page_fetch(const web::Request& request);

// The before-request check: nullopt to go on, or 403 {"error": the translated refusal} for a
// request whose Origin (or Referer) is another site. A request carrying neither Origin nor Referer
// passes (non-browser clients). A GET that acts, asked for in a way its
// use is not (a picture, script, frame naming it; a fetch naming a navigation; a navigation to a
// page's fetch), is answered 403 with the translated reason and does not act; so is a navigation
// to one from another site's page (but a sign-out), as a page for a browser.
std::optional<web::Response> check_request_origin(const web::Request& request, const OriginPolicy& policy);

}  // namespace vx::server
