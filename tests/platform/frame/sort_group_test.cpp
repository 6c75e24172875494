// Radix sort and hash group-by on frames large enough to leave the small-input paths,
// against straightforward reference implementations; and the ordering rules the
// transformation language relies on (nulls last in both directions, stable ties, missing keys
// as groups of their own in first-appearance order).
#include "platform/frame/errors.h"
#include "platform/frame/factorize.h"
#include "platform/frame/group_by.h"
#include "platform/frame/records.h"
#include "platform/frame/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>

using namespace vx::frame;

namespace {

struct Mixed {
  Frame frame;
  std::vector<std::int64_t> a;
  std::vector<double> b;  // NaN = missing
  std::vector<std::string> c;
  std::vector<bool> c_missing;
};

Mixed mixed(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Mixed m;
  StringArena text;
  std::vector<NullKind> nulls;
  for (std::size_t i = 0; i < n; ++i) {
    m.a.push_back(static_cast<std::int64_t>(rng() % 7) - 3 + (rng() % 50 == 0 ? (1LL << 40) : 0));
    m.b.push_back(rng() % 9 == 0 ? NAN : (static_cast<double>(rng() % 200) - 100) / 8.0);
    const bool miss = rng() % 11 == 0;
    m.c_missing.push_back(miss);
    m.c.push_back(miss ? "" : "k" + std::to_string(rng() % 13));
    text.push_back(m.c.back());
    nulls.push_back(miss ? NullKind::nan : NullKind::present);
  }
  m.frame = Frame::from_columns({{"a", Column::int64(m.a)},
                                 {"b", Column::float64(m.b)},
                                 {"c", Column::string(std::move(text), std::move(nulls))}});
  return m;
}

// -1: x before y, 1: after, 0: tie; missing always last.
int compare_b(double x, double y, bool asc) {
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) == std::isnan(y) ? 0 : (std::isnan(x) ? 1 : -1);
  if (x == y) return 0;
  return ((x < y) == asc) ? -1 : 1;
}

TEST(FrameSort, RadixOrderMatchesAStableReferenceSort) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    const Mixed m = mixed(5000, seed);
    for (const auto& dirs : {std::vector<bool>{true, false, true}, std::vector<bool>{false, true, false}}) {
      const std::vector<std::int64_t> got =
          argsort(m.frame, {{"c", dirs[0]}, {"b", dirs[1]}, {"a", dirs[2]}});
      std::vector<std::int64_t> want(m.a.size());
      std::iota(want.begin(), want.end(), 0);
      std::stable_sort(want.begin(), want.end(), [&](std::int64_t x, std::int64_t y) {
        if (m.c_missing[x] != m.c_missing[y]) return !m.c_missing[x];
        if (!m.c_missing[x] && m.c[x] != m.c[y]) return (m.c[x] < m.c[y]) == dirs[0];
        if (int r = compare_b(m.b[x], m.b[y], dirs[1])) return r < 0;
        if (m.a[x] != m.a[y]) return (m.a[x] < m.a[y]) == dirs[2];
        return false;
      });
      EXPECT_EQ(got, want) << "seed " << seed;
    }
  }
}

