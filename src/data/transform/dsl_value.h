// Values of the transformation language's evaluator and the routines every part of it shares:
// spreading a value over the rows, text forms of columns, truth values, the normalised text
// of "=" and IN, and the number coercion before arithmetic.
//
// An evaluated expression is a single value (a Scalar; a list literal is a Scalar holding a
// JSON array) or a column with one value per row of the frame it was evaluated on. Columns
// are aligned with that frame by position: every column of one evaluation comes from the
// same frame, so its row labels never disagree.
#pragma once

#include "platform/frame/factorize.h"
#include "platform/frame/frame.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vx::transform {

using vx::frame::Column;
using vx::frame::Frame;
using vx::frame::Scalar;
using vx::frame::Json;
using vx::frame::NullKind;
using vx::frame::StringArena;
using vx::frame::Type;
using K = Scalar::Kind;

// The missing number of float columns.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A single value, a column computed here, or a column of the frame (shared, not copied).
using EvalValue = std::variant<Scalar, Column, std::shared_ptr<const Column>>;

inline bool is_column(const EvalValue& v) noexcept { return !std::holds_alternative<Scalar>(v); }
inline const Scalar& single(const EvalValue& v) { return std::get<Scalar>(v); }
inline const Column& column_of(const EvalValue& v) {
  if (const auto* c = std::get_if<Column>(&v)) return *c;
  return *std::get<std::shared_ptr<const Column>>(v);
}
// The column itself (moved when computed here, copied when it belongs to a frame).
Column take_column(EvalValue&& v);

// A list literal's value.
bool is_list(const Scalar& s) noexcept;

// Python's type name of a value or of a column's cells, for messages ("int", "str",
// "NoneType"; "int64", "float64", "object", "datetime64[ns]" for columns).
std::string type_name(const Scalar& s);
std::string type_name(const EvalValue& v);

// A single value as a JSON value (lists as arrays, missing as null); datetimes as text.
vx::frame::Json to_json(const Scalar& s);

// n copies of a single value: integer, real, text and flag columns by kind, a general-values
// column otherwise (null, lists); without rows an empty general-values column.
Column full_column(const Scalar& value, std::size_t n);

// _ensure_series: a column over the rows of `df` (a single value on every row).
Column _ensure_series(const Frame& df, const EvalValue& value);
// The same without copying a column that already is one.
const Column& ensure_series_ref(const Frame& df, const EvalValue& value, Column& scratch);

// _series_string: the text form of every present value, missing values kept missing (a text
// column with missing cells).
Column _series_string(const Column& series);

// The text form of one present value ("5", "5.0", "True", the text itself, "[1, 'a']").
std::string text_form(const Scalar& s);

// Truth: missing, false, zero and the empty text are false; everything else true.
bool truthy(const Scalar& s);
// Per row, 1 for true; a single value counts on every row.
std::vector<std::uint8_t> truth_mask(const Frame& df, const EvalValue& value);
std::vector<std::uint8_t> truth_mask(const Column& col);

// Missing: null, NaN, NaT.
bool is_missing(const Scalar& s);

// Text operands decide whether "=", "!=" and IN compare normalised text: a single text; a
// text column without missing values; a general-values column without rows or whose every
// value is a text. (Columns of texts holding a null are general values, not text columns.)
bool is_text_operand(const EvalValue& v);

// Trimmed (Unicode white space) and lower-cased (Unicode default full mapping) text form;
// missing stays missing.
Column _normalize_text_operand(const Frame& df, const EvalValue& value);
// The same for one text.
std::string normalize_text(std::string_view s);
// normalize_text(row) == normalized, row after row, without a copy of an ASCII row. A row
// beyond ASCII is normalised once per text, not once per row that holds it: columns repeat
// their texts (names of places, categories), and normalising takes far longer than a lookup.
// The answers are kept for a bounded number of texts, by view: the rows' texts must outlive
// the match.
class NormalizedTextMatch {
 public:
  explicit NormalizedTextMatch(std::string normalized) : normalized_(std::move(normalized)) {}
  bool operator()(std::string_view row);

 private:
  static constexpr std::size_t kKept = 4096;
  std::string normalized_;
  std::unordered_map<std::string_view, bool> answers_;
};
// normalize_text(a) == normalize_text(b), without copies of ASCII texts.
bool normalized_texts_equal(std::string_view a, std::string_view b);

// Number reading of a text or general-values column before arithmetic (unreadable values
// missing; an integer column when every value became an integer); other values unchanged.
// Writes the "[DSL] _coerce_numeric_if_needed: ..." line when a non-empty column became
// missing throughout.
EvalValue _coerce_numeric_if_needed(EvalValue value);

// Number coercion of the functions and window aggregates: numbers unchanged (flags as 0/1,
// date-times as nanoseconds), texts read as numbers or missing. Never fails.
// A whole number that fits 64 bits, as a Json cell holds it: non-negative ones may be stored
// unsigned.
inline bool int64_json(const vx::frame::Json& v) {
  return v.is_number_integer() &&
         (!v.is_number_unsigned() ||
          v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

// Number reading of a column: texts in plain decimal notation become numbers, every other
// text (words such as inf or nan included) and missing values become missing.
Column read_numbers(const Column& col);
Column coerce_numbers(const Column& col);
Scalar coerce_number(const Scalar& s);

// Dense codes of row tuples in order of first appearance, a missing value being one value of
// its own in each column (NaN, None and NaT alike); `first_rows` as the frame's factorize.
// Built from per-column codes without the frame's keep-missing mode.
vx::frame::Factorized tuple_codes(std::span<const Column* const> columns, std::size_t rows);

// Python's int() of a single value for counts and digits: a real loses its fraction, a text
// must spell a whole number, a flag is 0 or 1; anything else fails with Python's message.
std::int64_t whole_number(const Scalar& s);

}  // namespace vx::transform
