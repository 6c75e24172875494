// The total order of filter payloads.
#include "charts/spec/value_order.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::charts {

namespace {

using Json = vx::json::Json;

// The three number storages share a rank, so 2 and 2.0 go on to be compared by value. The last
// rank takes in kinds such as binary, which compare_values treats as equal to one another.
int rank(const Json& v) noexcept {
  switch (v.type()) {
    case Json::value_t::null: return 0;
    case Json::value_t::boolean: return 1;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return 2;
    case Json::value_t::string: return 3;
    case Json::value_t::array: return 4;
    case Json::value_t::object: return 5;
    default: return 6;
  }
}

template <typename T>
int three_way(const T& a, const T& b) noexcept {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// An integer against a finite double, exactly (no rounding of either side).
int compare_int_double(std::int64_t i, double d) noexcept {
  constexpr double two63 = 9223372036854775808.0;
  // Beyond these bounds the cast below would be undefined. The limit is 2^63 because a double
  // holds it exactly, which it cannot do for the largest int64. -2^63 itself passes, being the
  // smallest int64, and infinities stop here. NaN would slip past both tests, so the caller must
  // sort it out first.
  if (d >= two63) return -1;
  if (d < -two63) return 1;
  double t = std::trunc(d);
  auto ti = static_cast<std::int64_t>(t);
  if (i != ti) return three_way(i, ti);
  // With equal whole parts the fraction decides. For 2 against 2.5 it is 0.5, giving -1; for -2
  // against -2.5 it is -0.5, giving 1.
  return three_way(0.0, d - t);
}

int compare_uint_double(std::uint64_t u, double d) noexcept {
  constexpr double two64 = 18446744073709551616.0;
  // Every unsigned value is above a negative double. This must come before the cast, which is
  // undefined for -1.0 and below.
  if (d < 0) return 1;
  if (d >= two64) return -1;
  double t = std::trunc(d);
  auto tu = static_cast<std::uint64_t>(t);
  if (u != tu) return three_way(u, tu);
  return three_way(0.0, d - t);
}

int compare_numbers(const Json& a, const Json& b) noexcept {
  const bool af = a.is_number_float(), bf = b.is_number_float();
  if (af || bf) {
    const double ad = af ? a.get<double>() : 0.0, bd = bf ? b.get<double>() : 0.0;
    if (af && bf) {
      // Comparing the two NaN flags puts NaN after every number and makes two NaNs equal. A plain
      // < is false both ways for NaN and would make it equal to everything, which breaks the
      // order.
      if (std::isnan(ad) || std::isnan(bd)) return three_way<int>(std::isnan(ad), std::isnan(bd));
      return three_way(ad, bd);
    }
    if (af) {  // a is the double
      if (std::isnan(ad)) return 1;
      // The helpers take the integer first, so with the double on the left the result is negated.
      return b.is_number_unsigned() ? -compare_uint_double(b.get<std::uint64_t>(), ad)
                                    : -compare_int_double(b.get<std::int64_t>(), ad);
    }
    if (std::isnan(bd)) return -1;
    return a.is_number_unsigned() ? compare_uint_double(a.get<std::uint64_t>(), bd)
                                  : compare_int_double(a.get<std::int64_t>(), bd);
  }
  const bool au = a.is_number_unsigned(), bu = b.is_number_unsigned();
  if (!au && !bu) return three_way(a.get<std::int64_t>(), b.get<std::int64_t>());
  if (au && bu) return three_way(a.get<std::uint64_t>(), b.get<std::uint64_t>());
  if (au) {
    std::int64_t bi = b.get<std::int64_t>();
    // The sign is tested before the cast: -1 cast to unsigned would become 2^64 - 1 and sort above
    // almost everything.
    return bi < 0 ? 1 : three_way(a.get<std::uint64_t>(), static_cast<std::uint64_t>(bi));
  }
  std::int64_t ai = a.get<std::int64_t>();
  return ai < 0 ? -1 : three_way(static_cast<std::uint64_t>(ai), b.get<std::uint64_t>());
}

using Entry = std::pair<const std::string*, const Json*>;

// The entries point into obj, so no value is copied, and obj must outlive the result unchanged.
// Keys are unique within a record, so sorting by key alone settles the order.
std::vector<Entry> sorted_entries(const Json& obj) {
  std::vector<Entry> out;
  out.reserve(obj.size());
  for (auto it = obj.begin(); it != obj.end(); ++it) out.emplace_back(&it.key(), &it.value());
  std::sort(out.begin(), out.end(), [](const Entry& x, const Entry& y) { return *x.first < *y.first; });
  return out;
}

}  // namespace

int compare_values(const Json& a, const Json& b) noexcept {
  const int ra = rank(a), rb = rank(b);
  // Differing kinds are settled here, so false comes before 0 and each case below can read both
  // sides as the same kind.
  if (ra != rb) return three_way(ra, rb);
  switch (ra) {
    case 0: return 0;
    case 1: return three_way(a.get<bool>(), b.get<bool>());
    case 2: return compare_numbers(a, b);
    case 3: {
      // Byte order of UTF-8 is code-point order.
      int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case 4: {
      const std::size_t n = std::min(a.size(), b.size());
      for (std::size_t i = 0; i < n; ++i) {
        // The first differing element decides, so [1, 9] comes before [2]. Size counts only when
        // one list is a prefix of the other: [1] comes before [1, 0].
        if (int c = compare_values(a[i], b[i])) return c;
      }
      return three_way(a.size(), b.size());
    }
    case 5: {
      // Records of a few keys; sorting their entries costs less than any cached form.
      std::vector<Entry> ea, eb;
      // The function is noexcept, so an allocation failure that got out of the sorting would end
      // the program.
      try {
        ea = sorted_entries(a);
        eb = sorted_entries(b);
      } catch (...) {
        return three_way(a.size(), b.size());  // out of memory only
      }
      const std::size_t n = std::min(ea.size(), eb.size());
      for (std::size_t i = 0; i < n; ++i) {
        // At each position the key is compared before the value: {"a": 9} comes before {"b": 1},
        // and values matter once the keys agree.
        int c = ea[i].first->compare(*eb[i].first);
        if (c) return c < 0 ? -1 : 1;
        if (int v = compare_values(*ea[i].second, *eb[i].second)) return v;
      }
      return three_way(ea.size(), eb.size());
    }
    default: return 0;
  }
}

}  // namespace vx::charts
