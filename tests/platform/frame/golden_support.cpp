// Golden-table readers and frame comparison for the frame tests.
#include "golden_support.h"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace vx::frame::testing {

namespace {

bool near(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (std::isinf(a) || std::isinf(b)) return a == b;
  return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

}  // namespace

const std::vector<Json>& golden_cases(const std::string& kind) {
  // Filled on the first call and kept until exit, so returned references stay valid across tests.
  // A file that can't be read or parsed makes that call throw, and the next call tries again.
  static const std::map<std::string, std::vector<Json>> by_kind = [] {
    std::ifstream in(std::string(VX_FIXTURES_DIR) + "/platform/frame/golden.json");
    std::stringstream text;
    text << in.rdbuf();
    const Json all = Json::parse(text.str());
    std::map<std::string, std::vector<Json>> m;
    for (const Json& c : all.at("cases")) m[c.at("kind").get<std::string>()].push_back(c);
    return m;
  }();
  // An unknown kind gets this shared empty list, and a loop over it passes without a check.
  static const std::vector<Json> none;
  const auto it = by_kind.find(kind);
  return it == by_kind.end() ? none : it->second;
}

void expect_same_column(const Column& got, const Column& want, const std::string& what) {
  // Leaves only this function, not the calling test, before the loop could read past the shorter
  // column.
  ASSERT_EQ(got.size(), want.size()) << what;
  EXPECT_EQ(got.dtype(), want.dtype()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const bool gm = got.is_null(i), wm = want.is_null(i);
    EXPECT_EQ(gm, wm) << what << " row " << i << ": " << got.json_at(i, false).dump() << " vs "
                      << want.json_at(i, false).dump();
    // None and NaN print differently in text and object columns; timestamps are no texts.
    if (got.type() == want.type() && (got.type() == Type::string || got.type() == Type::object)) {
      EXPECT_EQ(got.null_kind(i), want.null_kind(i)) << what << " row " << i << " (None or NaN)";
    }
    EXPECT_EQ(got.is_stamp(i), want.is_stamp(i)) << what << " row " << i << " (timestamp or not)";
    if (gm || wm) continue;
    const Scalar a = got.at(i), b = want.at(i);
    if ((a.kind() == Scalar::Kind::float64 || a.kind() == Scalar::Kind::int64) &&
        (b.kind() == Scalar::Kind::float64 || b.kind() == Scalar::Kind::int64)) {
      EXPECT_TRUE(near(a.to_double(), b.to_double()))
          << what << " row " << i << ": " << a.to_double() << " vs " << b.to_double();
    } else {
      EXPECT_EQ(got.json_at(i).dump(), want.json_at(i).dump()) << what << " row " << i;
    }
  }
}

void expect_same_frame(const Frame& got, const Frame& want, const std::string& what) {
  ASSERT_EQ(got.columns(), want.columns()) << what;
  ASSERT_EQ(got.num_rows(), want.num_rows()) << what;
  for (std::size_t c = 0; c < got.num_columns(); ++c)
    expect_same_column(got.column_at(c), want.column_at(c), what + " column " + got.columns()[c]);
  expect_same_column(got.index(), want.index(), what + " row labels");
}

void expect_near_values(const std::vector<double>& got, const Json& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(near(got[i], number(want[i])))
        << what << " [" << i << "]: " << got[i] << " vs " << want[i].dump();
}

}  // namespace vx::frame::testing
