// One column of a frame: typed contiguous storage with missing values, and row selection.
//
// int64 and bool hold no missing values; float64 marks them with NaN, datetime with kNaT,
// string with a NullKind per row, object with Json null or a NaN number. Putting a missing
// value into an int64 column makes it float64, into a bool column object, as the frame
// library the system follows does.
#pragma once

#include "platform/frame/scalar.h"
#include "platform/frame/types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx::frame {

// Texts of a column in one buffer: row i is bytes[offsets[i], offsets[i + 1]).
struct StringArena {
  std::string bytes;
  std::vector<std::uint64_t> offsets{0};

  std::size_t size() const noexcept { return offsets.size() - 1; }
  std::string_view at(std::size_t i) const noexcept {
    return std::string_view(bytes.data() + offsets[i], offsets[i + 1] - offsets[i]);
  }
  void push_back(std::string_view s) {
    bytes.append(s.data(), s.size());
    offsets.push_back(bytes.size());
  }
  void reserve(std::size_t rows, std::size_t total_bytes) {
    offsets.reserve(rows + 1);
    bytes.reserve(total_bytes);
  }
};

class Column {
 public:
  Column();  // empty float64 column

  static Column int64(std::vector<std::int64_t> values);
  static Column float64(std::vector<double> values);
  static Column boolean(std::vector<std::uint8_t> values);  // 0 or 1
  static Column datetime(std::vector<std::int64_t> ns);     // kNaT = missing
  static Column timedelta(std::vector<std::int64_t> ns);    // kNaT = missing
  // `nulls` is empty (no missing value) or one NullKind per row; a missing row's text is
  // ignored (kept empty).
  static Column string(StringArena text, std::vector<NullKind> nulls = {});
  static Column strings(const std::vector<std::string>& values);
  static Column object(std::vector<Json> values);
  // An object column some of whose cells are timestamps (astype(object), melt and concat of
  // datetime columns with others keep them): `stamp` marks them (empty = none) and `ns` holds
  // their nanoseconds (kNaT for NaT). Their Json cells are set here to the timestamp's text
  // form ("2024-01-31 10:00:00"), NaN for NaT, so readers of objects() see that text.
  static Column object(std::vector<Json> values, std::vector<std::uint8_t> stamp,
                       std::vector<std::int64_t> ns);

  // `n` copies of one value (a missing value gives a float64 NaN column for Kind::null).
  static Column full(const Scalar& value, std::size_t n);
  // `n` missing values in the column type that can hold them (int64 -> float64,
  // bool -> object).
  static Column missing(Type like, std::size_t n, NullKind kind = NullKind::nan);

  // Infers the type as a frame built from JSON records does: only integers -> int64,
  // integers and floats (and nulls) -> float64, only booleans -> bool, texts and nulls ->
  // string, anything else (mixed kinds, lists, objects, booleans with nulls, only nulls)
  // -> object. `absent` marks rows that had no value at all (missing key): they become NaN
  // where a null would become None.
  static Column from_json(std::span<const Json> values, std::span<const std::uint8_t> absent = {});
  // The same inference over typed scalars (datetimes stay datetime when all non-missing
  // values are datetimes).
  static Column from_scalars(std::span<const Scalar> values);

  Type type() const noexcept { return type_; }
  std::string_view dtype() const noexcept { return dtype_name(type_); }
  std::size_t size() const noexcept { return size_; }

  bool is_null(std::size_t i) const noexcept;
  NullKind null_kind(std::size_t i) const noexcept;
  bool has_nulls() const noexcept;
  std::size_t null_count() const noexcept;
  // 1 where the cell is missing.
  std::vector<std::uint8_t> null_mask() const;

