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
#include <utility>
#include <vector>

namespace vx::frame {

// Where the texts of a StringArena start and end: 32-bit positions while the texts fit in
// 4 GiB, 64-bit ones once a larger position is stored (the narrow ones are then converted).
// Reads always give 64-bit values; writes through operator[] pick the width they need.
class TextOffsets {
 public:
  TextOffsets() = default;  // one offset, 0
  TextOffsets(const std::vector<std::uint64_t>& values) { *this = values; }
  TextOffsets& operator=(const std::vector<std::uint64_t>& values);

  std::size_t size() const noexcept { return wide_ ? wide_values_.size() : narrow_values_.size(); }
  bool empty() const noexcept { return size() == 0; }
  std::uint64_t operator[](std::size_t i) const noexcept { return wide_ ? wide_values_[i] : narrow_values_[i]; }
  std::uint64_t front() const noexcept { return (*this)[0]; }
  std::uint64_t back() const noexcept { return (*this)[size() - 1]; }

  class Ref {
   public:
    operator std::uint64_t() const noexcept { return std::as_const(o_)[i_]; }
    Ref& operator=(std::uint64_t v) {
      o_.set(i_, v);
      return *this;
    }
    Ref& operator=(const Ref& other) { return *this = static_cast<std::uint64_t>(other); }

   private:
    friend class TextOffsets;
    Ref(TextOffsets& o, std::size_t i) noexcept : o_(o), i_(i) {}
    TextOffsets& o_;
    std::size_t i_;
  };
  Ref operator[](std::size_t i) noexcept { return Ref(*this, i); }

  void set(std::size_t i, std::uint64_t v) {
    if (!wide_ && v > kNarrowMax) widen();
    if (wide_) wide_values_[i] = v;
    else narrow_values_[i] = static_cast<std::uint32_t>(v);
  }
  void push_back(std::uint64_t v) {
    if (!wide_ && v > kNarrowMax) widen();
    if (wide_) wide_values_.push_back(v);
    else narrow_values_.push_back(static_cast<std::uint32_t>(v));
  }
  void resize(std::size_t n, std::uint64_t v = 0);
  void assign(std::size_t n, std::uint64_t v);
  void reserve(std::size_t n) { wide_ ? wide_values_.reserve(n) : narrow_values_.reserve(n); }
  void clear() noexcept { wide_ ? wide_values_.clear() : narrow_values_.clear(); }
  std::size_t capacity() const noexcept { return wide_ ? wide_values_.capacity() : narrow_values_.capacity(); }
  // Bytes of one stored offset (4 or 8).
  std::size_t width() const noexcept { return wide_ ? 8 : 4; }

  // For filling many offsets at once: empties the storage and reserves room for `n` offsets of
  // the width that holds `largest`; then resize() and write through narrow_data() or
  // wide_data(), whichever is not null. Writes must not exceed `largest`.
  void reserve_for(std::size_t n, std::uint64_t largest);
  std::uint32_t* narrow_data() noexcept { return wide_ ? nullptr : narrow_values_.data(); }
  std::uint64_t* wide_data() noexcept { return wide_ ? wide_values_.data() : nullptr; }
  const std::uint32_t* narrow_data() const noexcept { return wide_ ? nullptr : narrow_values_.data(); }
  const std::uint64_t* wide_data() const noexcept { return wide_ ? wide_values_.data() : nullptr; }

  std::vector<std::uint64_t> to_vector() const;

  class const_iterator {
   public:
    using value_type = std::uint64_t;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    std::uint64_t operator*() const noexcept { return (*o_)[i_]; }
    const_iterator& operator++() noexcept {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator t = *this;
      ++i_;
      return t;
    }
    bool operator==(const const_iterator& other) const noexcept { return i_ == other.i_; }

   private:
    friend class TextOffsets;
    const_iterator(const TextOffsets* o, std::size_t i) noexcept : o_(o), i_(i) {}
    const TextOffsets* o_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, size()}; }

 private:
  static constexpr std::uint64_t kNarrowMax = 0xFFFFFFFFu;
  void widen();

  bool wide_ = false;
  std::vector<std::uint32_t> narrow_values_{0};
  std::vector<std::uint64_t> wide_values_;
};

// Texts of a column in one buffer: row i is bytes[offsets[i], offsets[i + 1]).
struct StringArena {
  std::string bytes;
  TextOffsets offsets;

  std::size_t size() const noexcept { return offsets.size() - 1; }
  std::string_view at(std::size_t i) const noexcept {
    const std::uint64_t b = offsets[i];
    return std::string_view(bytes.data() + b, offsets[i + 1] - b);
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
