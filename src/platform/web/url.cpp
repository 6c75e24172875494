// Percent-encoding of URL parts and the query-string form of argument lists.
#include "platform/web/url.h"

#include "platform/py/utf8.h"
#include "platform/text/percent.h"

namespace vx::web {

// Splits and joins query strings around the shared percent and UTF-8 helpers. parse_query cuts at
// '&' and '=' before it decodes, and encode_query escapes before it joins, so an escaped separator
// stays part of its key or value.
std::string percent_decode(std::string_view text, bool plus_as_space) {
  return text::percent_decode_bytes(text, plus_as_space);
}

std::string to_valid_utf8(std::string_view bytes) { return py::to_valid_utf8(bytes); }

std::string percent_encode(std::string_view text, std::string_view safe) { return text::percent_encode(text, safe); }

MultiDict parse_query(std::string_view query) {
  MultiDict out;
  std::size_t start = 0;
  // The last piece leaves start at size() + 1, which ends the loop.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      // Without '=', eq is npos and the key is the whole piece; "a=b=c" gives a:"b=c".
      std::string_view key = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      out.add(to_valid_utf8(percent_decode(key, true)), to_valid_utf8(percent_decode(value, true)));
    }
    start = end + 1;
  }
  return out;
}

std::string encode_query(const MultiDict& items) {
  // '&', '=', '+' and '%' are absent because parse_query gives them a meaning.
  static constexpr std::string_view safe = "!$'()*,/:;?@";
  std::string out;
  for (const auto& [k, v] : items) {
    if (!out.empty()) out.push_back('&');
    out += percent_encode(k, safe);
    out.push_back('=');
    out += percent_encode(v, safe);
  }
  return out;
}

}  // namespace vx::web
