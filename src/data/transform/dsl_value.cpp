// Shared value routines of the evaluator (see dsl_value.h).
#include "data/transform/dsl_value.h"

#include "data/transform/dsl_util.h"
#include "platform/frame/civil_time.h"
#include "platform/frame/convert.h"
#include "platform/frame/errors.h"
#include "platform/frame/text_form.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vx::transform {

namespace {

// The separators 0x1c to 0x1f count as white space here, as they do for Python's str.strip. The
// ASCII path of normalize_text trims with this test, so the set must agree with vx::py::strip or
// one text would normalise differently on the two paths.
bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); }

// is_number is also true for integers, so the integer test has to come first; otherwise 5 would be
// named "float".
std::string json_type_name(const Json& v) {
  if (v.is_null()) return "NoneType";
  if (v.is_boolean()) return "bool";
  if (v.is_number_integer()) return "int";
  if (v.is_number()) return "float";
  if (v.is_string()) return "str";
  if (v.is_array()) return "list";
  return "dict";
}

}  // namespace

// A column owned by the value is moved out, which leaves the value hollow. A shared one is copied,
// because its other holders still read it. A single value is the caller's mistake and raises
// logic_error, so test is_column first.
Column take_column(EvalValue&& v) {
  if (auto* c = std::get_if<Column>(&v)) return std::move(*c);
  if (auto* p = std::get_if<std::shared_ptr<const Column>>(&v)) return **p;
  throw std::logic_error("take_column of a single value");
}

bool is_list(const Scalar& s) noexcept { return s.kind() == K::object && s.as_object().is_array(); }

std::string type_name(const Scalar& s) {
  switch (s.kind()) {
    case K::null:
      return "NoneType";
    case K::int64:
      return "int";
    case K::float64:
      return "float";
    case K::boolean:
      return "bool";
    case K::string:
      return "str";
    case K::datetime:
      return "Timestamp";
    case K::timedelta:
      return "Timedelta";
    case K::object:
      // An object scalar takes the name of the JSON value it holds, so a list literal reports
      // "list" and not "object".
      return json_type_name(s.as_object());
  }
  return "object";
}

std::string type_name(const EvalValue& v) {
  if (!is_column(v)) return type_name(single(v));
  return std::string(column_of(v).dtype());
}

Json to_json(const Scalar& s) {
  switch (s.kind()) {
    case K::null:
      return Json(nullptr);
    case K::int64:
      return Json(s.as_int());
    case K::float64:
      return Json(s.as_float());
    case K::boolean:
      return Json(s.as_bool());
    case K::string:
      return Json(s.as_string());
    case K::datetime: {
      std::string t;
      // The same routine writes the datetime in text_form, so a datetime has one spelling in JSON
      // and in text.
      vx::frame::civil::append_timestamp(t, s.as_datetime());
      return Json(t);
    }
    case K::timedelta:
      return s.to_json();
    case K::object:
      return s.as_object();
  }
  return Json(nullptr);
}

Column full_column(const Scalar& value, std::size_t n) {
  // The row count is tested before the kind: 5 spread over no rows gives an empty general-values
  // column, not an empty integer one. is_text_operand accepts such a column as text.
  if (n == 0) return Column::object({});
  if (value.kind() == K::null) return Column::object(std::vector<Json>(n, Json(nullptr)));
  return Column::full(value, n);
}

Column _ensure_series(const Frame& df, const EvalValue& value) {
  if (is_column(value)) return column_of(value);
  return full_column(single(value), df.num_rows());
}

// The result refers into either value or scratch, so both must outlive it. scratch is written only
// for a single value and is left alone when value is already a column.
const Column& ensure_series_ref(const Frame& df, const EvalValue& value, Column& scratch) {
  if (is_column(value)) return column_of(value);
  scratch = full_column(single(value), df.num_rows());
  return scratch;
}

Column _series_string(const Column& series) {
  // A text column comes back as it is, with its own kinds of null. For other types the loop below
  // marks each missing cell as NullKind::none.
  if (series.type() == Type::string) return series;
  const std::size_t n = series.size();
  const vx::frame::CellText text(series);
  StringArena arena;
  arena.reserve(n, n * 8);
  std::vector<NullKind> nulls;
  std::string cell;
  for (std::size_t i = 0; i < n; ++i) {
    if (series.is_null(i)) {
      // The null list is created at the first missing cell, so a column without any hands over an
      // empty list.
      if (nulls.empty()) nulls.assign(n, NullKind::present);
      nulls[i] = NullKind::none;
      // The empty text is a placeholder: the arena needs one entry per row, or later texts would
      // slip out of step with nulls[i].
      arena.push_back("");
      continue;
    }
    // CellText appends, so the reused buffer must be emptied or each row would carry the texts
    // before it.
    cell.clear();
    text.append(cell, i);
    arena.push_back(cell);
  }
  return Column::string(std::move(arena), std::move(nulls));
}

