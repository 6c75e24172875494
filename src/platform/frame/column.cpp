// Column storage, type inference from JSON values, row selection and type widening.
#include "platform/frame/column.h"

#include "platform/frame/civil_time.h"
#include "platform/frame/errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vx::frame {

// Text columns and object columns share the name "object", so callers that must tell the two apart
// need the Type itself, not this string.
std::string_view dtype_name(Type type) noexcept {
  switch (type) {
    case Type::int64:
      return "int64";
    case Type::float64:
      return "float64";
    case Type::boolean:
      return "bool";
    case Type::datetime:
      return "datetime64[ns]";
    case Type::timedelta:
      return "timedelta64[ns]";
    case Type::string:
    case Type::object:
      return "object";
  }
  // Reached when the value matches no enumerator; the switch has no default label.
  return "object";
}

// The float test comes before get<double>() because get throws on a value that is not a number,
// and a throw out of a noexcept function ends the process. Text such as "nan" counts as present.
bool json_is_missing(const Json& v) noexcept {
  return v.is_null() || (v.is_number_float() && std::isnan(v.get<double>()));
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two kinds of missing value stay distinct in JSON cells: NaN for NullKind::nan, JSON null for the
// rest. is_null and null_kind read the kind back from the cell.
Json null_json(NullKind kind) { return kind == NullKind::nan ? Json(kNaN) : Json(nullptr); }

// The Json cell of a timestamp kept in an object column: its text form, NaN for NaT.
Json stamp_json(std::int64_t ns) {
  if (ns == kNaT) return Json(kNaN);
  std::string t;
  civil::append_timestamp(t, ns);
  return Json(std::move(t));
}

// A datetime or timedelta column (as `t`) of nanoseconds.
Column ns_column(Type t, std::vector<std::int64_t> ns) {
  // Both types share the nanosecond representation and the kNaT marker, so callers run one loop
  // over the integers and pick the type here. Any type other than timedelta gives a datetime
  // column.
  return t == Type::timedelta ? Column::timedelta(std::move(ns)) : Column::datetime(std::move(ns));
}

// Two missing cells match if they are of the same kind: null with null, NaN with NaN. The separate
// branch is needed because NaN == NaN is false, which would make a column differ from its own
// copy.
bool json_equal(const Json& a, const Json& b) {
  if (json_is_missing(a) || json_is_missing(b)) {
    return a.is_null() == b.is_null() && json_is_missing(a) && json_is_missing(b);
  }
  return a == b;
}

// Type a column must take to also hold `v`.
Type promote_for(Type t, const Scalar& v) {
  using K = Scalar::Kind;
  // The result is the column's own type, float64 (from int64), or object. Those are exactly the
  // conversions widen can carry out, so a new promotion here needs a matching one there.
  const K k = v.kind();
  switch (t) {
    case Type::int64:
      if (k == K::int64) return Type::int64;
      // Integers have no spare value for a null, so one null moves the whole column to float64,
      // where NaN stands for it.
      if (k == K::float64 || k == K::null) return Type::float64;
      return Type::object;
    case Type::float64:
      if (k == K::int64 || k == K::float64 || k == K::null) return Type::float64;
      return Type::object;
    case Type::boolean:
      // A null also leads to object here, since a boolean cell holds just 0 or 1.
      return k == K::boolean ? Type::boolean : Type::object;
    case Type::string:
      return (k == K::string || k == K::null) ? Type::string : Type::object;
    case Type::datetime:
      return (k == K::datetime || (k == K::null)) ? Type::datetime : Type::object;
    case Type::timedelta:
      return (k == K::timedelta || (k == K::null)) ? Type::timedelta : Type::object;
    case Type::object:
      return Type::object;
  }
  return Type::object;
}

}  // namespace

// Finds the largest value first so that the width is settled once. Without that pass, a large
// offset near the end would force the narrow values already stored to be copied into 64-bit
// storage.
TextOffsets& TextOffsets::operator=(const std::vector<std::uint64_t>& values) {
  std::uint64_t largest = 0;
  for (const std::uint64_t v : values) largest = std::max(largest, v);
  reserve_for(values.size(), largest);
  // reserve_for has emptied both vectors and set wide_, so the narrow branch can append, and its
  // cast loses nothing because no value is above kNarrowMax.
  if (wide_) wide_values_.assign(values.begin(), values.end());
  else for (const std::uint64_t v : values) narrow_values_.push_back(static_cast<std::uint32_t>(v));
  return *this;
}

// Widens before filling if v does not fit in 32 bits; otherwise the cast below would cut it.
// Existing entries keep their values, and v is used for added entries alone.
void TextOffsets::resize(std::size_t n, std::uint64_t v) {
  if (!wide_ && v > kNarrowMax) widen();
  if (wide_) wide_values_.resize(n, v);
  else narrow_values_.resize(n, static_cast<std::uint32_t>(v));
}

void TextOffsets::assign(std::size_t n, std::uint64_t v) {
  // Emptying first makes resize write v to all n entries; on a filled vector it would leave the
  // old ones in place.
  clear();
  resize(n, v);
}

// Picks the width from the largest offset that will be stored and discards the current contents,
// so it must run before any offset is written.
void TextOffsets::reserve_for(std::size_t n, std::uint64_t largest) {
  wide_ = largest > kNarrowMax;
  // Swapping with a temporary gives the memory back, which clear() on a vector would not do. It
  // also leaves the vector of the unused width empty.
  std::vector<std::uint32_t>().swap(narrow_values_);
  std::vector<std::uint64_t>().swap(wide_values_);
  reserve(n);
}

// Callers get 64-bit values whichever width is in use, at the price of a full copy.
std::vector<std::uint64_t> TextOffsets::to_vector() const {
  if (wide_) return wide_values_;
  return std::vector<std::uint64_t>(narrow_values_.begin(), narrow_values_.end());
}

