// DuckDB's text forms of values without a native C++ counterpart.
#include "platform/sql/duckdb_text.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace vx::sql::duckdb::detail {
namespace {

// Renders raw DuckDB values as text, adding to the end of the caller's string and leaving what it
// already holds untouched. The calendar functions build on each other: append_timestamp splits its
// microseconds into a day and a time of day for append_date and append_time, and append_time_tz
// rebuilds microseconds for append_time. The signed 128-bit and decimal forms take the magnitude
// as unsigned and share append_uint128. No state is kept between calls.
constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
constexpr std::int64_t kMicrosPerHour = 60 * kMicrosPerMinute;
constexpr std::int64_t kMicrosPerDay = 24 * kMicrosPerHour;

// The width is a minimum: 7 at width 2 gives "07", while 100 hours stay "100". The buffer holds
// the 20 digits of the largest 64-bit value, so to_chars cannot run out of room.
void append_padded(std::string& out, std::uint64_t v, int width) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  for (int pad = width - static_cast<int>(end - buf); pad > 0; --pad) out += '0';
  out.append(buf, end);
}

void append_signed(std::string& out, std::int64_t v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// ".5", ".000001": the fraction with trailing zeros dropped; nothing for zero.
void append_fraction(std::string& out, std::uint64_t value, int digits) {
  // Returning here also guarantees a non-zero digit below, so the trimming loop stops before the
  // point would stand alone.
  if (value == 0) return;
  char buf[12];
  // Filling from the right keeps leading zeros: 1 with 6 digits becomes "000001". The value must
  // be below 10^digits, and digits may not exceed the 12 bytes of the buffer.
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  int len = digits;
  while (len > 0 && buf[len - 1] == '0') --len;
  out += '.';
  out.append(buf, static_cast<std::size_t>(len));
}

// The separating space depends on `out` being empty, so append_interval passes its own local
// string rather than the caller's, which may already hold text.
void append_unit(std::string& out, std::int64_t v, const char* unit) {
  if (!out.empty()) out += ' ';
  append_signed(out, v);
  out += ' ';
  out += unit;
  if (v != 1 && v != -1) out += 's';
}

}  // namespace

void append_interval(std::string& out, const duckdb_interval& v) {
  std::string text;
  if (v.months != 0) {
    // Division truncates toward zero, so both parts keep the sign of the total: 14 gives "1 year 2
    // months" and -14 gives "-1 year -2 months".
    std::int32_t years = v.months / 12;
    std::int32_t months = v.months - years * 12;
    if (years != 0) append_unit(text, years, "year");
    if (months != 0) append_unit(text, months, "month");
  }
  if (v.days != 0) append_unit(text, v.days, "day");
  if (v.micros != 0) {
    if (!text.empty()) text += ' ';
    std::uint64_t micros;
    if (v.micros < 0) {
      text += '-';
      micros = static_cast<std::uint64_t>(-(v.micros + 1)) + 1;  // safe for INT64_MIN
    } else {
      micros = static_cast<std::uint64_t>(v.micros);
    }
    // Hours are not carried into days, because an interval stores its days separately: 25 hours
    // print as "25:00:00".
    std::uint64_t hours = micros / kMicrosPerHour;
    micros -= hours * kMicrosPerHour;
    std::uint64_t minutes = micros / kMicrosPerMinute;
    micros -= minutes * kMicrosPerMinute;
    std::uint64_t seconds = micros / kMicrosPerSecond;
    micros -= seconds * kMicrosPerSecond;
    append_padded(text, hours, 2);
    text += ':';
    append_padded(text, minutes, 2);
    text += ':';
    append_padded(text, seconds, 2);
    append_fraction(text, micros, 6);
  } else if (text.empty()) {
    // Reached only when months, days and micros are all zero; an interval of exactly one day stays
    // "1 day" with no time part.
    text = "00:00:00";
  }
  out += text;
}

void append_uuid(std::string& out, const duckdb_hugeint& v) {
  static const char* hex = "0123456789abcdef";
  // DuckDB flips the top bit so that UUIDs sort as unsigned numbers.
  std::uint64_t upper = static_cast<std::uint64_t>(v.upper) ^ (std::uint64_t{1} << 63);
  // The upper half goes first, and `digit` runs on over both halves, so the dashes fall before hex
  // digits 8, 12, 16 and 20 of the 32.
  std::uint64_t parts[2] = {upper, v.lower};
  int digit = 0;
  for (std::uint64_t part : parts) {
    for (int shift = 60; shift >= 0; shift -= 4) {
      if (digit == 8 || digit == 12 || digit == 16 || digit == 20) out += '-';
      out += hex[(part >> shift) & 0xf];
      ++digit;
    }
  }
}