std::string text_form(const Scalar& s) {
  switch (s.kind()) {
    case K::null:
      return "None";
    case K::int64:
      return vx::py::str_int(s.as_int());
    case K::float64:
      return vx::py::float_str(s.as_float());
    case K::boolean:
      return s.as_bool() ? "True" : "False";
    case K::string:
      return s.as_string();
    case K::datetime: {
      std::string t;
      vx::frame::civil::append_timestamp(t, s.as_datetime());
      return t;
    }
    case K::timedelta:
      // This relies on Scalar::to_json giving text for a time span; get<std::string> throws on any
      // other JSON type.
      return s.to_json().get<std::string>();
    case K::object:
      return vx::py::str(s.as_object());
  }
  return "";
}

bool is_missing(const Scalar& s) { return s.is_missing(); }

bool truthy(const Scalar& s) {
  switch (s.kind()) {
    case K::null:
      return false;
    case K::int64:
      return s.as_int() != 0;
    case K::float64:
      // NaN compares unequal to 0.0, so without the isnan test a missing number would count as
      // true.
      return !std::isnan(s.as_float()) && s.as_float() != 0.0;
    case K::boolean:
      return s.as_bool();
    case K::string:
      return !s.as_string().empty();
    case K::datetime:
      // Only NaT is false. The stored value 0 is a real moment and counts as true, unlike a zero
      // time span.
      return s.as_datetime() != vx::frame::kNaT;
    case K::timedelta:
      return s.as_timedelta() != 0;
    case K::object:
      return !vx::frame::json_is_missing(s.as_object()) && vx::py::truthy(s.as_object());
  }
  return false;
}

std::vector<std::uint8_t> truth_mask(const Column& col) {
  const std::size_t n = col.size();
  std::vector<std::uint8_t> out(n);
  switch (col.type()) {
    case Type::boolean:
      // A flag column already is its own mask and is copied out without a loop.
      return col.bools();
    case Type::int64:
      for (std::size_t i = 0; i < n; ++i) out[i] = col.ints()[i] != 0;
      break;
    case Type::float64:
      for (std::size_t i = 0; i < n; ++i) {
        const double v = col.floats()[i];
        out[i] = v != 0.0 && !std::isnan(v);
      }
      break;
    case Type::datetime:
      for (std::size_t i = 0; i < n; ++i) out[i] = col.ints()[i] != vx::frame::kNaT;
      break;
    case Type::timedelta:  // a zero span is false
      // NaT is stored as a non-zero integer, so the test against zero alone would let a missing
      // span through as true.
      for (std::size_t i = 0; i < n; ++i) out[i] = col.ints()[i] != 0 && col.ints()[i] != vx::frame::kNaT;
      break;
    case Type::string:
      for (std::size_t i = 0; i < n; ++i) out[i] = !col.is_null(i) && !col.str(i).empty();
      break;
    case Type::object:
      for (std::size_t i = 0; i < n; ++i) {
        const Json& v = col.objects()[i];
        out[i] = !vx::frame::json_is_missing(v) && vx::py::truthy(v);
      }
      break;
  }
  return out;
}

std::vector<std::uint8_t> truth_mask(const Frame& df, const EvalValue& value) {
  if (is_column(value)) return truth_mask(column_of(value));
  // A single value is tested once and the answer repeated for each row of the frame.
  return std::vector<std::uint8_t>(df.num_rows(), truthy(single(value)) ? 1 : 0);
}

bool is_text_operand(const EvalValue& v) {
  if (!is_column(v)) return single(v).kind() == K::string;
  const Column& c = column_of(v);
  if (c.type() == Type::string) return !c.has_nulls();
  if (c.type() != Type::object) return false;
  for (const Json& j : c.objects())
    if (!j.is_string()) return false;
  return true;
}

std::string normalize_text(std::string_view s) {
  // For ASCII text, trimming and lowering byte by byte gives the Unicode result without the
  // tables: "  Foo\t" becomes "foo". One byte of 0x80 or above sends the whole text down the
  // slower path.
  if (ascii_only(s)) {
    std::size_t b = 0, e = s.size();
    while (b < e && ascii_space(s[b])) ++b;
    while (e > b && ascii_space(s[e - 1])) --e;
    return ascii_lower(s.substr(b, e - b));
  }
  return vx::py::lower(vx::py::strip(s));
}

namespace {

// The ASCII text without the spaces normalize_text strips; false when it is not ASCII.
bool ascii_trimmed_text(std::string_view s, std::string_view& out) {
  // On false, out is left untouched. On true it is a view into s and lives no longer than s does.
  if (!ascii_only(s)) return false;
  std::size_t b = 0, e = s.size();
  while (b < e && ascii_space(s[b])) ++b;
  while (e > b && ascii_space(s[e - 1])) --e;
  out = s.substr(b, e - b);
  return true;
}

char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  // ASCII folding never changes a length, so texts of different sizes cannot match. The test also
  // keeps b[i] within bounds.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  return true;
}

}  // namespace