void TextOffsets::widen() {
  // Keeps the room reserved earlier and ensures space for at least one more entry, so that a value
  // appended right after widening does not cause another reallocation.
  wide_values_.reserve(std::max(narrow_values_.capacity(), narrow_values_.size() + 1));
  wide_values_.assign(narrow_values_.begin(), narrow_values_.end());
  std::vector<std::uint32_t>().swap(narrow_values_);
  // Set after the values have been copied: the flag tells the other methods which of the two
  // vectors holds the data.
  wide_ = true;
}

Column::Column() = default;

Column Column::int64(std::vector<std::int64_t> values) {
  Column c;
  c.type_ = Type::int64;
  // The size is read before the move, since the moved-from vector can no longer be relied on for
  // it. The other factories keep the same order.
  c.size_ = values.size();
  c.ints_ = std::move(values);
  return c;
}

Column Column::float64(std::vector<double> values) {
  Column c;
  c.type_ = Type::float64;
  c.size_ = values.size();
  c.floats_ = std::move(values);
  return c;
}

Column Column::boolean(std::vector<std::uint8_t> values) {
  Column c;
  c.type_ = Type::boolean;
  c.size_ = values.size();
  // Brings any nonzero byte to 1, so a mask holding 2 or 255 becomes true. equals compares these
  // bytes directly and depends on there being one form of true.
  for (auto& v : values) v = v != 0;
  c.bools_ = std::move(values);
  return c;
}

Column Column::datetime(std::vector<std::int64_t> ns) {
  Column c;
  c.type_ = Type::datetime;
  c.size_ = ns.size();
  // Datetimes live in ints_, the same vector int64 columns use; type_ alone says how to read it,
  // and kNaT marks a missing entry.
  c.ints_ = std::move(ns);
  return c;
}

Column Column::timedelta(std::vector<std::int64_t> ns) {
  Column c;
  c.type_ = Type::timedelta;
  c.size_ = ns.size();
  c.ints_ = std::move(ns);
  return c;
}

// Takes one null mark per text, or an empty vector when no text is null. A null row still has a
// text entry, so that row i of the arena and mark i stay aligned.
Column Column::string(StringArena text, std::vector<NullKind> nulls) {
  Column c;
  c.type_ = Type::string;
  c.size_ = text.size();
  if (!nulls.empty() && nulls.size() != c.size_)
    throw ValueError("string column: null marks do not match the number of texts");
  bool any = false;
  for (NullKind k : nulls) any |= k != NullKind::present;
  c.text_ = std::move(text);
  // Marks that are all present are dropped. That keeps the rule that a non-empty text_nulls_ means
  // at least one null, from which has_nulls answers without a scan.
  if (any) c.text_nulls_ = std::move(nulls);
  return c;
}

Column Column::strings(const std::vector<std::string>& values) {
  StringArena a;
  std::size_t total = 0;
  for (const auto& s : values) total += s.size();
  // The first pass adds up the lengths so that one reservation covers both offsets and bytes.
  a.reserve(values.size(), total);
  for (const auto& s : values) a.push_back(s);
  return string(std::move(a));
}

Column Column::object(std::vector<Json> values) {
  Column c;
  c.type_ = Type::object;
  c.size_ = values.size();
  c.objects_ = std::move(values);
  return c;
}

// Builds an object column in which marked cells are timestamps. stamp_ holds the marks and ints_
// the nanoseconds, both as long as the column, while objects_ carries the text form for code that
// reads plain JSON.
Column Column::object(std::vector<Json> values, std::vector<std::uint8_t> stamp,
                      std::vector<std::int64_t> ns) {
  Column c = object(std::move(values));
  bool any = false;
  for (std::uint8_t m : stamp) any |= m != 0;
  // Without a marked cell the result is a plain object column with empty stamp_ and ints_. This
  // comes before the length check, so callers may pass empty vectors, as concat_columns does when
  // it met no timestamps.
  if (!any) return c;
  if (stamp.size() != c.size_ || ns.size() != c.size_)
    throw ValueError("object column: timestamp marks do not match the number of cells");
  for (std::size_t i = 0; i < c.size_; ++i) {
    stamp[i] = stamp[i] != 0;
    // The cell passed in for a marked row is overwritten with text derived from ns, so callers can
    // leave a placeholder there and the text cannot drift from the number. A kNaT row gets NaN,
    // which makes is_null report it.
    if (stamp[i]) c.objects_[i] = stamp_json(ns[i]);
  }
  c.stamp_ = std::move(stamp);
  c.ints_ = std::move(ns);
  return c;
}

Column Column::full(const Scalar& value, std::size_t n) {
  using K = Scalar::Kind;
  switch (value.kind()) {
    case K::null:
      // A null alone does not name a type, so its kind decides: NaN gives a float64 column, the
      // other kind an object column of JSON nulls.
      return value.null_kind() == NullKind::nan ? float64(std::vector<double>(n, kNaN))
                                                : object(std::vector<Json>(n, Json(nullptr)));
    case K::int64:
      return int64(std::vector<std::int64_t>(n, value.as_int()));
    case K::float64:
      return float64(std::vector<double>(n, value.as_float()));
    case K::boolean:
      return boolean(std::vector<std::uint8_t>(n, value.as_bool()));
    case K::datetime:
      return datetime(std::vector<std::int64_t>(n, value.as_datetime()));
    case K::timedelta:
      return timedelta(std::vector<std::int64_t>(n, value.as_timedelta()));
    case K::string: {
      StringArena a;
      // The bytes for all n copies are reserved up front, as each row stores its own copy of the
      // text.
      a.reserve(n, n * value.as_string().size());
      for (std::size_t i = 0; i < n; ++i) a.push_back(value.as_string());
      return string(std::move(a));
    }
    case K::object:
      return object(std::vector<Json>(n, value.as_object()));
  }
  return Column();
}

