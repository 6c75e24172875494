// Hash and direct-address factorization of typed columns (see factorize.h).
#include "platform/frame/factorize.h"

#include "platform/frame/json_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

namespace vx::frame {

namespace {

// Gives each distinct value of a column a dense code in order of first appearance. Integers,
// times, booleans and float bit patterns become 64-bit keys for factorize_ints, while texts and
// object cells go through CodeTable with their own hash and equality test. On each path the next
// new code is the current n_codes, so n_codes and first_rows must grow together: first_rows[c] is
// the row that introduced code c. Several columns are folded pairwise into integer keys and
// factorized again, and unique and nunique read their answers from the result.
inline std::uint64_t mix(std::uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// A text's hash: texts of up to 16 bytes (most keys: names, categories, codes) from two words
// read over them (overlapping where shorter), longer ones by the library's hash.
inline std::uint64_t text_hash(std::string_view s) noexcept {
  const std::size_t n = s.size();
  const char* p = s.data();
  std::uint64_t a = 0, b = 0;
  // The two words together cover the whole text: for 11 bytes they are bytes 0 to 7 and 3 to 10.
  if (n >= 8 && n <= 16) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t x, y;
    std::memcpy(&x, p, 4);
    std::memcpy(&y, p + n - 4, 4);
    a = x;
    b = y;
  } else if (n > 0 && n < 4) {
    // Three bytes give positions 0, 1, 2; two give 0, 1, 1; one gives its byte three times.
    a = static_cast<unsigned char>(p[0]) | (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
        (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
  } else if (n > 16) {
    return mix(std::hash<std::string_view>{}(s));
  }
  // The length has to be mixed in: "a" and "aa" load the same three bytes above and would
  // otherwise collide.
  return mix(a ^ mix(b + n));
}

// Open-addressing table from a hashed key to its code; equality is the caller's.
class CodeTable {
 public:
  CodeTable() { resize(1024); }

  // The code of the key with hash h, or `fresh` after inserting it.
  template <class Eq>
  std::int64_t find_or_insert(std::uint64_t h, Eq&& eq, std::int64_t fresh) {
    // Linear probing from the hash's low bits. The caller passes its next unused code as fresh,
    // and recognises an insertion by getting that same value back.
    std::size_t i = h & mask_;
    while (true) {
      const std::int64_t c = codes_[i];
      // A negative code marks a free slot. Entries are not removed, so reaching one proves that
      // the key is absent.
      if (c < 0) break;
      // Comparing the stored hash first keeps eq, which may compare long texts, to likely matches.
      if (hashes_[i] == h && eq(c)) return c;
      i = (i + 1) & mask_;
    }
    hashes_[i] = h;
    codes_[i] = fresh;
    // At most half the slots stay filled, so a probe always meets a free one. In a table of 1024
    // the 513th key triggers the doubling.
    if (++count_ * 2 > codes_.size()) grow();
    return fresh;
  }

 private:
  // cap must be a power of two, or h & mask_ would not reach all slots; 1024 and its doublings
  // keep to that.
  void resize(std::size_t cap) {
    hashes_.assign(cap, 0);
    codes_.assign(cap, -1);
    mask_ = cap - 1;
  }
  void grow() {
    std::vector<std::uint64_t> hs = std::move(hashes_);
    std::vector<std::int64_t> cs = std::move(codes_);
    resize(cs.size() * 2);
    // The entries are already distinct, so they are placed by their stored hashes without calling
    // eq.
    for (std::size_t j = 0; j < cs.size(); ++j) {
      if (cs[j] < 0) continue;
      std::size_t i = hs[j] & mask_;
      while (codes_[i] >= 0) i = (i + 1) & mask_;
      hashes_[i] = hs[j];
      codes_[i] = cs[j];
    }
  }
  std::vector<std::uint64_t> hashes_;
  std::vector<std::int64_t> codes_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// Integer-like keys: a direct table when their range is small, hashing otherwise.
template <class IsMissing>
Factorized factorize_ints(const std::int64_t* data, std::size_t n, IsMissing is_missing, bool keep_missing) {
  // One pass finds the smallest and largest present key, then either a slot array or CodeTable
  // hands out the codes. data is not read for a missing row while looking for the range.
  Factorized f;
  f.codes.resize(n);
  std::int64_t missing_code = -1;
  std::vector<std::int64_t> keys;  // key of each code (hashed path); the missing code has none
  auto missing = [&](std::size_t i) {
    // The shared missing code is created at the first missing row, so it takes its place in the
    // order of appearance: 7, NaN, 9 gives 0, 1, 2 when missing values are kept and 0, -1, 1
    // otherwise.
    if (!keep_missing) return std::int64_t{-1};
    if (missing_code < 0) {
      missing_code = static_cast<std::int64_t>(f.n_codes++);
      f.first_rows.push_back(static_cast<std::int64_t>(i));
      keys.push_back(0);  // placeholder: codes index keys, and lookups skip the missing code
    }
    return missing_code;
  };
  bool any = false;
  std::int64_t lo = 0, hi = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (is_missing(i)) continue;
    const std::int64_t v = data[i];
    if (!any) {
      lo = hi = v;
      any = true;
    } else {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  // Subtracted as unsigned because hi - lo can exceed the signed range, as with keys near both
  // ends of int64.
  const std::uint64_t range = any ? static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) : 0;
  // With 1000 rows the limit is 4096, with 3000 rows it is 6000, so the array stays in proportion
  // to the input. The second bound caps it at 2^26 slots of four bytes, 256 MiB.
  if (any && range < std::max<std::uint64_t>(2 * n, 4096) && range < (1ULL << 26)) {
    // Both ends count: keys 10 to 12 have range 2 and need three slots.
    std::vector<Code> slot(range + 1, -1);
    for (std::size_t i = 0; i < n; ++i) {
      if (is_missing(i)) {
        f.codes[i] = static_cast<Code>(missing(i));
        continue;
      }
      Code& s = slot[static_cast<std::uint64_t>(data[i]) - static_cast<std::uint64_t>(lo)];
      if (s < 0) {
        s = static_cast<Code>(f.n_codes++);
        f.first_rows.push_back(static_cast<std::int64_t>(i));
      }
      f.codes[i] = static_cast<Code>(s);
    }
    return f;
  }
  CodeTable table;
  for (std::size_t i = 0; i < n; ++i) {
    if (is_missing(i)) {
      f.codes[i] = static_cast<Code>(missing(i));
      continue;
    }
    const std::int64_t v = data[i];
    const auto fresh = static_cast<std::int64_t>(f.n_codes);
    const std::int64_t c = table.find_or_insert(
        mix(static_cast<std::uint64_t>(v)),
        [&](std::int64_t code) { return code != missing_code && keys[code] == v; }, fresh);
    // Codes already in the table are below n_codes, so equality with fresh means the key was just
    // inserted.
    if (c == fresh) {
      ++f.n_codes;
      keys.push_back(v);
      f.first_rows.push_back(static_cast<std::int64_t>(i));
    }
    f.codes[i] = static_cast<Code>(c);
  }
  return f;
}

// Object cells hash and compare as Python's dict keys do: numbers and booleans by value
// (True == 1 == 1.0, exactly, also beyond 2**53), texts by content; timestamps by instant and
// never equal to anything else.
std::uint64_t json_hash(const Json& v) {
  // The hash must agree wherever json_same says equal, so true hashes as the integer 1.
  if (v.is_boolean()) return mix(v.get<bool>() ? 1 : 0);
  if (v.is_number_unsigned()) return mix(v.get<std::uint64_t>());
  if (v.is_number_integer()) return mix(static_cast<std::uint64_t>(v.get<std::int64_t>()));
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Whole numbers hash as the integer they equal.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d))
      return mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
    // Covers whole floats from 2^63 up to 2^64, which fit only the unsigned type, so they hash
    // like the equal unsigned integer.
    if (d >= 0 && d < 18446744073709551616.0 && d == std::trunc(d)) return mix(static_cast<std::uint64_t>(d));
    return mix(std::bit_cast<std::uint64_t>(d));
  }
  if (v.is_string()) return std::hash<std::string_view>{}(v.get_ref<const std::string&>());
  return std::hash<Json>{}(v);
}

bool is_python_number(const Json& v) { return v.is_number() || v.is_boolean(); }

// Numbers and booleans are compared across their types here; other pairs use the cells' own
// equality.
bool json_same(const Json& a, const Json& b) {
  if (is_python_number(a) && is_python_number(b)) return python_number_equal(a, b);
  return a == b;
}

}  // namespace

Factorized factorize(const Column& col, bool keep_missing) {
  const std::size_t n = col.size();
  switch (col.type()) {
    case Type::int64:
      return factorize_ints(
          col.ints().data(), n, [](std::size_t) { return false; }, keep_missing);
    case Type::datetime:
    case Type::timedelta: {
      const auto* d = col.ints().data();
      return factorize_ints(
          d, n, [d](std::size_t i) { return d[i] == kNaT; }, keep_missing);
    }
    case Type::boolean: {
      // Widened to int64 so that the integer path applies; with at most two keys it takes the slot
      // array.
      std::vector<std::int64_t> v(col.bools().begin(), col.bools().end());
      return factorize_ints(
          v.data(), n, [](std::size_t) { return false; }, keep_missing);
    }
    case Type::float64: {
      std::vector<std::int64_t> bits(n);
      const double* d = col.floats().data();
      for (std::size_t i = 0; i < n; ++i) {
        // -0.0 == 0 holds, so both zeros are stored as +0.0; their differing sign bits would
        // otherwise yield two codes.
        const double x = d[i] == 0 ? 0.0 : d[i];
        bits[i] = std::bit_cast<std::int64_t>(x);
      }
      // Missing rows are told by the original floats, so NaNs with different bit patterns still
      // share one treatment.
      return factorize_ints(
          bits.data(), n, [d](std::size_t i) { return std::isnan(d[i]); }, keep_missing);
    }
    case Type::string: {
      Factorized f;
      f.codes.resize(n);
      std::int64_t missing_code = -1;
      CodeTable table;
      // Views of the column's own texts, indexed by code; col must stay unchanged while they are
      // in use.
      std::vector<std::string_view> keys;
      const bool nulls = !col.text_nulls().empty();
      for (std::size_t i = 0; i < n; ++i) {
        if (nulls && col.text_nulls()[i] != NullKind::present) {
          if (keep_missing && missing_code < 0) {
            missing_code = static_cast<std::int64_t>(f.n_codes++);
            f.first_rows.push_back(static_cast<std::int64_t>(i));
            // An empty entry holds the missing code's place, so that later keys still line up with
            // their codes.
            keys.emplace_back();
          }
          f.codes[i] = static_cast<Code>(keep_missing ? missing_code : -1);
          continue;
        }
        const std::string_view s = col.str(i);
        const auto fresh = static_cast<std::int64_t>(f.n_codes);
        const std::int64_t c = table.find_or_insert(
            text_hash(s), [&](std::int64_t code) { return code != missing_code && keys[code] == s; }, fresh);
        if (c == fresh) {
          ++f.n_codes;
          keys.push_back(s);
          f.first_rows.push_back(static_cast<std::int64_t>(i));
        }
        f.codes[i] = static_cast<Code>(c);
      }
      return f;
    }
    case Type::object: {
      Factorized f;
      f.codes.resize(n);
      std::int64_t missing_code = -1;
      CodeTable table;
      // No separate key list is kept here: a code's value is looked up again through first_rows.
      const auto& obj = col.objects();
      const bool stamps = col.has_stamps();
      for (std::size_t i = 0; i < n; ++i) {
        const Json& v = obj[i];
        if (json_is_missing(v)) {
          if (keep_missing && missing_code < 0) {
            missing_code = static_cast<std::int64_t>(f.n_codes++);
            f.first_rows.push_back(static_cast<std::int64_t>(i));
          }
          f.codes[i] = static_cast<Code>(keep_missing ? missing_code : -1);
          continue;
        }
        const auto fresh = static_cast<std::int64_t>(f.n_codes);
        // Timestamps are hashed and matched by instant. Both equality tests check is_stamp on the
        // earlier row, so a timestamp and an ordinary cell stay apart even if their hashes meet.
        const bool ts = stamps && col.is_stamp(i);
        const std::int64_t c =
            ts ? table.find_or_insert(
                     mix(static_cast<std::uint64_t>(col.stamp(i))) ^ 0x5bd1e995ULL,
                     [&](std::int64_t code) {
                       const auto r = static_cast<std::size_t>(f.first_rows[code]);
                       return code != missing_code && col.is_stamp(r) && col.stamp(r) == col.stamp(i);
                     },
                     fresh)
               : table.find_or_insert(
                     json_hash(v),
                     [&](std::int64_t code) {
                       const auto r = static_cast<std::size_t>(f.first_rows[code]);
                       return code != missing_code && !(stamps && col.is_stamp(r)) && json_same(obj[r], v);
                     },
                     fresh);
        if (c == fresh) {
          ++f.n_codes;
          f.first_rows.push_back(static_cast<std::int64_t>(i));
        }
        f.codes[i] = static_cast<Code>(c);
      }
      return f;
    }
  }
  return {};
}

// Negative keys count as missing and come out as -1, which carries an incomplete row through the
// folding of several columns.
Factorized factorize_codes(std::span<const std::int64_t> keys) {
  const auto* d = keys.data();
  return factorize_ints(
      d, keys.size(), [d](std::size_t i) { return d[i] < 0; }, false);
}

Factorized factorize(std::span<const Column* const> cols, bool keep_missing) {
  if (cols.empty()) return {};
  Factorized acc = factorize(*cols[0], keep_missing);
  for (std::size_t k = 1; k < cols.size(); ++k) {
    const Factorized next = factorize(*cols[k], keep_missing);
    // At least 1, even when the next column has no present value at all.
    const auto width = static_cast<std::int64_t>(std::max<std::size_t>(next.n_codes, 1));
    std::vector<std::int64_t> combined(acc.codes.size());
    for (std::size_t i = 0; i < combined.size(); ++i) {
      const std::int64_t a = acc.codes[i], b = next.codes[i];
      // b is below width, so each pair has its own key: with width 3, the pair (2, 1) gives 7 and
      // no other pair does. The columns must be equally long, as rows are counted on the first.
      combined[i] = (a < 0 || b < 0) ? -1 : a * width + b;
    }
    // Made dense again after each column, so a stays below the row count and the products do not
    // grow from column to column.
    acc = factorize_codes(combined);
  }
  return acc;
}

LabelType distinct_label_type(const Column& col, bool bools, bool datetimes) {
  if (col.type() != Type::object) return label_type(col, bools, datetimes);
  // An object column is judged on one row per distinct present value, not on all its cells;
  // missing cells have no entry in first_rows.
  return label_type(col.take(factorize(col).first_rows), bools, datetimes);
}

Column unique(const Column& col) {
  // Missing values are kept so that their first row is among those taken.
  const Factorized f = factorize(col, true);
  return col.take(f.first_rows);
}

// For 1, NaN, NaN this is 1 with dropna and 2 without, since missing values share one code.
std::size_t nunique(const Column& col, bool dropna) { return factorize(col, !dropna).n_codes; }

}  // namespace vx::frame