TEST(FrameSort, MissingValuesLastInBothDirectionsAndTiesStable) {
  // Scores 5, missing, 5, 7 in input order.
  const Frame f = Frame::from_columns({{"score", Column::float64({5, NAN, 5, 7})}});
  EXPECT_EQ(argsort(f, {{"score", false}}), (std::vector<std::int64_t>{3, 0, 2, 1}));
  EXPECT_EQ(argsort(f, {{"score", true}}), (std::vector<std::int64_t>{0, 2, 3, 1}));
  EXPECT_EQ(argsort(f, {{"score", true}}, NaPosition::first), (std::vector<std::int64_t>{1, 0, 2, 3}));
  // Texts by code point: capitals first, "10" before "9".
  const Frame t = Frame::from_columns({{"s", Column::strings({"b", "B", "9", "10", "a"})}});
  EXPECT_EQ(argsort(t, {{"s", true}}), (std::vector<std::int64_t>{3, 2, 1, 4, 0}));
  // Texts that come in order keep their rows (ties too); one out of place at the end, a
  // missing text or a descending sort still sort; "é" (two bytes) comes after "z".
  const Frame in_order = Frame::from_columns({{"s", Column::strings({"B", "a", "a", "b", "z", "\xc3\xa9"})}});
  EXPECT_EQ(argsort(in_order, {{"s", true}}), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(argsort(in_order, {{"s", false}}), (std::vector<std::int64_t>{5, 4, 3, 1, 2, 0}));
  const Frame last_out = Frame::from_columns({{"s", Column::strings({"a", "b", "c", "d", "e", "A"})}});
  EXPECT_EQ(argsort(last_out, {{"s", true}}), (std::vector<std::int64_t>{5, 0, 1, 2, 3, 4}));
  const Frame with_missing = Frame::from_columns({{"s", Column::object({Json("a"), Json(nullptr), Json("b")})}});
  EXPECT_EQ(argsort(with_missing, {{"s", true}}), (std::vector<std::int64_t>{0, 2, 1}));
  // Object columns order by value; texts beside numbers cannot be ordered.
  const Frame o =
      Frame::from_columns({{"o", Column::object({Json(2), Json(1.5), Json(nullptr), Json(true)})}});
  EXPECT_EQ(argsort(o, {{"o", true}}), (std::vector<std::int64_t>{3, 1, 0, 2}));
  const Frame bad = Frame::from_columns({{"o", Column::object({Json(2), Json("x")})}});
  EXPECT_THROW(argsort(bad, {{"o", true}}), TypeError);
}

TEST(FrameGroupBy, MissingKeysFormGroupsInFirstAppearanceOrder) {
  const Frame f = from_records(Json::parse(R"([{"k": "B", "v": 1}, {"k": null, "v": 2},
                                              {"k": "A", "v": 3}, {"k": "B", "v": null}])"));
  const Frame g =
      group_by(f, {"k"}, {{"v", AggFunc::sum, "s"}, {"v", AggFunc::count, "n"}, {"", AggFunc::size, "rows"}},
               {.sort = false, .dropna = false});
  EXPECT_EQ(to_records(g), Json::parse(R"([{"k": "B", "s": 1.0, "n": 1, "rows": 2},
                                           {"k": null, "s": 2.0, "n": 1, "rows": 1},
                                           {"k": "A", "s": 3.0, "n": 1, "rows": 1}])"));
  // Defaults: sorted keys, missing keys left out.
  EXPECT_EQ(to_records(group_by(f, {"k"}, {{"v", AggFunc::mean, "m"}})),
            Json::parse(R"([{"k": "A", "m": 3.0}, {"k": "B", "m": 1.0}])"));
  // A group without values: sum 0, mean/min/max missing, nunique 0.
  const Frame empty =
      group_by(f.filter(std::vector<std::uint8_t>{0, 0, 0, 1}), {"k"},
               {{"v", AggFunc::sum, "s"}, {"v", AggFunc::max, "x"}, {"v", AggFunc::nunique, "u"}});
  EXPECT_EQ(to_records(empty), Json::parse(R"([{"k": "B", "s": 0.0, "x": null, "u": 0}])"));
  EXPECT_THROW(group_by(f, {"zz"}, {}), KeyError);
  EXPECT_THROW(group_by(f, {"v"}, {{"k", AggFunc::mean, "m"}}), TypeError);
  // A spread of date-times would be a time span; moments of texts among general values fail.
  const Frame moments = Frame::from_columns(
      {{"k", Column::int64({1, 1})},
       {"d", Column::datetime({0, 86400000000000})},
       {"o", Column::object({Json("a"), Json(1)})}});
  for (AggFunc spread : {AggFunc::std, AggFunc::var})
    EXPECT_THROW(group_by(moments, {"k"}, {{"d", spread, "s"}}), TypeError);
  EXPECT_THROW(group_by(moments, {"k"}, {{"o", AggFunc::mean, "m"}}), TypeError);
  EXPECT_THROW(group_by(moments, {"k"}, {{"o", AggFunc::std, "s"}}), TypeError);
  // Texts that read as numbers have no moments either (the library converts a single text and
  // concatenates several: the mean of "10" and "2.5" comes out 51.25 there).
  const Frame number_texts = Frame::from_columns(
      {{"k", Column::int64({1, 1, 2})}, {"t", Column::from_json(std::vector<Json>{"10", "2.5", "7"})}});
  for (AggFunc m : {AggFunc::mean, AggFunc::median, AggFunc::std, AggFunc::var})
    EXPECT_THROW(group_by(number_texts, {"k"}, {{"t", m, "m"}}), TypeError);
  // A row whose key is missing belongs to no group: its value is never converted. Texts that
  // hold only missing values have NaN moments.
  const Frame kept = Frame::from_columns({{"k", Column::float64({1.0, std::nan("")})},
                                          {"o", Column::object({Json(2), Json("x")})},
                                          {"t", Column::from_json(std::vector<Json>{nullptr, "x"})}});
  for (AggFunc m : {AggFunc::mean, AggFunc::median, AggFunc::std, AggFunc::var}) {
    const Frame g = group_by(kept, {"k"}, {{"o", m, "o"}, {"t", m, "t"}});
    EXPECT_EQ(g.column("o").dtype(), "float64");
    EXPECT_EQ(to_records(g), Json::parse(m == AggFunc::std || m == AggFunc::var ? R"([{"k": 1.0, "o": null, "t": null}])"
                                                                                : R"([{"k": 1.0, "o": 2.0, "t": null}])"));
  }
}

TEST(FrameGroupBy, HashedKeysMatchAReferenceMap) {
  // Keys spread too widely for direct addressing, texts and floats as second and third keys.
  std::mt19937 rng(7);
  const std::size_t n = 20000;
  std::vector<std::int64_t> k1(n);
  std::vector<double> k3(n), v(n);
  std::vector<std::string> k2(n);
  std::map<std::tuple<std::int64_t, std::string, double>, std::pair<double, std::int64_t>> want;
  for (std::size_t i = 0; i < n; ++i) {
    k1[i] = static_cast<std::int64_t>(rng() % 40) * 1'000'000'000'007LL;
    k2[i] = "s" + std::to_string(rng() % 5);
    k3[i] = (rng() % 3) * 0.5;
    v[i] = rng() % 100;
    auto& w = want[{k1[i], k2[i], k3[i]}];
    w.first += v[i];
    ++w.second;
  }
  const Frame f = Frame::from_columns({{"k1", Column::int64(k1)},
                                       {"k2", Column::strings(k2)},
                                       {"k3", Column::float64(k3)},
                                       {"v", Column::float64(v)}});
  const Frame g = group_by(f, {"k1", "k2", "k3"}, {{"v", AggFunc::sum, "s"}, {"", AggFunc::size, "n"}});
  ASSERT_EQ(g.num_rows(), want.size());
  std::size_t r = 0;
  for (const auto& [key, sums] : want) {  // std::map order = sorted group order
    EXPECT_EQ(g.column("k1").ints()[r], std::get<0>(key));
    EXPECT_EQ(g.column("k2").str(r), std::get<1>(key));
    EXPECT_EQ(g.column("k3").floats()[r], std::get<2>(key));
    EXPECT_EQ(g.column("s").floats()[r], sums.first);
    EXPECT_EQ(g.column("n").ints()[r], sums.second);
    ++r;
  }
}

TEST(FrameFactorize, NumbersCompareByValueAndMissingValuesShareOneCode) {
  const Column o = Column::object({Json(1), Json(1.0), Json("1"), Json(nullptr), Json(NAN)});
  const Factorized f = factorize(o, true);
  EXPECT_EQ(f.codes, (std::vector<Code>{0, 0, 1, 2, 2}));
  EXPECT_EQ(nunique(Column::float64({0.0, -0.0, NAN})), 1u);
  // Python's equality: True is 1, and integers beyond 2**53 stay apart from their nearest float.
  EXPECT_EQ(nunique(Column::object({Json(1), Json(true), Json(1.0)})), 1u);
  EXPECT_EQ(nunique(Column::object({Json(9007199254740993LL), Json(9007199254740992.0)})), 2u);
  EXPECT_EQ(unique(Column::strings({"b", "a", "b"})).str(1), "a");
}

}  // namespace