// Makes n null rows that fit beside a column of type `like`. The result type can differ: int64
// gives float64 and boolean gives object, because neither can hold a null. `kind` matters just
// where the result is a string or object column.
Column Column::missing(Type like, std::size_t n, NullKind kind) {
  switch (like) {
    case Type::int64:
    case Type::float64:
      return float64(std::vector<double>(n, kNaN));
    case Type::datetime:
      return datetime(std::vector<std::int64_t>(n, kNaT));
    case Type::timedelta:
      return timedelta(std::vector<std::int64_t>(n, kNaT));
    case Type::string: {
      StringArena a;
      // Row i spans offsets[i] to offsets[i + 1], so n rows need n + 1 offsets. All zeros means n
      // empty texts and no bytes.
      a.offsets.assign(n + 1, 0);
      return string(std::move(a), std::vector<NullKind>(n, kind));
    }
    case Type::boolean:
    case Type::object:
      return object(std::vector<Json>(n, null_json(kind)));
  }
  return Column();
}

// Counts the kinds of value first, then builds the narrowest column that holds them all. For [1,
// null, 2.5] there is one integer, one float and one missing value, so present is 2 and the result
// is float64 {1, NaN, 2.5}. [true, null] fits no typed column and becomes object. `absent` is
// either empty or has a mark for each value.
Column Column::from_json(std::span<const Json> values, std::span<const std::uint8_t> absent) {
  const std::size_t n = values.size();
  auto is_absent = [&](std::size_t i) { return !absent.empty() && absent[i]; };
  std::size_t n_int = 0, n_float = 0, n_bool = 0, n_str = 0, n_other = 0, n_missing = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Json& v = values[i];
    // An absent mark wins over whatever the value holds, so later loops must test it again before
    // reading the value.
    if (is_absent(i) || json_is_missing(v)) {
      ++n_missing;
    } else if (v.is_number_integer()) {
      // An unsigned number above the int64 maximum would wrap when read as int64. Counting it as
      // "other" sends the whole column to object, where the JSON cell keeps it exactly.
      if (v.is_number_unsigned() &&
          v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        ++n_other;
      else
        ++n_int;
    } else if (v.is_number_float()) {
      ++n_float;
    } else if (v.is_boolean()) {
      ++n_bool;
    } else if (v.is_string()) {
      ++n_str;
    } else {
      ++n_other;
    }
  }
  const std::size_t present = n - n_missing;
  // With no present value there is nothing to infer from, and a single "other" value rules out
  // every typed form; both cases fall through to object.
  if (present > 0 && n_other == 0) {
    if (n_int == present && n_missing == 0) {
      std::vector<std::int64_t> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = values[i].get<std::int64_t>();
      return int64(std::move(out));
    }
    // Also takes integers with gaps: [1, null] arrives here with n_int equal to present and
    // becomes float64 {1, NaN}. Integers beyond 2^53 may be rounded on this path.
    if (n_int + n_float == present) {
      std::vector<double> out(n);
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = (is_absent(i) || json_is_missing(values[i])) ? kNaN : values[i].get<double>();
      }
      return float64(std::move(out));
    }
    if (n_bool == present && n_missing == 0) {
      std::vector<std::uint8_t> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = values[i].get<bool>();
      return boolean(std::move(out));
    }
    if (n_str == present) {
      StringArena a;
      std::vector<NullKind> nulls;
      // Sized when something is missing, which is also the condition for the write to nulls[i]
      // below: with every value a string and none absent, that branch is not entered.
      if (n_missing > 0) nulls.assign(n, NullKind::present);
      std::size_t total = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (values[i].is_string() && !is_absent(i)) total += values[i].get_ref<const std::string&>().size();
      a.reserve(n, total);
      for (std::size_t i = 0; i < n; ++i) {
        if (is_absent(i) || !values[i].is_string()) {
          // Explicit JSON null keeps the kind none; an absent entry or a float NaN becomes nan.
          nulls[i] = (is_absent(i) || !values[i].is_null()) ? NullKind::nan : NullKind::none;
          // The empty text keeps row numbers in the arena in step with the marks.
          a.push_back({});
        } else {
          a.push_back(values[i].get_ref<const std::string&>());
        }
      }
      return string(std::move(a), std::move(nulls));
    }
  }
  if (n == 0) return object({});
  // Mixed or wholly missing values keep their JSON form. Nulls stay null, while absent entries
  // become NaN so that the two can still be told apart.
  std::vector<Json> out(values.begin(), values.end());
  for (std::size_t i = 0; i < n; ++i)
    if (is_absent(i)) out[i] = Json(kNaN);
  return object(std::move(out));
}