// Expects a non-negative count, since the value is read as unsigned. Hours are not reduced modulo
// 24, so 86400000000 prints as "24:00:00".
void append_time(std::string& out, std::int64_t micros, int nanos) {
  std::uint64_t m = static_cast<std::uint64_t>(micros);
  append_padded(out, m / kMicrosPerHour, 2);
  out += ':';
  append_padded(out, m / kMicrosPerMinute % 60, 2);
  out += ':';
  append_padded(out, m / kMicrosPerSecond % 60, 2);
  if (nanos > 0) {
    // The extra nanoseconds go below the microseconds: 500000 with nanos 7 becomes 500000007,
    // printed as ".500000007". With nanos 0 or -1 six digits are enough.
    append_fraction(out, (m % kMicrosPerSecond) * 1000 + static_cast<std::uint64_t>(nanos), 9);
  } else {
    append_fraction(out, m % kMicrosPerSecond, 6);
  }
}

void append_time_tz(std::string& out, std::uint64_t bits) {
  duckdb_time_tz_struct t = duckdb_from_time_tz(duckdb_time_tz{bits});
  std::int64_t micros = ((t.time.hour * 60LL + t.time.min) * 60 + t.time.sec) * kMicrosPerSecond + t.time.micros;
  append_time(out, micros);
  std::int32_t offset = t.offset;
  out += offset < 0 ? '-' : '+';
  // The sign is already written, so the divisions below work on the magnitude: -19800 seconds
  // gives "-05:30".
  if (offset < 0) offset = -offset;
  append_padded(out, static_cast<std::uint64_t>(offset / 3600), 2);
  int minutes = offset / 60 % 60;
  int seconds = offset % 60;
  // Minutes are written even when zero if seconds follow, so an offset of 3601 reads "+01:00:01"
  // and not "+01:01".
  if (minutes != 0 || seconds != 0) {
    out += ':';
    append_padded(out, static_cast<std::uint64_t>(minutes), 2);
  }
  if (seconds != 0) {
    out += ':';
    append_padded(out, static_cast<std::uint64_t>(seconds), 2);
  }
}

void append_date(std::string& out, std::int32_t days) {
  duckdb_date d{days};
  // The infinities are special day counts, not calendar days, so they must be caught before the
  // conversion to year, month and day.
  if (!duckdb_is_finite_date(d)) {
    out += days < 0 ? "-infinity" : "infinity";
    return;
  }
  duckdb_date_struct s = duckdb_from_date(d);
  std::int64_t year = s.year;
  bool bc = year <= 0;
  if (bc) year = 1 - year;  // year 0 is 1 BC
  append_padded(out, static_cast<std::uint64_t>(year), 4);
  out += '-';
  append_padded(out, static_cast<std::uint64_t>(s.month), 2);
  out += '-';
  append_padded(out, static_cast<std::uint64_t>(s.day), 2);
  if (bc) out += " (BC)";
}

void append_timestamp(std::string& out, std::int64_t micros, int nanos, bool utc_suffix) {
  if (!duckdb_is_finite_timestamp(duckdb_timestamp{micros})) {
    // Returns before the suffix, so an infinite value never gets "+00".
    out += micros < 0 ? "-infinity" : "infinity";
    return;
  }
  std::int64_t days = micros / kMicrosPerDay;
  std::int64_t rest = micros % kMicrosPerDay;
  // Turns truncating division into rounding down, so that append_time gets a non-negative rest: -1
  // microsecond becomes day -1 with 86399999999, that is 1969-12-31 23:59:59.999999.
  if (rest < 0) {
    rest += kMicrosPerDay;
    --days;
  }
  append_date(out, static_cast<std::int32_t>(days));  // the era mark, if any, stays after the date
  out += ' ';
  append_time(out, rest, nanos);
  if (utc_suffix) out += "+00";
}

void append_bit(std::string& out, std::string_view bytes) {
  if (bytes.empty()) return;
  // The first byte counts the unused high bits of the first data byte: padding 4 followed by 0xF5
  // prints "0101".
  int padding = static_cast<unsigned char>(bytes[0]);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    for (int bit = 7; bit >= 0; --bit) {
      if (i == 1 && 7 - bit < padding) continue;
      out += (byte >> bit) & 1 ? '1' : '0';
    }
  }
}

