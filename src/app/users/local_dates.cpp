// Local calendar helpers for the password-change dates, on Python's date and datetime.
#include "app/users/local_dates.h"

#include "platform/py/datetime.h"
#include "platform/py/errors.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace vx::users {
namespace {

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

std::string local_today() { return py::isoformat(py::today_local()); }

std::string local_now_iso() { return py::isoformat(py::now_local()); }

std::int64_t days_since_local_date(std::string_view date) {
  // The fields as strptime("%Y-%m-%d") reads them: four-digit year, one or two digits after.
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
  py::Date day;
  try {
    day = py::make_date(y, m, d);
  } catch (const py::Error&) {
    throw fail();
  }
  // (datetime.now() - that midnight).days: whole days of wall time, rounded down.
  const double seconds = py::seconds_between(py::to_datetime(day), py::now_local());
  return static_cast<std::int64_t>(std::floor(seconds / 86400.0));
}

}  // namespace vx::users