// Handles timestamps itself, since JSON has no type for them, and leaves the rest to from_json.
// Timestamps with gaps give a datetime column, timestamps beside other values a marked object
// column, and no timestamps at all the usual inference.
Column Column::from_scalars(std::span<const Scalar> values) {
  using K = Scalar::Kind;
  const std::size_t n = values.size();
  std::size_t n_dt = 0, n_missing = 0;
  for (const Scalar& s : values) {
    if (s.is_missing())
      ++n_missing;
    else if (s.kind() == K::datetime)
      ++n_dt;
  }
  if (n_dt > 0 && n_dt + n_missing == n) {
    std::vector<std::int64_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = values[i].is_missing() ? kNaT : values[i].as_datetime();
    return datetime(std::move(out));
  }
  // Cells start as JSON null, which is already right for a null of kind none. Timestamp cells also
  // stay null here and get their text when the object column is built.
  std::vector<Json> js(n);
  std::vector<std::uint8_t> absent(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Scalar& s = values[i];
    if (s.kind() == K::null) {
      if (s.null_kind() == NullKind::nan) absent[i] = 1;
    } else if (s.kind() == K::float64 && std::isnan(s.as_float())) {
      // A float NaN is passed on as absent, so it ends up as kind nan, the same as a null of that
      // kind.
      absent[i] = 1;
    } else if (s.kind() != K::datetime) {
      js[i] = s.to_json();
    }
  }
  if (n_dt == 0) return from_json(js, absent);
  // Timestamps beside other values: an object column that keeps them as timestamps.
  std::vector<std::uint8_t> stamp(n, 0);
  std::vector<std::int64_t> ns(n, kNaT);
  for (std::size_t i = 0; i < n; ++i) {
    // from_json would turn absent entries into NaN; this path bypasses it and has to do so itself.
    if (absent[i]) js[i] = Json(kNaN);
    if (values[i].kind() == K::datetime) {
      stamp[i] = 1;
      ns[i] = values[i].as_datetime();
    }
  }
  return object(std::move(js), std::move(stamp), std::move(ns));
}

// Reads the type's own marker, so i must be below size_: nothing checks it. A kNaT timestamp in an
// object column needs no test of its own, because its cell holds NaN.
bool Column::is_null(std::size_t i) const noexcept {
  switch (type_) {
    case Type::int64:
    case Type::boolean:
      return false;
    case Type::float64:
      return std::isnan(floats_[i]);
    case Type::datetime:
    case Type::timedelta:
      return ints_[i] == kNaT;
    case Type::string:
      return !text_nulls_.empty() && text_nulls_[i] != NullKind::present;
    case Type::object:
      return json_is_missing(objects_[i]);
  }
  return false;
}

// Numeric and time columns have one form of null and report it as nan; string and object columns
// also tell none from nan.
NullKind Column::null_kind(std::size_t i) const noexcept {
  switch (type_) {
    case Type::int64:
    case Type::boolean:
      return NullKind::present;
    case Type::float64:
      return std::isnan(floats_[i]) ? NullKind::nan : NullKind::present;
    case Type::datetime:
    case Type::timedelta:
      return ints_[i] == kNaT ? NullKind::nan : NullKind::present;
    case Type::string:
      return text_nulls_.empty() ? NullKind::present : text_nulls_[i];
    case Type::object:
      if (objects_[i].is_null()) return NullKind::none;
      return json_is_missing(objects_[i]) ? NullKind::nan : NullKind::present;
  }
  return NullKind::present;
}

bool Column::has_nulls() const noexcept {
  switch (type_) {
    case Type::int64:
    case Type::boolean:
      return false;
    case Type::string:
      // Sufficient without a scan because Column::string drops marks that name no null.
      return !text_nulls_.empty();
    default:
      break;
  }
  for (std::size_t i = 0; i < size_; ++i)
    if (is_null(i)) return true;
  return false;
}

std::size_t Column::null_count() const noexcept {
  if (type_ == Type::int64 || type_ == Type::boolean) return 0;
  if (type_ == Type::string && text_nulls_.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < size_; ++i) n += is_null(i);
  return n;
}

// Gives one byte per row, 1 for null, in the shape where_set takes as its mask; fillna passes it
// straight on.
std::vector<std::uint8_t> Column::null_mask() const {
  std::vector<std::uint8_t> m(size_, 0);
  if (type_ == Type::int64 || type_ == Type::boolean) return m;
  for (std::size_t i = 0; i < size_; ++i) m[i] = is_null(i);
  return m;
}

Scalar Column::at(std::size_t i) const {
  switch (type_) {
    case Type::int64:
      return Scalar::of_int(ints_[i]);
    case Type::float64:
      return Scalar::of_float(floats_[i]);
    case Type::boolean:
      return Scalar::of_bool(bools_[i] != 0);
    case Type::datetime:
      return Scalar::of_datetime(ints_[i]);
    case Type::timedelta:
      return Scalar::of_timedelta(ints_[i]);
    case Type::string:
      if (is_null(i)) return Scalar::null(text_nulls_[i]);
      return Scalar::of_string(std::string(str(i)));
    case Type::object:
      // The mark must be looked at before the cell, since the cell holds the timestamp as text and
      // would come back as a string.
      if (is_stamp(i)) return Scalar::of_datetime(ints_[i]);
      return Scalar::of_json(objects_[i]);
  }
  return Scalar();
}

// With nan_as_null every missing value becomes JSON null. Without it NaN and null keep their kind,
// except in datetime and timedelta columns, where kNaT gives null either way; to_object has to
// allow for that.
Json Column::json_at(std::size_t i, bool nan_as_null) const {
  switch (type_) {
    case Type::int64:
      return Json(ints_[i]);
    case Type::float64: {
      const double v = floats_[i];
      if (std::isnan(v) && nan_as_null) return Json(nullptr);
      return Json(v);
    }
    case Type::boolean:
      return Json(bools_[i] != 0);
    case Type::datetime: {
      if (ints_[i] == kNaT) return Json(nullptr);
      std::string t;
      civil::append_timestamp(t, ints_[i]);
      return Json(std::move(t));
    }
    case Type::timedelta: {
      if (ints_[i] == kNaT) return Json(nullptr);
      std::string t;
      civil::append_timedelta(t, ints_[i]);
      return Json(std::move(t));
    }
    case Type::string:
      if (is_null(i)) return nan_as_null ? Json(nullptr) : null_json(text_nulls_[i]);
      return Json(std::string(str(i)));
    case Type::object:
      if (nan_as_null && json_is_missing(objects_[i])) return Json(nullptr);
      return objects_[i];
  }
  return Json();
}