// An ASCII row is compared in place, while other rows go through the kept answers. The
// constructor's text must already be normalised: the ASCII path folds both sides, but the slow
// path compares with normalized_ exactly as given.
bool NormalizedTextMatch::operator()(std::string_view row) {
  std::string_view trimmed;
  if (ascii_trimmed_text(row, trimmed)) return ascii_equal_ignoring_case(trimmed, normalized_);
  if (const auto kept = answers_.find(row); kept != answers_.end()) return kept->second;
  const bool equal = normalize_text(row) == normalized_;
  // Nothing is evicted. Once kKept texts are stored, further new ones are normalised at each
  // occurrence, while the stored ones are still found. The key is the untrimmed row, so the same
  // word with and without a leading space takes two entries.
  if (answers_.size() < kKept) answers_.emplace(row, equal);
  return equal;
}

bool normalized_texts_equal(std::string_view a, std::string_view b) {
  std::string_view ta, tb;
  // Both texts must be ASCII for the shortcut. A non-ASCII text can still normalise to an ASCII
  // one: the Kelvin sign U+212A lower-cases to "k".
  if (ascii_trimmed_text(a, ta) && ascii_trimmed_text(b, tb)) return ascii_equal_ignoring_case(ta, tb);
  return normalize_text(a) == normalize_text(b);
}

Column _normalize_text_operand(const Frame& df, const EvalValue& value) {
  Column scratch;
  const Column text = _series_string(ensure_series_ref(df, value, scratch));
  const std::size_t n = text.size();
  StringArena arena;
  arena.reserve(n, text.text().bytes.size());
  // Missing rows add an empty placeholder, and the null kinds passed on below keep them missing
  // instead of turning them into empty texts.
  for (std::size_t i = 0; i < n; ++i) arena.push_back(text.is_null(i) ? std::string() : normalize_text(text.str(i)));
  return Column::string(std::move(arena), text.text_nulls());
}

namespace {

// Narrower than ascii_space: 0x1c to 0x1f are not blanks here, so a number followed by one of them
// is not plain.
bool ascii_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }

// Plain decimal notation: an optional sign, digits with an optional decimal point, an optional
// exponent, blanks around it. Words (inf, nan), separators and other digits do not read.
bool plain_decimal(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && ascii_blank(s[b])) ++b;
  while (e > b && ascii_blank(s[e - 1])) --e;
  // At most one sign is taken off, and blanks after it are not skipped. What is left goes to
  // is_decimal_literal unchanged.
  if (b < e && (s[b] == '+' || s[b] == '-')) ++b;
  return vx::py::is_decimal_literal(s.substr(b, e - b));
}

}  // namespace

// The frame's reader converts first, and then texts it accepted beyond plain decimals are
// withdrawn. For "1" and "inf" it reads 1 and infinity; row 1 is noted in words, and the result is
// 1.0 and missing.
Column read_numbers(const Column& col) {
  Column converted = vx::frame::to_numeric(col, vx::frame::Errors::coerce);
  if (col.type() != Type::string && col.type() != Type::object) return converted;
  // The texts the frame reads that are no plain decimal (inf, nan and the like) become missing.
  const std::size_t n = col.size();
  std::vector<std::size_t> words;
  for (std::size_t i = 0; i < n; ++i) {
    if (converted.is_null(i)) continue;
    if (col.type() == Type::string) {
      if (!col.is_null(i) && !plain_decimal(col.str(i))) words.push_back(i);
    } else if (!col.is_stamp(i)) {
      const Json& v = col.objects()[i];
      if (v.is_string() && !plain_decimal(v.get_ref<const std::string&>())) words.push_back(i);
    }
  }
  // Returning early keeps the type the frame chose, so a column of whole numbers stays int64.
  if (words.empty()) return converted;
  // Withdrawn rows need NaN, which only a real column can hold, so an integer result is widened
  // here. Integers beyond 2^53 may be rounded by that.
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = converted.type() == Type::int64 ? static_cast<double>(converted.ints()[i]) : converted.floats()[i];
  for (std::size_t i : words) out[i] = kNaN;
  return Column::float64(std::move(out));
}

