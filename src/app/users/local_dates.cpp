// Local calendar helpers for the password-change dates.
#include "app/users/local_dates.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

namespace vx::users {
namespace {

std::tm local_tm(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

bool read_number(std::string_view& text, int min_digits, int max_digits, int& out) {
  int n = 0, value = 0;
  while (n < max_digits && !text.empty() && text.front() >= '0' && text.front() <= '9') {
    value = value * 10 + (text.front() - '0');
    text.remove_prefix(1);
    ++n;
  }
  out = value;
  return n >= min_digits;
}

}  // namespace

std::string local_today() {
  std::tm tm = local_tm(std::time(nullptr));
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string local_now_iso() {
  auto now = std::chrono::system_clock::now();
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm = local_tm(std::chrono::system_clock::to_time_t(now));
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (micros) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(micros));
    out += frac;
  }
  return out;
}

std::int64_t days_since_local_date(std::string_view date) {
  std::string_view rest = date;
  int y = 0, m = 0, d = 0;
  auto fail = [&] {
    return std::invalid_argument("time data '" + std::string(date) + "' does not match format '%Y-%m-%d'");
  };
  if (!read_number(rest, 4, 4, y) || rest.empty() || rest.front() != '-') throw fail();
  rest.remove_prefix(1);
  if (!read_number(rest, 1, 2, m) || rest.empty() || rest.front() != '-') throw fail();
  rest.remove_prefix(1);
  if (!read_number(rest, 1, 2, d) || !rest.empty()) throw fail();
  static const int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > month_days[m - 1] || (m == 2 && d == 29 && !leap)) throw fail();
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_isdst = -1;
  std::time_t midnight = std::mktime(&tm);
  double seconds = std::difftime(std::time(nullptr), midnight);
  return static_cast<std::int64_t>(std::floor(seconds / 86400.0));
}

}  // namespace vx::users
