// Text forms of the client libraries' values.
#include "platform/sql/client_text.h"

#include <charconv>
#include <cstdlib>

namespace vx::sql::client::detail {
namespace {

// Turns the text values that database clients hand out into day counts, microseconds and numbers,
// and trims their messages. digits() reads the fixed-width fields for parse_date_part(), which
// both date parsers share: the end position it reports lets parse_iso_date() insist that nothing
// follows, while parse_iso_timestamp() goes on from there with time and zone. Failure is a false
// return, and an out parameter counts only after true, since it may already have been written by
// then.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// The date part; `end` receives the position after it.
bool parse_date_part(std::string_view s, std::int64_t& days, std::size_t& end) {
  std::size_t y_end = 0;
  while (y_end < s.size() && s[y_end] >= '0' && s[y_end] <= '9') ++y_end;
  // The size test must come before s[y_end] is read. In "2024-02-29" y_end is 4, the month starts
  // at 5, the day at 8, and end becomes 10.
  if (y_end < 4 || y_end > 6 || y_end >= s.size() || s[y_end] != '-') return false;
  std::int64_t year = 0;
  for (std::size_t i = 0; i < y_end; ++i) year = year * 10 + (s[i] - '0');
  int month = 0, day = 0;
  if (!digits(s, y_end + 1, 2, month) || y_end + 3 >= s.size() || s[y_end + 3] != '-' ||
      !digits(s, y_end + 4, 2, day))
    return false;
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  end = y_end + 6;
  return true;
}

}  // namespace

bool parse_iso_date(std::string_view text, std::int64_t& days) {
  std::size_t end = 0;
  return parse_date_part(text, days, end) && end == text.size();
}

bool parse_iso_timestamp(std::string_view s, std::int64_t& micros) {
  std::int64_t days = 0;
  std::size_t p = 0;
  if (!parse_date_part(s, days, p)) return false;
  // Beyond about 292,000 years microseconds since 1970 no longer fit in 64 bits.
  if (days > 106751990 || days < -106751990) return false;
  std::int64_t us = 0;
  if (p < s.size()) {
    if (s[p] != ' ' && s[p] != 'T') return false;
    int h = 0, mi = 0, sec = 0;
    if (!digits(s, p + 1, 2, h) || p + 3 >= s.size() || s[p + 3] != ':' || !digits(s, p + 4, 2, mi)) return false;
    p += 6;
    if (p < s.size() && s[p] == ':') {
      if (!digits(s, p + 1, 2, sec)) return false;
      p += 3;
    }
    // Hour 24 and second 60 are let through and simply carry over: "24:00" adds a full 86,400
    // seconds, which is midnight of the next day.
    if (h > 24 || mi > 59 || sec > 60) return false;
    us = ((h * 60LL + mi) * 60 + sec) * 1000000LL;
    if (p < s.size() && s[p] == '.') {
      ++p;
      std::int64_t frac = 0;
      int n = 0;
      while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        // Digits after the sixth are skipped, not rounded: ".1234567" gives 123456. Shorter
        // fractions are padded below, so ".5" gives 500000.
        if (n < 6) { frac = frac * 10 + (s[p] - '0'); ++n; }
        ++p;
      }
      while (n < 6) { frac *= 10; ++n; }
      us += frac;
    }
    if (p < s.size()) {
      if (s[p] == 'Z' && p + 1 == s.size()) {
        ++p;
      } else if (s[p] == '+' || s[p] == '-') {
        const int sign = s[p] == '-' ? -1 : 1;
        int oh = 0, om = 0, os = 0;
        if (!digits(s, p + 1, 2, oh)) return false;
        p += 3;
        if (p < s.size() && s[p] == ':') {
          if (!digits(s, p + 1, 2, om)) return false;
          p += 3;
          if (p < s.size() && s[p] == ':') {
            if (!digits(s, p + 1, 2, os)) return false;
            p += 3;
          }
        }
        // Local time minus its offset is UTC. "00:30+02:00" gives 1800 - 7200 = -5400 seconds; the
        // negative value is fine, as adding it to the days below lands on the previous evening.
        us -= sign * ((oh * 60LL + om) * 60 + os) * 1000000LL;
      }
    }
    if (p != s.size()) return false;
  }
  micros = days * 86400LL * 1000000LL + us;
  return true;
}

bool parse_int64(std::string_view text, std::int64_t& out) noexcept {
  if (text.empty()) return false;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') ++b;
  // from_chars takes no leading plus, hence the skip above; ptr must reach the end, so "12x"
  // fails.
  auto [ptr, ec] = std::from_chars(b, e, out);
  return ec == std::errc() && ptr == e;
}

bool parse_double(std::string_view text, double& out) noexcept {
  if (text.empty()) return false;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') ++b;
  auto [ptr, ec] = std::from_chars(b, e, out);
  if (ec == std::errc() && ptr == e) return true;
  if (ec == std::errc::result_out_of_range) {
    // Subnormal or huge values: let strtod round them as C does.
    const std::string copy(text);
    char* end = nullptr;
    // strtod needs the terminated copy. "1e400" becomes infinity here and still counts as read.
    out = std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size();
  }
  return false;
}

std::string trim_message(std::string_view message) {
  std::size_t n = message.size();
  while (n > 0 && (message[n - 1] == '\n' || message[n - 1] == '\r' || message[n - 1] == ' ')) --n;
  return std::string(message.substr(0, n));
}

}  // namespace vx::sql::client::detail