// Single values pass through unchanged, even a text, and so do flag, number, datetime and time
// span columns. Only text and general-values columns are read.
EvalValue _coerce_numeric_if_needed(EvalValue value) {
  if (!is_column(value)) return value;
  const Column& col = column_of(value);
  if (col.type() != Type::string && col.type() != Type::object) return value;
  Column converted = read_numbers(col);
  const std::size_t n = col.size();
  // A column that was missing throughout from the start also meets this test and is reported. n >
  // 0 keeps empty columns quiet.
  if (n > 0 && converted.null_count() == n) {
    // The first five values without the nulls, of which the first three are shown.
    std::string sample = "[";
    int shown = 0;
    for (std::size_t i = 0; i < n && i < 5 && shown < 3; ++i) {
      std::string item;
      if (col.type() == Type::string) {
        const NullKind k = col.null_kind(i);
        // The two kinds of null differ in the sample: none is left out, while nan is shown as
        // "nan" and uses one of the three places.
        if (k == NullKind::none) continue;
        item = k == NullKind::nan ? "nan" : vx::py::repr(col.str(i));
      } else {
        const Json& v = col.objects()[i];
        if (v.is_null()) continue;
        item = v.is_number_float() && std::isnan(v.get<double>()) ? "nan" : vx::py::repr(v);
      }
      // The post-increment yields 0 for the first item, so a comma stands only before the later
      // ones.
      sample += (shown++ ? ", " : "") + item;
    }
    sample += "]";
    const std::string line = "[DSL] _coerce_numeric_if_needed: all values became NaN after coerce (n=" +
                             std::to_string(n) + ", dtype=" + std::string(col.dtype()) + ", sample=" + sample + ")\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  return converted;
}

Column coerce_numbers(const Column& col) {
  switch (col.type()) {
    case Type::int64:
    case Type::float64:
      return col;
    case Type::boolean: {
      std::vector<std::int64_t> v(col.bools().begin(), col.bools().end());
      return Column::int64(std::move(v));
    }
    default: {
      // General values that are all truth values read as truth values: numbers here too.
      Column numbers = read_numbers(col);
      // The second call takes the boolean branch and returns an int64 column, so the recursion
      // goes one level deep: general values true, false become 1, 0.
      return numbers.type() == Type::boolean ? coerce_numbers(numbers) : numbers;
    }
  }
}

Scalar coerce_number(const Scalar& s) {
  switch (s.kind()) {
    case K::int64:
    case K::float64:
      return s;
    case K::boolean:
      return Scalar::of_int(s.as_bool() ? 1 : 0);
    case K::string: {
      // The text goes through a one-row column so that a single value and a column cell are read
      // by the same rules.
      const Column c = read_numbers(Column::strings({s.as_string()}));
      return c.at(0);
    }
    case K::datetime:
      return Scalar::of_int(s.as_datetime());
    default:
      return Scalar::of_float(kNaN);
  }
}

// Each row's tuple is packed into one integer, column by column, as digits of a number with mixed
// bases. With no columns all rows keep 0 and form a single tuple.
vx::frame::Factorized tuple_codes(std::span<const Column* const> columns, std::size_t rows) {
  std::vector<std::int64_t> acc(rows, 0);
  std::int64_t width = 1;
  for (const Column* c : columns) {
    const vx::frame::Factorized f = vx::frame::factorize(*c, false);
    // Present values take the codes 0 to n_codes - 1, so n_codes itself is free to stand for
    // missing, and the base is one larger.
    const auto missing = static_cast<std::int64_t>(f.n_codes);
    const std::int64_t w = missing + 1;
    for (std::size_t i = 0; i < rows; ++i) {
      const std::int64_t code = f.codes[i] < 0 ? missing : f.codes[i];
      // code is below w, so different tuples never meet. With bases 3 and 5, a missing first value
      // (2) and second code 1 give 2 * 5 + 1 = 11.
      acc[i] = acc[i] * w + code;
    }
    width *= w;
    // Keep the combined codes dense so that the products stay small.
    if (width > (std::int64_t{1} << 31)) {
      // Renumbering keeps equal tuples equal and brings width down to the number of distinct
      // tuples, at most the row count. Without it the products could overflow 64 bits after
      // several columns.
      const vx::frame::Factorized dense = vx::frame::factorize_codes(acc);
      for (std::size_t i = 0; i < rows; ++i) acc[i] = dense.codes[i];
      width = static_cast<std::int64_t>(dense.n_codes);
    }
  }
  return vx::frame::factorize_codes(acc);
}

std::int64_t whole_number(const Scalar& s) {
  switch (s.kind()) {
    case K::int64:
      return s.as_int();
    case K::float64:
      // The fraction is cut towards zero: 2.9 gives 2 and -2.9 gives -2.
      return vx::py::trunc_to_int(s.as_float());
    case K::boolean:
      return s.as_bool() ? 1 : 0;
    case K::string:
      return vx::py::parse_int(s.as_string());
    default:
      // Null, datetimes, time spans and general values such as lists end here, and the message
      // names their type, such as 'NoneType' for null.
      throw vx::py::TypeError("int() argument must be a string, a bytes-like object or a real number, not '" +
                              type_name(s) + "'");
  }
}

}  // namespace vx::transform