namespace {

// Copies the texts of `rows` (a negative row gives an empty text) one after another to `dst`
// and where each ends to `offsets` (32 or 64 bits wide).
template <class O>
void take_texts_into(const StringArena& src, std::span<const std::int64_t> rows, O* offsets, char* dst) {
  // pos is both the write position and the running end offset. With texts "ab" and "c" (offsets 0,
  // 2, 3) and rows {1, -1, 0}, the bytes become "cab" and the offsets 0, 1, 1, 3. The caller must
  // supply rows.size() + 1 offsets and enough bytes.
  std::uint64_t pos = 0;
  offsets[0] = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int64_t r = rows[i];
    if (r >= 0) {
      const std::uint64_t b = src.offsets[r], len = src.offsets[r + 1] - b;
      // Empty texts are skipped because data() of an empty vector may be null, and memcpy requires
      // valid pointers even for zero bytes.
      if (len) std::memcpy(dst + pos, src.bytes.data() + b, len);
      pos += len;
    }
    offsets[i + 1] = static_cast<O>(pos);
  }
}

StringArena take_text(const StringArena& src, std::span<const std::int64_t> rows) {
  // The total sizes the byte buffer and, as the final and largest offset, decides the offset
  // width. A row listed twice counts twice.
  std::size_t total = 0;
  for (std::int64_t r : rows)
    if (r >= 0) total += src.offsets[r + 1] - src.offsets[r];
  StringArena out;
  out.bytes.resize(total);
  out.offsets.reserve_for(rows.size() + 1, total);
  // Entries must exist before they are written through the raw pointer below; reserved space alone
  // is not enough.
  out.offsets.resize(rows.size() + 1);
  if (std::uint32_t* narrow = out.offsets.narrow_data()) take_texts_into(src, rows, narrow, out.bytes.data());
  else take_texts_into(src, rows, out.offsets.wide_data(), out.bytes.data());
  return out;
}

void check_row(std::int64_t r, std::size_t size) {
  // Negative rows pass on purpose: take reads them as "no source row" and fills in a null.
  if (r >= static_cast<std::int64_t>(size)) throw std::out_of_range("row position out of bounds");
}

}  // namespace

// Builds a column from the listed rows, in that order and with repeats allowed. All rows are
// checked before any is read. A negative row yields a null, which can change the type: rows {2,
// -1} of int64 {5, 6, 7} give float64 {7, NaN}.
Column Column::take(std::span<const std::int64_t> rows) const {
  const std::size_t n = rows.size();
  bool any_missing = false;
  for (std::int64_t r : rows) {
    check_row(r, size_);
    any_missing |= r < 0;
  }
  switch (type_) {
    case Type::int64: {
      if (any_missing) {
        std::vector<double> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = rows[i] < 0 ? kNaN : static_cast<double>(ints_[rows[i]]);
        return float64(std::move(out));
      }
      std::vector<std::int64_t> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = ints_[rows[i]];
      return int64(std::move(out));
    }
    case Type::datetime:
    case Type::timedelta: {
      std::vector<std::int64_t> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = rows[i] < 0 ? kNaT : ints_[rows[i]];
      return ns_column(type_, std::move(out));
    }
    case Type::float64: {
      std::vector<double> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = rows[i] < 0 ? kNaN : floats_[rows[i]];
      return float64(std::move(out));
    }
    case Type::boolean: {
      // Booleans have no null, so a negative row turns the result into an object column of true,
      // false and NaN.
      if (any_missing) {
        std::vector<Json> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = rows[i] < 0 ? Json(kNaN) : Json(bools_[rows[i]] != 0);
        return object(std::move(out));
      }
      std::vector<std::uint8_t> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = bools_[rows[i]];
      return boolean(std::move(out));
    }
    case Type::string: {
      std::vector<NullKind> nulls;
      // Marks are needed if a row has no source or the source has nulls. If none of the chosen
      // rows turns out null, Column::string discards them again.
      if (any_missing || !text_nulls_.empty()) {
        nulls.resize(n);
        for (std::size_t i = 0; i < n; ++i)
          nulls[i] =
              rows[i] < 0 ? NullKind::nan : (text_nulls_.empty() ? NullKind::present : text_nulls_[rows[i]]);
      }
      return string(take_text(text_, rows), std::move(nulls));
    }
    case Type::object: {
      std::vector<Json> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = rows[i] < 0 ? Json(kNaN) : objects_[rows[i]];
      if (stamp_.empty()) return object(std::move(out));
      // Marks and nanoseconds have to travel with the cells, or a timestamp would decay into its
      // text. Negative rows keep the defaults: no mark and kNaT.
      std::vector<std::uint8_t> stamp(n, 0);
      std::vector<std::int64_t> ns(n, kNaT);
      for (std::size_t i = 0; i < n; ++i) {
        if (rows[i] < 0) continue;
        stamp[i] = stamp_[rows[i]];
        ns[i] = ints_[rows[i]];
      }
      return object(std::move(out), std::move(stamp), std::move(ns));
    }
  }
  return Column();
}

// Turns the mask into row numbers and hands them to take. None is negative, so the column's type
// is kept.
Column Column::filter(std::span<const std::uint8_t> mask) const {
  if (mask.size() != size_)
    throw ValueError("Item wrong length " + std::to_string(mask.size()) + " instead of " +
                     std::to_string(size_) + ".");
  std::vector<std::int64_t> rows;
  rows.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i)
    if (mask[i]) rows.push_back(static_cast<std::int64_t>(i));
  return take(rows);
}

