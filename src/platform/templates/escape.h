// HTML escaping as MarkupSafe does it, JSON for HTML pages, tag stripping and URL quoting.
#pragma once

#include "platform/json/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace vx::templates {

// & < > " ' become &amp; &lt; &gt; &#34; &#39;.
void append_escaped(std::string& out, std::string_view text);
std::string escape_html(std::string_view text);

// json.dumps text (Python's separators, ASCII only, keys in the value's order) in which <, >,
// &, ' and U+2028, U+2029 are \u escapes, so it can stand in an element, an attribute in single
// quotes or a script and still parses as the same JSON.
std::string html_safe_json(const vx::json::Json& value, std::optional<int> indent = std::nullopt);

// Comments and tags removed, white space runs collapsed to one space, entities decoded
// (the named ones amp, lt, gt, quot, apos, nbsp and numeric ones).
std::string strip_tags(std::string_view html);

// Python's urllib.parse.quote: every byte but letters, digits and "_.-~" percent-encoded, "/"
// kept unless for_query; for_query also writes spaces as "+".
std::string url_quote(std::string_view text, bool for_query);

}  // namespace vx::templates
