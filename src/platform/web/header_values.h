// Structured header values: media types with parameters, HTTP dates and cookies.
#pragma once

#include "platform/web/multidict.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vx::web {

// `s` without the spaces and tabs HTTP allows around a header value or a list item.
std::string_view trim_header_space(std::string_view s);
// `s` with its ASCII letters in lower case (header names, media types and codings).
std::string ascii_lower(std::string_view s);

// "text/HTML; charset=UTF-8" -> value "text/html", params {charset: "UTF-8"}. Parameter names
// are lower-cased, quoted values unescaped, and an RFC 2231 `name*=UTF-8''...` form is decoded
// and stored as `name`, winning over the plain form.
struct OptionsHeader {
  std::string value;
  MultiDict params;
};
OptionsHeader parse_options_header(std::string_view header);

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::chrono::system_clock::time_point when);
// The IMF-fixdate form above (and the obsolete RFC 850 / asctime forms); nullopt when unreadable.
std::optional<std::chrono::system_clock::time_point> parse_http_date(std::string_view text);

// The pairs of a Cookie request header in arrival order; quoted values are unquoted.
MultiDict parse_cookie_header(std::string_view header);

struct CookieOptions {
  std::optional<std::chrono::seconds> max_age;
  std::optional<std::chrono::system_clock::time_point> expires;
  std::string path = "/";
  std::string domain;
  bool secure = false;
  bool httponly = false;
  std::string samesite;  // "Lax", "Strict", "None"; empty leaves the attribute out
};

// The value of one Set-Cookie header. A value holding characters a cookie cannot carry is
// quoted with octal escapes (parse_cookie_header reverses that).
std::string format_set_cookie(std::string_view name, std::string_view value, const CookieOptions& options);

}  // namespace vx::web