Column Column::slice(std::size_t begin, std::size_t end) const {
  // Clamps end first and then begin against it, so begin <= end <= size_ holds below. On 5 rows,
  // slice(3, 9) gives rows 3 and 4, and slice(7, 9) gives an empty column of the same type.
  end = std::min(end, size_);
  begin = std::min(begin, end);
  switch (type_) {
    case Type::int64:
      return int64({ints_.begin() + begin, ints_.begin() + end});
    case Type::datetime:
    case Type::timedelta:
      return ns_column(type_, {ints_.begin() + begin, ints_.begin() + end});
    case Type::float64:
      return float64({floats_.begin() + begin, floats_.begin() + end});
    case Type::boolean:
      return boolean({bools_.begin() + begin, bools_.begin() + end});
    case Type::object:
      if (!stamp_.empty())
        return object({objects_.begin() + begin, objects_.begin() + end},
                      {stamp_.begin() + begin, stamp_.begin() + end},
                      {ints_.begin() + begin, ints_.begin() + end});
      return object({objects_.begin() + begin, objects_.begin() + end});
    case Type::string: {
      StringArena a;
      // Offsets are shifted by b0 because the copied bytes start at zero again. From offsets 0, 2,
      // 3, 6, slice(1, 3) copies bytes 2 to 6 and stores 0, 1, 4.
      const std::uint64_t b0 = text_.offsets[begin], b1 = text_.offsets[end];
      a.bytes.assign(text_.bytes.data() + b0, b1 - b0);
      a.offsets.reserve_for(end - begin + 1, b1 - b0);
      a.offsets.resize(end - begin + 1);
      if (std::uint32_t* narrow = a.offsets.narrow_data()) {
        // Runs through i == end to write the closing offset as well.
        for (std::size_t i = begin; i <= end; ++i) narrow[i - begin] = static_cast<std::uint32_t>(text_.offsets[i] - b0);
      } else {
        std::uint64_t* wide = a.offsets.wide_data();
        for (std::size_t i = begin; i <= end; ++i) wide[i - begin] = text_.offsets[i] - b0;
      }
      std::vector<NullKind> nulls;
      if (!text_nulls_.empty()) nulls.assign(text_nulls_.begin() + begin, text_nulls_.begin() + end);
      return string(std::move(a), std::move(nulls));
    }
  }
  return Column();
}

// Returns a copy with `value` in the marked rows, widened first if the type cannot hold it.
// Setting a null in row 1 of int64 {1, 2, 3} gives float64 {1, NaN, 3}.
Column Column::where_set(std::span<const std::uint8_t> mask, const Scalar& value) const {
  if (mask.size() != size_) throw ValueError("mask length does not match the column");
  bool any = false;
  for (auto m : mask) any |= m != 0;
  // A mask that selects nothing leaves the type alone, even when the value would not fit it.
  if (!any) return *this;
  using K = Scalar::Kind;
  const Type t = promote_for(type_, value);
  Column c = t == type_ ? *this : widen(*this, t);
  switch (t) {
    case Type::int64:
      for (std::size_t i = 0; i < size_; ++i)
        if (mask[i]) c.ints_[i] = value.as_int();
      break;
    case Type::float64: {
      const double v = value.kind() == K::null ? kNaN : value.to_double();
      for (std::size_t i = 0; i < size_; ++i)
        if (mask[i]) c.floats_[i] = v;
      break;
    }
    case Type::boolean:
      for (std::size_t i = 0; i < size_; ++i)
        if (mask[i]) c.bools_[i] = value.as_bool();
      break;
    case Type::datetime:
    case Type::timedelta: {
      const std::int64_t v = value.kind() == K::null ? kNaT : value.as_datetime();
      for (std::size_t i = 0; i < size_; ++i)
        if (mask[i]) c.ints_[i] = v;
      break;
    }
    case Type::string: {
      // Texts lie back to back, so a replacement of another length cannot be written in place; the
      // arena is rebuilt row by row.
      StringArena a;
      a.reserve(size_, c.text_.bytes.size());
      std::vector<NullKind> nulls(size_, NullKind::present);
      for (std::size_t i = 0; i < size_; ++i) {
        if (mask[i]) {
          if (value.kind() == K::null) {
            nulls[i] = value.null_kind();
            a.push_back({});
          } else {
            a.push_back(value.as_string());
          }
        } else {
          // Nulls outside the mask keep their own kind.
          if (c.is_null(i)) nulls[i] = c.text_nulls_[i];
          a.push_back(c.str(i));
        }
      }
      return string(std::move(a), std::move(nulls));
    }
    case Type::object: {
      const bool is_ts = value.kind() == K::datetime;
      const Json v = value.kind() == K::null ? null_json(value.null_kind())
                     : is_ts                 ? stamp_json(value.as_datetime())
                                             : value.to_json();
      for (std::size_t i = 0; i < size_; ++i)
        if (mask[i]) c.objects_[i] = v;
      // Marks are updated when a timestamp goes in and also when the column already has some. A
      // masked cell that was a timestamp must lose its mark, or Column::object would overwrite the
      // new value with the old timestamp's text.
      if (is_ts || !c.stamp_.empty()) {
        // A column without marks has an empty stamp_ and ints_, so full-length vectors are made
        // before single rows are set.
        std::vector<std::uint8_t> stamp = c.stamp_.empty() ? std::vector<std::uint8_t>(size_, 0) : c.stamp_;
        std::vector<std::int64_t> ns = c.stamp_.empty() ? std::vector<std::int64_t>(size_, kNaT) : c.ints_;
        for (std::size_t i = 0; i < size_; ++i) {
          if (!mask[i]) continue;
          stamp[i] = is_ts;
          ns[i] = is_ts ? value.as_datetime() : kNaT;
        }
        return object(std::move(c.objects_), std::move(stamp), std::move(ns));
      }
      break;
    }
  }
  return c;
}

// Filling with a missing value changes nothing, so it returns a copy. Otherwise where_set does the
// work, and its widening applies: text put into the gaps of a float64 column yields an object
// column.
Column Column::fillna(const Scalar& value) const {
  if (value.is_missing() || !has_nulls()) return *this;
  return where_set(null_mask(), value);
}

