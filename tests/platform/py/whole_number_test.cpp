// int() of JSON values: what each kind gives and which error each refusal raises.
#include "platform/py/errors.h"
#include "platform/py/whole_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace py = vx::py;
using vx::json::Json;

TEST(PyIntOf, EachKindOfValue) {
  // Floats are cut towards zero, so -2.9 gives -2 where a floor would give -3. Strings may carry
  // surrounding whitespace, a sign and underscores between digits. The last entry is stored
  // unsigned but still fits.
  const std::pair<Json, std::int64_t> cases[] = {
      {Json(42), 42},          {Json(-7), -7},       {Json(true), 1},           {Json(false), 0},
      {Json(2.9), 2},          {Json(-2.9), -2},     {Json(" 90 "), 90},        {Json("+6"), 6},
      {Json("-0"), 0},         {Json("1_000"), 1000}, {Json("\t12\n"), 12},
      {Json(std::uint64_t{9223372036854775807ull}), std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(py::int_of(value), expected) << value.dump();
}

TEST(PyIntOf, RefusalsRaisePythonsErrors) {
  EXPECT_THROW(py::int_of(Json("")), py::ValueError);
  EXPECT_THROW(py::int_of(Json("6.5")), py::ValueError);
  EXPECT_THROW(py::int_of(Json("abc")), py::ValueError);
  // As in Python, NaN is a ValueError while infinity is an OverflowError.
  EXPECT_THROW(py::int_of(Json(std::nan(""))), py::ValueError);
  EXPECT_THROW(py::int_of(Json(std::numeric_limits<double>::infinity())), py::OverflowError);
  // One more than the largest int64 value, so the first unsigned number that must be refused.
  EXPECT_THROW(py::int_of(Json(std::uint64_t{9223372036854775808ull})), py::OverflowError);
  // Caught by hand because the message is compared as well; FAIL() covers the case where nothing
  // is thrown.
  try {
    py::int_of(Json(nullptr));
    FAIL() << "no TypeError";
  } catch (const py::TypeError& e) {
    EXPECT_STREQ(e.what(), "int() argument must be a string, a bytes-like object or a real number, not 'NoneType'");
  }
  EXPECT_THROW(py::int_of(Json::array()), py::TypeError);
  EXPECT_THROW(py::int_of(Json::object()), py::TypeError);
}