  // Typed storage; the accessor must match type() (ints() serves int64, datetime and
  // timedelta).
  const std::vector<std::int64_t>& ints() const noexcept { return ints_; }
  const std::vector<double>& floats() const noexcept { return floats_; }
  const std::vector<std::uint8_t>& bools() const noexcept { return bools_; }
  const StringArena& text() const noexcept { return text_; }
  std::string_view str(std::size_t i) const noexcept { return text_.at(i); }
  const std::vector<NullKind>& text_nulls() const noexcept { return text_nulls_; }
  const std::vector<Json>& objects() const noexcept { return objects_; }
  // Timestamp cells of an object column (see object(values, stamp, ns)).
  bool has_stamps() const noexcept { return !stamp_.empty(); }
  bool is_stamp(std::size_t i) const noexcept { return !stamp_.empty() && stamp_[i] != 0; }
  std::int64_t stamp(std::size_t i) const noexcept { return ints_[i]; }

  Scalar at(std::size_t i) const;
  // The cell as JSON: numbers, booleans and texts as themselves, missing values as null
  // (or a NaN number with nan_as_null false), datetimes as "YYYY-MM-DD HH:MM:SS[.f]", time
  // spans as "1 days 00:00:00" (see timedelta_text).
  Json json_at(std::size_t i, bool nan_as_null = true) const;

  // Rows in the given order; a negative row gives a missing value (with type promotion).
  Column take(std::span<const std::int64_t> rows) const;
  Column filter(std::span<const std::uint8_t> mask) const;  // mask.size() == size()
  Column slice(std::size_t begin, std::size_t end) const;
  // The column with `value` wherever mask is 1, promoting the type when needed.
  Column where_set(std::span<const std::uint8_t> mask, const Scalar& value) const;
  // The column with every missing cell set to `value` (a missing value changes nothing).
  Column fillna(const Scalar& value) const;
  // Every cell as a Json value (type object); datetimes stay timestamps (NaT included).
  Column to_object() const;

  // Same type, length, values and missing cells (NaN equals NaN).
  bool equals(const Column& other) const;

 private:
  Type type_ = Type::float64;
  std::size_t size_ = 0;
  std::vector<std::int64_t> ints_;
  std::vector<double> floats_;
  std::vector<std::uint8_t> bools_;
  StringArena text_;
  std::vector<NullKind> text_nulls_;
  std::vector<Json> objects_;
  std::vector<std::uint8_t> stamp_;  // object columns: 1 where the cell is a timestamp (ns in ints_)
};

// The type that can hold the values of both (int64 + float64 -> float64, equal types stay,
// everything else -> object).
Type common_type(Type a, Type b) noexcept;
// `col` converted to `type` for concatenation (int64 -> float64, anything -> object).
Column widen(const Column& col, Type type);
// Rows of several columns one after another, in their common type.
Column concat_columns(std::span<const Column* const> parts);

// The column with every missing text or object cell as NaN (None becomes NaN), as labels
// made from distinct values show them (group keys, pivot labels).
Column missing_as_nan(const Column& col);

// The type the frame library infers for values it collects into labels (group keys, pivot
// labels, value_counts values) or results (extremes of object values), from the present
// values: integers -> int64; numbers -> float64; booleans -> bool (when `bools`); timestamps
// -> datetime (when `datetimes`); none present -> none; any other mix (texts, containers,
// booleans beside numbers) -> keep.
enum class LabelType : std::uint8_t { keep, int64, float64, boolean, datetime, none };
LabelType label_type(const Column& col, bool bools = true, bool datetimes = true);
// The same over the distinct values of the column as they first appear (True after 1 is no
// boolean of its own), which is what the library types.
LabelType distinct_label_type(const Column& col, bool bools = true, bool datetimes = true);
// `labels` in that type: int64 with a missing label gives float64, bool with one stays object,
// labels that are all missing give float64 NaN (a type of none included).
Column to_label_type(const Column& labels, LabelType type);
// Both over the same values.
inline Column infer_labels(const Column& col, bool bools = true, bool datetimes = true) {
  return to_label_type(col, label_type(col, bools, datetimes));
}

// Json missing test used for object cells: null or a NaN number.
bool json_is_missing(const Json& v) noexcept;

}  // namespace vx::frame
