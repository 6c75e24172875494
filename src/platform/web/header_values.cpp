// Structured header values: media types with parameters, HTTP dates and cookies.
#include "platform/web/header_values.h"

#include "platform/web/url.h"

#include <array>
#include <cctype>
#include <ctime>

namespace vx::web {

// Turns raw header text into structured values and back. The parsers walk the text with an index
// that moves forward, cut it at the separators and pass the pieces through trim_header_space and,
// for names without case, ascii_lower. Malformed parameters and cookies are dropped, and an
// unreadable date gives nullopt. The cookie writer and reader form a pair: what format_set_cookie
// escapes, parse_cookie_header decodes, so a change to one needs the matching change in the other.
// trim_header_space returns a view into the caller's text, which must outlive it.
std::string_view trim_header_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Changes A to Z alone, whatever the locale, so the bytes of UTF-8 sequences pass through
// untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

namespace {

// Reads a quoted string starting at s[i] == '"'; advances i past the closing quote.
std::string read_quoted(std::string_view s, std::size_t& i) {
  std::string out;
  ++i;
  while (i < s.size() && s[i] != '"') {
    // A backslash stands for the character after it, so an escaped quote does not end the string.
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out.push_back(s[i++]);
  }
  // Without a closing quote the rest of the text is the value and i stays at its end.
  if (i < s.size()) ++i;
  return out;
}

constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Takes an unsigned char because std::isalnum is undefined for the negative values a plain char
// can hold.
bool cookie_legal(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~:").find(char(c)) != std::string_view::npos;
}
// Adds the characters that force quotes around a value but may stand inside them as they are; ';'
// and ',' are in neither set and become octal escapes.
bool cookie_unescaped(unsigned char c) {
  return cookie_legal(c) || std::string_view(" ()/<=>?@[]{}").find(char(c)) != std::string_view::npos;
}
}  // namespace

OptionsHeader parse_options_header(std::string_view header) {
  OptionsHeader out;
  std::size_t semi = header.find(';');
  out.value = ascii_lower(trim_header_space(header.substr(0, semi)));
  if (semi == std::string_view::npos) return out;
  std::size_t i = semi + 1;
  // Starred parameters wait here until the loop ends, so they win over the plain form whichever
  // comes first.
  MultiDict starred;
  while (i < header.size()) {
    while (i < header.size() && (header[i] == ' ' || header[i] == '\t' || header[i] == ';')) ++i;
    std::size_t name_start = i;
    while (i < header.size() && header[i] != '=' && header[i] != ';') ++i;
    std::string name = ascii_lower(trim_header_space(header.substr(name_start, i - name_start)));
    std::string value;
    if (i < header.size() && header[i] == '=') {
      ++i;
      while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
      if (i < header.size() && header[i] == '"') {
        value = read_quoted(header, i);
        while (i < header.size() && header[i] != ';') ++i;
      } else {
        std::size_t v = i;
        while (i < header.size() && header[i] != ';') ++i;
        value = std::string(trim_header_space(header.substr(v, i - v)));
      }
    }
    // Reached for a trailing ';' or a piece like "=x"; i is already past it, so the loop still
    // ends.
    if (name.empty()) continue;
    if (name.back() == '*') {
      // charset'language'percent-encoded
      name.pop_back();
      std::size_t q1 = value.find('\'');
      std::size_t q2 = q1 == std::string::npos ? std::string::npos : value.find('\'', q1 + 1);
      // UTF-8''a%20b.txt gives q1 = 5 and q2 = 6, so a%20b.txt is decoded. The charset name is not
      // looked at, and a value without two quotes is decoded whole.
      std::string encoded = q2 == std::string::npos ? value : value.substr(q2 + 1);
      starred.set(name, to_valid_utf8(percent_decode(encoded)));
    } else if (!out.params.contains(name)) {
      // Among plain duplicates the first one wins.
      out.params.add(name, value);
    }
  }
  for (const auto& [k, v] : starred) out.params.set(k, v);
  return out;
}

std::string http_date(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  // The names come from the tables above because those of strftime follow the locale.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<std::chrono::system_clock::time_point> parse_http_date(std::string_view text) {
  std::string s(trim_header_space(text));
  std::tm tm{};
  char day[8] = {}, mon[8] = {}, zone[8] = {};
  int d = 0, y = 0, h = 0, mi = 0, sec = 0;
  bool ok = false;
  // The number of conversions tells the forms apart: "Sunday," fails here after three letters, and
  // asctime text fails at the missing comma.
  if (std::sscanf(s.c_str(), "%3s, %d %3s %d %d:%d:%d %3s", day, &d, mon, &y, &h, &mi, &sec, zone) == 8) {
    ok = true;  // IMF-fixdate
  } else if (std::sscanf(s.c_str(), "%*[A-Za-z], %d-%3s-%d %d:%d:%d %3s", &d, mon, &y, &h, &mi, &sec, zone) == 7) {
    ok = true;  // RFC 850, two-digit year
    // 94 becomes 1994 and 37 becomes 2037.
    y += y < 70 ? 2000 : 1900;
  } else if (std::sscanf(s.c_str(), "%3s %3s %d %d:%d:%d %d", day, mon, &d, &h, &mi, &sec, &y) == 7) {
    ok = true;  // asctime
  }
  if (!ok) return std::nullopt;
  int month = -1;
  for (int k = 0; k < 12; ++k)
    if (std::string_view(mon) == kMonths[k]) month = k;
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (month < 0 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  tm.tm_year = y - 1900;
  tm.tm_mon = month;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  // timegm reads the fields as UTC, where mktime would apply the server's time zone.
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

MultiDict parse_cookie_header(std::string_view header) {
  MultiDict out;
  std::size_t i = 0;
  while (i < header.size()) {
    // Splitting before unquoting works because format_set_cookie writes a ';' inside a value as
    // \073.
    std::size_t end = header.find(';', i);
    if (end == std::string_view::npos) end = header.size();
    std::string_view piece = trim_header_space(header.substr(i, end - i));
    i = end + 1;
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = trim_header_space(piece.substr(0, eq));
    std::string_view raw = trim_header_space(piece.substr(eq + 1));
    if (name.empty()) continue;
    std::string value;
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
      raw = raw.substr(1, raw.size() - 2);
      for (std::size_t k = 0; k < raw.size(); ++k) {
        // Three octal digits make one byte: \073 gives 0*64 + 7*8 + 3 = 59, a ';'. The first digit
        // stops at 3 so that the result fits in a byte.
        if (raw[k] == '\\' && k + 3 < raw.size() && raw[k + 1] >= '0' &&
            raw[k + 1] <= '3' && raw[k + 2] >= '0' && raw[k + 2] <= '7' && raw[k + 3] >= '0' && raw[k + 3] <= '7') {
          value.push_back(char((raw[k + 1] - '0') * 64 + (raw[k + 2] - '0') * 8 + (raw[k + 3] - '0')));
          k += 3;
        } else if (raw[k] == '\\' && k + 1 < raw.size()) {
          value.push_back(raw[++k]);
        } else {
          value.push_back(raw[k]);
        }
      }
    } else {
      value = std::string(raw);
    }
    out.add(std::string(name), std::move(value));
  }
  return out;
}

std::string format_set_cookie(std::string_view name, std::string_view value, const CookieOptions& options) {
  std::string out(name);
  out.push_back('=');
  bool plain = true;
  for (unsigned char c : value)
    if (!cookie_legal(c)) plain = false;
  if (plain) {
    out += value;
  } else {
    out.push_back('"');
    for (unsigned char c : value) {
      if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(char(c));
      } else if (cookie_unescaped(c)) {
        out.push_back(char(c));
      } else {
        // A backslash, three digits and the terminating NUL fill these five bytes exactly.
        char buf[5];
        std::snprintf(buf, sizeof buf, "\\%03o", c);
        out += buf;
      }
    }
    out.push_back('"');
  }
  if (options.domain.size()) out += "; Domain=" + options.domain;
  if (options.expires) out += "; Expires=" + http_date(*options.expires);
  if (options.max_age) out += "; Max-Age=" + std::to_string(options.max_age->count());
  if (options.secure) out += "; Secure";
  if (options.httponly) out += "; HttpOnly";
  if (options.path.size()) out += "; Path=" + options.path;
  if (options.samesite.size()) out += "; SameSite=" + options.samesite;
  return out;
}

}  // namespace vx::web