Column Column::to_object() const {
  if (type_ == Type::object) return *this;
  if (type_ == Type::datetime)
    return object(std::vector<Json>(size_), std::vector<std::uint8_t>(size_, 1), ints_);
  std::vector<Json> out(size_);
  for (std::size_t i = 0; i < size_; ++i) {
    if (type_ == Type::float64 || type_ == Type::object) {
      out[i] = json_at(i, false);
    } else if (type_ == Type::string && is_null(i)) {
      out[i] = null_json(text_nulls_[i]);
    } else if (type_ == Type::timedelta && ints_[i] == kNaT) {
      // json_at would give null for kNaT; NaN keeps the kind that null_kind reports for the typed
      // column.
      out[i] = Json(kNaN);
    } else {
      out[i] = json_at(i, false);
    }
  }
  return object(std::move(out));
}

// Type and length must match first, so int64 {1} and float64 {1.0} are not equal. Nulls in the
// same row count as equal if their kind is the same.
bool Column::equals(const Column& o) const {
  if (type_ != o.type_ || size_ != o.size_) return false;
  switch (type_) {
    case Type::int64:
    case Type::datetime:
    case Type::timedelta:
      return ints_ == o.ints_;
    case Type::boolean:
      return bools_ == o.bools_;
    case Type::float64:
      for (std::size_t i = 0; i < size_; ++i) {
        const double a = floats_[i], b = o.floats_[i];
        // The explicit NaN test is needed since NaN compares unequal to itself.
        if (!(a == b || (std::isnan(a) && std::isnan(b)))) return false;
      }
      return true;
    case Type::string:
      for (std::size_t i = 0; i < size_; ++i) {
        if (null_kind(i) != o.null_kind(i)) return false;
        if (!is_null(i) && str(i) != o.str(i)) return false;
      }
      return true;
    case Type::object:
      for (std::size_t i = 0; i < size_; ++i) {
        // A timestamp does not equal plain text that reads the same. Two timestamps are compared
        // by their nanoseconds, not by their text.
        if (is_stamp(i) != o.is_stamp(i)) return false;
        if (is_stamp(i) ? ints_[i] != o.ints_[i] : !json_equal(objects_[i], o.objects_[i])) return false;
      }
      return true;
  }
  return false;
}

// Only string and object columns can hold the kind none, so others come back unchanged. The
// replacement goes through where_set, which keeps both of these types as they are.
Column missing_as_nan(const Column& col) {
  if (col.type() != Type::string && col.type() != Type::object) return col;
  std::vector<std::uint8_t> none(col.size(), 0);
  bool any = false;
  for (std::size_t i = 0; i < col.size(); ++i) {
    none[i] = col.null_kind(i) == NullKind::none;
    any |= none[i] != 0;
  }
  return any ? col.where_set(none, Scalar::null(NullKind::nan)) : col;
}