void append_bignum(std::string& out, std::string_view bytes) {
  // Three header bytes (top bit set for non-negative numbers), then the magnitude big-endian;
  // negative numbers have header and magnitude inverted.
  if (bytes.size() < 3) return;
  bool negative = (static_cast<unsigned char>(bytes[0]) & 0x80) == 0;
  std::vector<std::uint32_t> limbs;  // base 2^8 digits, most significant first
  limbs.reserve(bytes.size() - 3);
  for (std::size_t i = 3; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    limbs.push_back(negative ? static_cast<unsigned char>(~b) : b);
  }
  // Repeated division by 10^9 of the big-endian byte string.
  std::vector<std::uint32_t> chunks;
  while (!limbs.empty()) {
    std::uint64_t rem = 0;
    std::vector<std::uint32_t> next;
    next.reserve(limbs.size());
    for (std::uint32_t limb : limbs) {
      std::uint64_t cur = (rem << 8) | limb;
      // `rem` is below 10^9, so `cur` is below 256 * 10^9 and the quotient digit fits in a byte
      // again.
      std::uint32_t q = static_cast<std::uint32_t>(cur / 1000000000u);
      rem = cur % 1000000000u;
      // Dropping leading zero digits shortens the number on each pass, which ends the loop and
      // keeps the top chunk non-zero unless the whole number is zero.
      if (!next.empty() || q != 0) next.push_back(q);
    }
    chunks.push_back(static_cast<std::uint32_t>(rem));
    limbs.swap(next);
  }
  if (chunks.empty()) chunks.push_back(0);
  bool zero = chunks.size() == 1 && chunks[0] == 0;
  if (negative && !zero) out += '-';
  // Chunks were collected least significant first. Only the top one goes unpadded: chunks 5 and 1
  // make 1000000005.
  append_padded(out, chunks.back(), 1);
  for (std::size_t i = chunks.size() - 1; i-- > 0;) append_padded(out, chunks[i], 9);
}

void append_uint128(std::string& out, UInt128 v) {
  char buf[40];
  int pos = sizeof buf;
  // The body runs at least once, so zero gives "0". The largest value has 39 digits and fits the
  // 40-byte buffer.
  do {
    buf[--pos] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  out.append(buf + pos, sizeof buf - static_cast<std::size_t>(pos));
}

void append_int128(std::string& out, Int128 v) {
  if (v < 0) {
    out += '-';
    // Adding 1 before negating keeps the smallest Int128 from overflowing, as its magnitude has no
    // signed counterpart.
    append_uint128(out, static_cast<UInt128>(-(v + 1)) + 1);
  } else {
    append_uint128(out, static_cast<UInt128>(v));
  }
}

void append_decimal(std::string& out, Int128 v, int scale) {
  UInt128 magnitude = v < 0 ? static_cast<UInt128>(-(v + 1)) + 1 : static_cast<UInt128>(v);
  if (v < 0) out += '-';
  std::string digits;
  append_uint128(digits, magnitude);
  if (scale <= 0) {
    out += digits;
    return;
  }
  if (digits.size() <= static_cast<std::size_t>(scale)) {
    // Pads until one digit stands before the point: 5 at scale 3 becomes "0005" and prints as
    // "0.005".
    digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
  }
  out.append(digits, 0, digits.size() - static_cast<std::size_t>(scale));
  out += '.';
  out.append(digits, digits.size() - static_cast<std::size_t>(scale), std::string::npos);
}

void append_blob_escaped(std::string& out, std::string_view bytes) {
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : bytes) {
    // Backslash and both quotes are escaped along with the unprintable bytes, so a backslash in
    // the output always starts an escape: the byte 0x5C becomes "\x5C".
    if (c >= 32 && c <= 126 && c != '\\' && c != '\'' && c != '"') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
}

bool append_double(std::string& out, double v) {
  if (!std::isfinite(v)) return false;
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
  return true;
}

bool append_float(std::string& out, float v) {
  if (!std::isfinite(v)) return false;
  char buf[32];
  // Uses the float overload on purpose: 0.1f gives "0.1", whereas widening it to double first
  // would give 0.10000000149011612.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
  return true;
}

void append_json_string(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the control character
    // test below; as unsigned they are copied through, which keeps UTF-8 sequences whole.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xf];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace vx::sql::duckdb::detail
