// Small helpers for the evaluator's tests: frames from literals, readable forms of columns
// and values, and the outcome of an expression or a script.
#pragma once

#include "data/transform/dsl_eval.h"
#include "data/transform/dsl_execute.h"
#include "data/transform/dsl_expr_parser.h"
#include "platform/frame/civil_time.h"
#include "platform/frame/datetime_parse.h"
#include "platform/frame/text_form.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace vx::transform::testing {

using vx::frame::Column;
using vx::frame::Frame;
using vx::frame::Json;
using vx::frame::Type;

inline Column ints(std::vector<std::int64_t> v) { return Column::int64(std::move(v)); }
inline Column reals(std::vector<double> v) { return Column::float64(std::move(v)); }
inline Column flags(std::vector<std::uint8_t> v) { return Column::boolean(std::move(v)); }
inline Column objects(std::vector<Json> v) { return Column::object(std::move(v)); }
// Texts; "\x01" marks a missing cell.
inline Column texts(const std::vector<std::string>& v) {
  vx::frame::StringArena a;
  std::vector<vx::frame::NullKind> nulls(v.size(), vx::frame::NullKind::present);
  bool any = false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const bool missing = v[i] == "\x01";
    // A missing cell still pushes an empty text, so the arena and the null list hold one entry per
    // row under the same index.
    a.push_back(missing ? "" : v[i]);
    // The comma keeps both assignments under the one `if`; `any` therefore stays false for a list
    // without a marker.
    if (missing) nulls[i] = vx::frame::NullKind::none, any = true;
  }
  // Without a missing cell the column gets an empty null list, not one filled with `present`.
  return Column::string(std::move(a), any ? std::move(nulls) : std::vector<vx::frame::NullKind>{});
}
// Must stay equal to the marker that texts() compares with, or the cell would turn into a
// one-character text.
inline const std::string NA = "\x01";
// Date-times from text ("" is missing).
inline Column times(const std::vector<std::string>& v) {
  std::vector<std::int64_t> ns;
  // A non-empty text has to be one that parse_datetime accepts, since its result is dereferenced
  // at once.
  for (const auto& s : v) ns.push_back(s.empty() ? vx::frame::kNaT : vx::frame::parse_datetime(s)->ns);
  return Column::datetime(std::move(ns));
}
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();

inline Frame frame(std::vector<std::pair<std::string, Column>> columns) {
  return Frame::from_columns(std::move(columns));
}

// dtype and cells: "int64[1, 2]", "float64[1.5, nan]", "str['a', None]",
// "object[1, 'a', None]", "bool[True]", "datetime[2024-01-31, NaT]".
inline std::string cells(const Column& c) {
  std::string out;
  switch (c.type()) {
    case Type::int64:
      out = "int64[";
      break;
    case Type::float64:
      out = "float64[";
      break;
    case Type::boolean:
      out = "bool[";
      break;
    case Type::string:
      out = "str[";
      break;
    case Type::datetime:
      out = "datetime[";
      break;
    case Type::object:
      out = "object[";
      break;
    case Type::timedelta:
      out = "timedelta[";
      break;
  }
  const vx::frame::CellText text(c);
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (i) out += ", ";
    if (c.type() == Type::string) {
      // repr puts quotes around a text, so the text 'None' cannot be confused with the bare None
      // of a missing cell.
      out += c.is_null(i) ? "None" : vx::py::repr(c.str(i));
    } else if (c.type() == Type::object) {
      // repr keeps the kinds in a mixed column apart: 1, 1.0 and '1' all read differently.
      out += vx::py::repr(c.objects()[i]);
    } else {
      out += text(i);
    }
  }
  return out + "]";
}

inline std::string value_text(const EvalValue& v) {
  // A column is printed with its dtype and brackets and a single value without them, so an
  // expected text also pins down which of the two an expression gave.
  if (is_column(v)) return cells(column_of(v));
  const Scalar& s = single(v);
  switch (s.kind()) {
    case Scalar::Kind::string:
      return vx::py::repr(s.as_string());
    case Scalar::Kind::object:
      return vx::py::repr(s.as_object());
    default:
      return text_form(s);
  }
}

// The value of an expression on `df`, or "error: <message>".
inline std::string eval(const Frame& df, const std::string& expression) {
  // Parsing and evaluation share one try, so a syntax error and a runtime error both come back as
  // text that a case can compare.
  try {
    ExpressionParser p(expression);
    return value_text(evaluate_expr(df, p.parse_full_expr()));
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

// "name: cells" per column, joined by " | ", or "error: <message>".
inline std::string frame_text(const Frame& df) {
  std::string out;
  // Cells are fetched by position, not by name, so two columns of the same name each print their
  // own cells.
  for (std::size_t i = 0; i < df.num_columns(); ++i)
    out += (i ? " | " : "") + df.columns()[i] + ": " + cells(df.column_at(i));
  return out;
}

inline std::string run(const Frame& df, const std::string& script) {
  try {
    // execute_dsl puts its own prefix on the message, so expected texts read "error: DSL runtime
    // error: ...".
    return frame_text(execute_dsl(df, script));
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

struct EvalCase {
  std::string expression, expected;
};

inline void expect_values(const Frame& df, const std::vector<EvalCase>& cases) {
  // EXPECT_EQ does not stop the loop, so the streamed expression is what tells which of the cases
  // failed.
  for (const auto& c : cases) EXPECT_EQ(eval(df, c.expression), c.expected) << "«" << c.expression << "»";
}

}  // namespace vx::transform::testing
