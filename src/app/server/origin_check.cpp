// Same-origin test of state-changing requests.
#include "app/server/origin_check.h"

#include "app/common/request_helpers.h"
#include "app/server/error_pages.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace vx::server {

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// host[:port] without the scheme's default port, lower-cased.
std::string normal_authority(std::string_view authority, std::string_view scheme) {
  std::string a = lower_ascii(authority);
  const std::string default_port = scheme == "https" ? ":443" : ":80";
  if (a.size() > default_port.size() && a.compare(a.size() - default_port.size(), default_port.size(), default_port) == 0)
    a.resize(a.size() - default_port.size());
  return a;
}

struct Origin {
  std::string scheme;     // "http" or "https"
  std::string authority;  // normalised host[:port]
};

std::optional<Origin> parse_origin(std::string_view url) {
  url = trim(url);
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string scheme = lower_ascii(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return std::nullopt;
  return Origin{scheme, normal_authority(authority, scheme)};
}

bool path_starts_with(const std::string& path, std::string_view prefix) {
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

OriginPolicy origin_policy_from(std::optional<std::string> setting) {
  OriginPolicy policy;
  if (!setting) return policy;
  std::string_view rest = *setting;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view item = trim(rest.substr(0, comma));
    if (!item.empty()) policy.allowed_origins.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return policy;
}

namespace {

// The GETs that act, by path (a path ending in "/" names every path under it): how each may be
// asked for, and whether it stores or changes something (the others cost: a model call, a report).
struct ActingRoute {
  std::string_view path;
  ActingGet use;
  bool writes;
};
constexpr ActingRoute kActingGets[] = {
    {"/logout", ActingGet::navigation, true},
    {"/toggle_view_mode", ActingGet::navigation, true},
    {"/set_language/", ActingGet::navigation, true},
    {"/alarms/delete/", ActingGet::navigation, true},
    // The analysis report download serves its file once and removes it.
    {"/download_pdf/", ActingGet::navigation, true},
    {"/api/get_page_insight", ActingGet::page_fetch, false},
    {"/api/get_ai_insights", ActingGet::page_fetch, false},
    // Every poll saves the notification store.
    {"/notifications", ActingGet::page_fetch, true},
    {"/export_dashboard_pdf/", ActingGet::navigation_or_fetch, false},
};

const ActingRoute* acting_route(const web::Request& request) {
  if (request.method != "GET" && request.method != "HEAD") return nullptr;
  const std::string& p = request.path();
  for (const ActingRoute& route : kActingGets)
    if (route.path.ends_with('/') ? path_starts_with(p, route.path) : p == route.path) return &route;
  return nullptr;
}

}  // namespace

ActingGet acting_get(const web::Request& request) {
  const ActingRoute* route = acting_route(request);
  return route ? route->use : ActingGet::none;
}

bool is_state_changing(const web::Request& request) {
  const std::string& m = request.method;
  if (m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE") return true;
  return acting_get(request) != ActingGet::none;
}

bool is_write(const web::Request& request) {
  const std::string& m = request.method;
  if (m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE") return true;
  const ActingRoute* route = acting_route(request);
  return route && route->writes;
}

bool same_origin(std::string_view url, const web::Request& request, const OriginPolicy& policy) {
  std::optional<Origin> origin = parse_origin(url);
  if (!origin) return false;
  if (std::string host = request.header("Host"); !host.empty() && normal_authority(trim(host), origin->scheme) == origin->authority)
    return true;
  std::string forwarded = request.header("X-Forwarded-Host");
  std::string_view first = trim(std::string_view(forwarded).substr(0, forwarded.find(',')));
  if (!first.empty() && normal_authority(first, origin->scheme) == origin->authority) return true;
  for (const std::string& allowed : policy.allowed_origins) {
    std::optional<Origin> a = parse_origin(allowed);
    if (a && a->scheme == origin->scheme && a->authority == origin->authority) return true;
  }
  return false;
}

bool is_top_level_navigation(const web::Request& request) {
  if (request.headers.contains("Sec-Fetch-Dest")) return lower_ascii(trim(request.header("Sec-Fetch-Dest"))) == "document";
  // Fetch metadata without a destination is no navigation either; none at all is an old client.
  for (const char* name : {"Sec-Fetch-Mode", "Sec-Fetch-Site", "Sec-Fetch-User"})
    if (request.headers.contains(name)) return false;
  return true;
}

bool from_this_site_or_address_bar(const web::Request& request) {
  // A browser that tells where a request comes from always says so in Sec-Fetch-Site.
  if (!request.headers.contains("Sec-Fetch-Site")) return true;
  const std::string site = lower_ascii(trim(request.header("Sec-Fetch-Site")));
  return site == "same-origin" || site == "none";
}

bool is_page_fetch(const web::Request& request) {
  static constexpr const char* kMetadata[] = {"Sec-Fetch-Dest", "Sec-Fetch-Mode", "Sec-Fetch-Site", "Sec-Fetch-User"};
  if (std::none_of(std::begin(kMetadata), std::end(kMetadata), [&](const char* name) { return request.headers.contains(name); }))
    return true;
  return lower_ascii(trim(request.header("Sec-Fetch-Dest"))) == "empty" &&
         lower_ascii(trim(request.header("Sec-Fetch-Site"))) == "same-origin";
}

std::optional<web::Response> check_request_origin(const web::Request& request, const OriginPolicy& policy) {
  if (!is_state_changing(request)) return std::nullopt;
  // A GET that acts does so only when asked for as its use is: a picture, script, frame or fetch
  // that names it (a widget of someone else's dashboard) does not act for its reader.
  // A navigation acts only when it comes from this site or the address bar: a link or script of
  // another site's page opens it without it acting (a sign-out from there still signs out).
  const bool navigation = is_top_level_navigation(request);
  const bool foreign_navigation = navigation && !from_this_site_or_address_bar(request) && request.path() != "/logout";
  switch (acting_get(request)) {
    case ActingGet::navigation:
      if (!navigation) return web::jsonify(vx::json::Json{{"error", common::tr("limits.navigation_only")}}, 403);
      if (foreign_navigation) return refusal_answer(403, "limits.foreign_navigation");
      break;
    case ActingGet::page_fetch:
      if (!is_page_fetch(request)) return web::jsonify(vx::json::Json{{"error", common::tr("limits.page_fetch_only")}}, 403);
      break;
    case ActingGet::navigation_or_fetch:
      if (!navigation && !is_page_fetch(request))
        return web::jsonify(vx::json::Json{{"error", common::tr("limits.page_fetch_only")}}, 403);
      if (foreign_navigation) return refusal_answer(403, "limits.foreign_navigation");
      break;
    case ActingGet::none:
      break;
  }
  const char* name = request.headers.contains("Origin") ? "Origin" : request.headers.contains("Referer") ? "Referer" : nullptr;
  if (!name || same_origin(request.header(name), request, policy)) return std::nullopt;
  return web::jsonify(vx::json::Json{{"error", common::tr("limits.foreign_origin")}}, 403);
}

}  // namespace vx::server