// Finds the one type that all present labels share, ignoring nulls. Labels 1, null, 2.5 count as
// one integer and one float and give float64. `bools` and `datetimes` say whether the caller
// accepts those two types; if not, such labels give keep.
LabelType label_type(const Column& col, bool bools, bool datetimes) {
  if (col.type() != Type::string && col.type() != Type::object) return LabelType::keep;
  std::size_t n_int = 0, n_float = 0, n_bool = 0, n_stamp = 0, n_present = 0;
  for (std::size_t i = 0; i < col.size(); ++i) {
    const bool stamp = col.type() == Type::object && col.is_stamp(i);
    if (!stamp && col.is_null(i)) continue;
    if (stamp && col.stamp(i) == kNaT) continue;
    ++n_present;
    if (stamp) {
      ++n_stamp;
      continue;
    }
    // One present text settles it, so a string column gives either keep or, when all its rows are
    // null, none.
    if (col.type() == Type::string) return LabelType::keep;
    const Json& v = col.objects()[i];
    if (v.is_boolean())
      ++n_bool;
    else if (v.is_number_unsigned() &&
             v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return LabelType::keep;
    else if (v.is_number_integer())
      ++n_int;
    else if (v.is_number_float())
      ++n_float;
    else
      return LabelType::keep;
  }
  if (n_present == 0) return LabelType::none;
  if (n_stamp == n_present) return datetimes ? LabelType::datetime : LabelType::keep;
  if (n_bool == n_present) return bools ? LabelType::boolean : LabelType::keep;
  // Reached when timestamps or booleans are mixed with something else. What passes this line is
  // purely numeric.
  if (n_stamp + n_bool > 0) return LabelType::keep;
  return n_float == 0 ? LabelType::int64 : LabelType::float64;
}

// Applies a type found by label_type. The type has to suit every present label: reading an int64
// from a fractional cell would cut off the fraction, and reading a bool from a number throws.
Column to_label_type(const Column& labels, LabelType type) {
  const std::size_t n = labels.size();
  if (type == LabelType::keep || (labels.type() != Type::string && labels.type() != Type::object))
    return labels;
  // Handled apart because with n == 0 the test missing == n below would hold, and most requested
  // types would turn into float64.
  if (n == 0) {
    switch (type) {
      case LabelType::int64:
        return Column::int64({});
      case LabelType::float64:
        return Column::float64({});
      case LabelType::boolean:
        return Column::boolean({});
      case LabelType::datetime:
        return Column::datetime({});
      default:
        return labels;
    }
  }
  std::size_t missing = 0;
  for (std::size_t i = 0; i < n; ++i) missing += labels.is_null(i);
  // All-null labels become NaN whatever type was asked for, except datetime, which has kNaT and
  // keeps its type.
  if (missing == n && type != LabelType::datetime) return Column::float64(std::vector<double>(n, kNaN));
  switch (type) {
    case LabelType::datetime: {
      std::vector<std::int64_t> out(n, kNaT);
      for (std::size_t i = 0; i < n; ++i)
        if (labels.is_stamp(i)) out[i] = labels.stamp(i);
      return Column::datetime(std::move(out));
    }
    case LabelType::boolean: {
      // A boolean column cannot hold the gaps, so labels with nulls stay an object column.
      if (missing) return labels;
      std::vector<std::uint8_t> out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = labels.objects()[i].get<bool>();
      return Column::boolean(std::move(out));
    }
    case LabelType::int64:
      if (!missing) {
        std::vector<std::int64_t> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = labels.objects()[i].get<std::int64_t>();
        return Column::int64(std::move(out));
      }
      // Integers with gaps continue as float64, where NaN can mark them.
      [[fallthrough]];
    case LabelType::float64: {
      std::vector<double> out(n);
      for (std::size_t i = 0; i < n; ++i)
        out[i] = labels.is_null(i) ? kNaN : labels.objects()[i].get<double>();
      return Column::float64(std::move(out));
    }
    default:
      return labels;
  }
}

// Integers and floats meet in float64; every other mix goes to object, including boolean with
// int64. Object absorbs all types, so folding over many columns gives the same result in any
// order.
Type common_type(Type a, Type b) noexcept {
  if (a == b) return a;
  if ((a == Type::int64 && b == Type::float64) || (a == Type::float64 && b == Type::int64))
    return Type::float64;
  return Type::object;
}

// Converts int64 to float64 and any type to object. All other pairs throw, so values are not
// narrowed or parsed here.
Column widen(const Column& col, Type type) {
  if (col.type() == type) return col;
  if (type == Type::float64 && col.type() == Type::int64) {
    std::vector<double> out(col.size());
    for (std::size_t i = 0; i < col.size(); ++i) out[i] = static_cast<double>(col.ints()[i]);
    return Column::float64(std::move(out));
  }
  if (type == Type::object) return col.to_object();
  throw TypeError(std::string("cannot convert a column of type ") + std::string(col.dtype()) + " to " +
                  std::string(dtype_name(type)));
}

// Settles the common type and total length first, then appends the parts in order. For int64,
// float64 and boolean the fold runs int64, float64, object. No parts at all gives an empty object
// column.
Column concat_columns(std::span<const Column* const> parts) {
  if (parts.empty()) return Column::object({});
  Type t = parts[0]->type();
  for (const Column* p : parts) t = common_type(t, p->type());
  std::size_t n = 0;
  for (const Column* p : parts) n += p->size();
  switch (t) {
    case Type::int64:
    case Type::datetime:
    case Type::timedelta: {
      std::vector<std::int64_t> out;
      out.reserve(n);
      for (const Column* p : parts) out.insert(out.end(), p->ints().begin(), p->ints().end());
      return t == Type::int64 ? Column::int64(std::move(out)) : ns_column(t, std::move(out));
    }
    case Type::float64: {
      std::vector<double> out;
      out.reserve(n);
      for (const Column* p : parts) {
        if (p->type() == Type::float64) {
          out.insert(out.end(), p->floats().begin(), p->floats().end());
        } else {
          // A part that is not float64 must be int64 here, since no other type has float64 as its
          // common type with these two.
          for (std::int64_t v : p->ints()) out.push_back(static_cast<double>(v));
        }
      }
      return Column::float64(std::move(out));
    }
    case Type::boolean: {
      std::vector<std::uint8_t> out;
      out.reserve(n);
      for (const Column* p : parts) out.insert(out.end(), p->bools().begin(), p->bools().end());
      return Column::boolean(std::move(out));
    }
    case Type::string: {
      StringArena a;
      std::size_t total = 0;
      bool nulls = false;
      for (const Column* p : parts) {
        total += p->text().bytes.size();
        nulls |= !p->text_nulls().empty();
      }
      a.reserve(n, total);
      std::vector<NullKind> kinds;
      if (nulls) kinds.reserve(n);
      for (const Column* p : parts) {
        for (std::size_t i = 0; i < p->size(); ++i) a.push_back(p->str(i));
        if (nulls) {
          // A part without nulls has an empty mark vector, so its rows are filled in as present;
          // otherwise the marks of later parts would slide onto the wrong rows.
          if (p->text_nulls().empty())
            kinds.insert(kinds.end(), p->size(), NullKind::present);
          else
            kinds.insert(kinds.end(), p->text_nulls().begin(), p->text_nulls().end());
        }
      }
      return Column::string(std::move(a), std::move(kinds));
    }
    case Type::object: {
      std::vector<Json> out;
      out.reserve(n);
      std::vector<std::uint8_t> stamp;
      std::vector<std::int64_t> ns;
      bool stamps = false;
      for (const Column* p : parts) {
        // Converting each part keeps datetime cells marked as timestamps. The named copy also
        // keeps the vectors alive while they are read below.
        const Column o = p->to_object();
        // Marks start with the first part that has timestamps, and the cells collected so far are
        // filled in as unmarked. With an int64 part of 2 rows followed by a datetime part of 3,
        // the marks become 0, 0, 1, 1, 1. This must happen before the insert, while out.size()
        // still counts the earlier parts alone.
        if (o.has_stamps() && !stamps) {
          stamps = true;
          stamp.assign(out.size(), 0);
          ns.assign(out.size(), kNaT);
        }
        out.insert(out.end(), o.objects().begin(), o.objects().end());
        if (!stamps) continue;
        for (std::size_t i = 0; i < o.size(); ++i) {
          stamp.push_back(o.is_stamp(i));
          ns.push_back(o.is_stamp(i) ? o.stamp(i) : kNaT);
        }
      }
      return Column::object(std::move(out), std::move(stamp), std::move(ns));
    }
  }
  return Column();
}

}  // namespace vx::frame
