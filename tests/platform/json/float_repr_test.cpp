// The float writer against Python's repr: known texts of the edge values, then a seeded sweep
// compared with a plain reference built on std::to_chars.
#include "platform/json/float_format.h"
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Python's repr from the standard library's shortest scientific form, reshaped: the digits as
// the writer gave them before it had its own digit layout.
std::string reference_repr(double value) {
  char sci[64];
  const char* s = sci;
  const char* end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
  std::string out;
  if (*s == '-') {
    out += '-';
    ++s;
  }
  std::string digits(1, *s++);
  if (*s == '.')
    for (++s; *s != 'e'; ++s) digits += *s;
  ++s;  // 'e'
  const bool negative = *s == '-';
  int exponent = 0;
  for (++s; s < end; ++s) exponent = exponent * 10 + (*s - '0');
  if (negative) exponent = -exponent;
  const int count = int(digits.size());
  const int point = exponent + 1;
  if (point > -4 && point <= 16) {
    if (point <= 0) return out + "0." + std::string(size_t(-point), '0') + digits;
    if (point >= count) return out + digits + std::string(size_t(point - count), '0') + ".0";
    return out + digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
  }
  out += digits[0];
  if (count > 1) out += "." + digits.substr(1);
  char e[16];
  std::snprintf(e, sizeof e, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + e;
}

// What the writer puts in a buffer, checked to stay within the room it asks for.
std::string written(double value) {
  char buf[vx::json::detail::kFloatReprMax + 8];
  std::memset(buf, 'x', sizeof buf);
  char* end = vx::json::detail::write_float_repr(buf, value);
  for (size_t i = vx::json::detail::kFloatReprMax; i < sizeof buf; ++i)
    if (buf[i] != 'x') ADD_FAILURE() << "wrote past its room for " << reference_repr(value);
  return std::string(buf, end);
}

double from_bits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

TEST(FloatRepr, EdgeValuesAsPythonWritesThem) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0x0.0000000000001p-1022, "5e-324"},  // least subnormal
      {-0x0.0000000000001p-1022, "-5e-324"},
      {0x0.fffffffffffffp-1022, "2.225073858507201e-308"},  // greatest subnormal
      {0x0.05c0ab9347ed7p-1022, "5e-310"},
      {0x1p-1022, "2.2250738585072014e-308"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
      {0x1.5555555555555p+1022, "5.992310449541053e+307"},
      {1e16, "1e+16"},  // the first power of ten written with an exponent
      {-1e16, "-1e+16"},
      {9999999999999998.0, "9999999999999998.0"},  // the greatest below it, positional
      {1e15, "1000000000000000.0"},
      {4350000000000000.0, "4350000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {9007199254740992.0, "9007199254740992.0"},  // 2^53
      {9007199254740994.0, "9007199254740994.0"},
      {12345678901234567.0, "1.2345678901234568e+16"},  // 17 digits
      {123456789012345.6, "123456789012345.6"},
      {0.0001, "0.0001"},  // the least positional power of ten
      {0x1.a36e2eb1c432cp-14, "9.999999999999999e-05"},  // the greatest below it
      {0.00030000000000000003, "0.00030000000000000003"},
      {0.000123, "0.000123"},
      {1e-05, "1e-05"},
      {2.5e-07, "2.5e-07"},
      {9.5367431640625e-07, "9.5367431640625e-07"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {0.001, "0.001"},
      {1.5, "1.5"},
      {-1.0, "-1.0"},
      {7.0, "7.0"},
      {100.0, "100.0"},
      {123.456, "123.456"},
      {124500.25, "124500.25"},
      {1e21, "1e+21"},
      {1e22, "1e+22"},
      {1e23, "1e+23"},
      {1e100, "1e+100"},
      {1e-100, "1e-100"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.value), c.text);
    EXPECT_EQ(reference_repr(c.value), c.text);
    EXPECT_EQ(vx::json::float_repr(c.value), c.text);
  }
  EXPECT_EQ(vx::json::float_repr(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(vx::json::float_repr(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(FloatRepr, SweepMatchesReference) {
  std::mt19937_64 rng(20261231);
  std::vector<double> values;
  // Any bit pattern: every exponent and digit count, subnormals included.
  while (values.size() < 300'000) {
    const double d = from_bits(rng());
    if (std::isfinite(d)) values.push_back(d);
  }
  // A few random mantissas at every binary exponent.
  for (std::uint64_t e = 0; e < 2047; ++e)
    for (int k = 0; k < 8; ++k) values.push_back(from_bits((e << 52) | (rng() >> 12)));
  // Values with few decimals (sums of amounts, prices) and whole numbers up to 17 digits.
  for (int i = 0; i < 100'000; ++i) {
    const std::uint64_t r = rng();
    const double k = double((r >> 8) % (std::uint64_t(1) << (r % 54)));
    values.push_back(k / std::pow(10.0, double(r % 7)));
    values.push_back(-k * 0.25);
  }
  // Around the powers of ten, where the layout turns, and around 2^53.
  for (int p = -30; p <= 30; ++p) {
    double v = std::pow(10.0, p);
    for (int step = 0; step < 4; ++step) {
      values.push_back(v);
      values.push_back(std::nextafter(v, 0.0));
      v = std::nextafter(v, INFINITY);
    }
  }
  for (std::int64_t k = -8; k <= 16; ++k) values.push_back(double((std::int64_t(1) << 53) + k));

  int mismatches = 0;
  for (double v : values) {
    const std::string got = written(v), want = reference_repr(v);
    if (got != want && ++mismatches <= 10)
      ADD_FAILURE() << "bits " << std::hex << std::bit_cast<std::uint64_t>(v) << ": " << got
                    << " != " << want;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(FloatRepr, DumpsWritesEachFloatOfAnArray) {
  // The writer's buffer grows while the fixed-size copies touch bytes past each number.
  std::mt19937_64 rng(5);
  vx::json::Json values = vx::json::Json::array();
  std::string want = "[";
  for (int i = 0; i < 2000; ++i) {
    double d;
    do d = from_bits(rng()); while (!std::isfinite(d));
    if (i % 3 == 0) d = double(rng() % 1000000) / 100;
    values.push_back(d);
    if (i) want += ", ";
    want += reference_repr(d);
  }
  EXPECT_EQ(vx::json::dumps(values), want + "]");
}
