// What the golden table cannot show: C++ overload choice, values JSON text cannot carry,
// ill-formed UTF-8, local time and clocks, offsets applied.
#include "platform/py/datetime.h"
#include "platform/py/errors.h"
#include "platform/py/format.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

using vx::py::Json;
namespace py = vx::py;

namespace {
// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFFFD = "\xEF\xBF\xBD";
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(PyOverloads, PlainValuesPickTheirOwnForm) {
  // Literals must not decay to bool or convert to Json.
  EXPECT_EQ(py::str("abc"), "abc");
  EXPECT_EQ(py::str(std::string("x")), "x");
  EXPECT_EQ(py::str(5), "5");
  EXPECT_EQ(py::str(5u), "5");
  // The largest unsigned value does not fit a signed 64-bit integer, so an overload that went
  // through one would print a negative number.
  EXPECT_EQ(py::str(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(py::str(-2.0), "-2.0");
  EXPECT_EQ(py::str(1.0f), "1.0");
  EXPECT_EQ(py::str(true), "True");
  // Text that holds a single quote and no double quote is wrapped in double quotes, which spares
  // the escape.
  EXPECT_EQ(py::repr("it's"), "\"it's\"");
  EXPECT_EQ(py::repr(std::string("a")), "'a'");
  EXPECT_EQ(py::repr(7), "7");
  EXPECT_EQ(py::format_number(5, "03d"), "005");
  EXPECT_EQ(py::format_number(std::size_t{1234567}, ","), "1,234,567");
  EXPECT_EQ(py::format_number(std::numeric_limits<std::uint64_t>::max(), ","), "18,446,744,073,709,551,615");
  EXPECT_EQ(py::format_value(Json(std::numeric_limits<std::uint64_t>::max()), "x"), "ffffffffffffffff");
}

TEST(PyValues, JsonValuesTextCannotHold) {
  // JSON text has no spelling for NaN or the infinities, so these values have to be built in C++.
  Json non_finite = Json::array({NAN, kInf, -kInf, -0.0});
  EXPECT_EQ(py::str(non_finite), "[nan, inf, -inf, -0.0]");
  EXPECT_EQ(py::str(Json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  // NaN is not equal to zero and therefore counts as true; binary values go by whether they are
  // empty.
  EXPECT_TRUE(py::truthy(Json(NAN)));
  EXPECT_FALSE(py::truthy(Json::binary({})));
  EXPECT_TRUE(py::truthy(Json::binary({1})));
  EXPECT_THROW(py::str(Json::binary({1})), py::TypeError);
  EXPECT_EQ(py::format_value(Json(NAN), ".2f"), "nan");
}

TEST(PyNumbers, LongLiteralsAndLimits) {
  // 1 followed by 400 zeros lies far beyond the largest double, about 1.8e308, and gives infinity
  // and not an error. The next line is the opposite end: 1e-401 is below the smallest double and
  // gives zero.
  EXPECT_EQ(py::parse_float("1" + std::string(400, '0')), kInf);
  EXPECT_EQ(py::parse_float("0." + std::string(400, '0') + "1"), 0.0);
  // Leading zeros add length but no value, so a long literal must not be refused or cut by its
  // number of characters.
  EXPECT_EQ(py::parse_float(std::string(200, '0') + "1.25"), 1.25);
  EXPECT_EQ(py::parse_int(std::string(100, '0') + "7"), 7);
  // NaN and values out of range raise different errors. 1e19 is finite but above the 64-bit
  // maximum of about 9.22e18, so it overflows just as infinity does.
  EXPECT_THROW(py::trunc_to_int(NAN), py::ValueError);
  EXPECT_THROW(py::trunc_to_int(kInf), py::OverflowError);
  EXPECT_THROW(py::trunc_to_int(1e19), py::OverflowError);
  EXPECT_EQ(py::trunc_to_int(-2.9), -2);
  // -2^63 is exactly the smallest 64-bit integer and still fits, while 2^63 is one more than the
  // largest and must throw.
  EXPECT_EQ(py::round(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW(py::round(9223372036854775808.0), py::OverflowError);
}

TEST(PyUtf8, IllFormedTextReadsAsReplacementEverywhere) {
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape. E2 82 are the first two bytes of a three-byte sequence, and together they count as one
  // replacement character.
  const std::string bad = "A\xFF" "b\xE2\x82";  // stray byte, truncated sequence at the end
  const std::string fixed = "A" + kFFFD + "b" + kFFFD;
  EXPECT_EQ(py::lower(bad), "a" + kFFFD + "b" + kFFFD);
  EXPECT_EQ(py::upper(bad), "A" + kFFFD + "B" + kFFFD);
  EXPECT_EQ(py::casefold(bad), "a" + kFFFD + "b" + kFFFD);
  EXPECT_EQ(py::title(bad), "A" + kFFFD + "B" + kFFFD);
  EXPECT_EQ(py::capitalize(bad), "A" + kFFFD + "b" + kFFFD);
  // The added C3 starts a new sequence, so it gets a replacement of its own and does not merge
  // with the cut one before it.
  EXPECT_EQ(py::strip("  " + bad + "\xC3"), fixed + kFFFD);
  EXPECT_EQ(py::strip(bad, "A\xFF"), "b");  // chars read the same way: both U+FFFD go
  EXPECT_EQ(py::split("x " + bad), (std::vector<std::string>{"x", fixed}));
  EXPECT_EQ(py::split(bad, "b"), (std::vector<std::string>{"A" + kFFFD, kFFFD}));
  EXPECT_EQ(py::splitlines(bad + "\n\x80"), (std::vector<std::string>{fixed, kFFFD}));
  EXPECT_EQ(py::slice(bad, -1, std::nullopt), kFFFD);
  EXPECT_EQ(py::truncate(bad, 2), "A" + kFFFD);
  EXPECT_EQ(py::len_code_points(bad), 4u);
  // The text counts as four characters, not as its bytes, so a width of 6 leaves one "*" for each
  // side.
  EXPECT_EQ(py::format_str(bad, "*^6"), "*" + fixed + "*");
  EXPECT_FALSE(py::isalpha(bad));
  EXPECT_EQ(py::str(bad), bad);  // str() hands text back untouched
  try {
    py::parse_int(bad);
    FAIL();
  } catch (const py::ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "invalid literal for int() with base 10: '" + fixed + "'");
  }
  // One character of any kind may stand between date and time, and the stray byte reads as one.
  EXPECT_EQ(py::datetime_fromisoformat("2024-01-05\xFF" "10:20").value, (py::DateTime{2024, 1, 5, 10, 20}));
}

TEST(PyStrMethods, TruncateByCodePoint) {
  // The "é" takes two bytes, so the two characters kept are three bytes long; a cut by bytes would
  // split it.
  EXPECT_EQ(py::truncate("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(py::truncate("h\xC3\xA9llo", 0), "");
  EXPECT_EQ(py::truncate("ab", 10), "ab");
}

TEST(PyDateTime, OffsetsApplyOnlyOnRequest) {
  auto r = py::datetime_fromisoformat("2024-01-05T02:20:30.5+05:30");
  // `value` holds the time as written, with the offset kept apart. utc() subtracts it: 02:20:30.5
  // less 5:30 is 20:50:30.5 on the day before.
  EXPECT_EQ(r.value, (py::DateTime{2024, 1, 5, 2, 20, 30, 500000}));
  EXPECT_EQ(r.utc(), (py::DateTime{2024, 1, 4, 20, 50, 30, 500000}));
  EXPECT_EQ(py::datetime_fromisoformat("2024-01-05T02:20Z").utc(), (py::DateTime{2024, 1, 5, 2, 20}));
  auto naive = py::datetime_fromisoformat("2024-01-05 02:20");
  EXPECT_FALSE(naive.utc_offset_us.has_value());
  // Without an offset there is nothing to subtract, so utc() returns the written time as it is.
  EXPECT_EQ(naive.utc(), naive.value);
}

TEST(PyDateTime, RangeChecksAndArithmetic) {
  EXPECT_THROW(py::make_date(2023, 2, 29), py::ValueError);
  EXPECT_THROW(py::make_datetime(2024, 1, 1, 24), py::ValueError);
  EXPECT_THROW(py::from_ordinal(0), py::ValueError);
  EXPECT_EQ(py::add_days(py::Date{2024, 2, 28}, 1), (py::Date{2024, 2, 29}));
  // Going back 366 days covers exactly one year here, because the stretch contains 29 February
  // 2024.
  EXPECT_EQ(py::add_days(py::Date{2024, 3, 1}, -366), (py::Date{2023, 3, 1}));
  EXPECT_THROW(py::add_days(py::Date{9999, 12, 31}, 1), py::OverflowError);
  EXPECT_THROW(py::add_microseconds(py::DateTime{1, 1, 1}, -1), py::OverflowError);
  EXPECT_EQ(py::str(py::DateTime{2024, 1, 5, 10, 20, 30, 5}), "2024-01-05 10:20:30.000005");
  EXPECT_LT((py::DateTime{2024, 1, 5, 10}), (py::DateTime{2024, 1, 5, 10, 0, 0, 1}));
}

namespace {
// Runs the body under a fixed zone given as a POSIX rule, restoring TZ afterwards.
struct ScopedTz {
  // Means something only when `had` is true.
  std::string old;
  bool had;
  explicit ScopedTz(const char* tz) {
    const char* o = std::getenv("TZ");
    had = o != nullptr;
    // Copied before setenv runs, because changing the variable can invalidate the pointer getenv
    // returned.
    if (had) old = o;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ; the destructor needs the same call after restoring
    // the old state.
    tzset();
  }
  ~ScopedTz() {
    if (had) {
      setenv("TZ", old.c_str(), 1);
    } else {
      // TZ was not set before, so it is removed again and not left with a value.
      unsetenv("TZ");
    }
    tzset();
  }
};
}  // namespace

TEST(PyDateTime, LocalWallTimeFollowsTheZone) {
  // POSIX rules count the offset westwards, so "-5:30" is a zone 5 hours 30 minutes ahead of UTC,
  // and timestamp 0 reads as 05:30.
  ScopedTz tz("<+0530>-5:30");
  EXPECT_EQ(py::from_timestamp_local(0.0), (py::DateTime{1970, 1, 1, 5, 30}));
  // Half a microsecond before the epoch lies midway between -1 and 0, and the tie goes to the even
  // 0.
  EXPECT_EQ(py::from_timestamp_local(-0.0000005), (py::DateTime{1970, 1, 1, 5, 30}));  // half-even
  // now_local and utcnow read one clock: they differ by the zone's offset.
  double diff = py::seconds_between(py::utcnow(), py::now_local());
  // 5.5 hours are 19800 seconds; the tolerance covers the time that passes between the two clock
  // readings.
  EXPECT_NEAR(diff, 5.5 * 3600, 2.0);
  double a = py::monotonic_seconds();
  EXPECT_LE(a, py::monotonic_seconds());
}
