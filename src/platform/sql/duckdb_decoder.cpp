// Turning DuckDB result vectors into ColumnBuffer values.
#include "platform/sql/duckdb_decoder.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/sql/duckdb_detail.h"
#include "platform/sql/duckdb_text.h"

namespace vx::sql::duckdb::detail {
namespace {

// Converts DuckDB result vectors into the typed arrays of a ColumnBuffer, and nested values into
// JSON text. Decoder::from walks a logical type once and builds a tree of decoders; decode_column
// applies it to a vector, appending behind the rows already buffered, and append_json descends the
// tree and the child vectors together for one cell. Validity is tested before a value is used: a
// null mask means that all rows are valid, otherwise row 70 is bit 6 of word 1. Timestamps are
// buffered in microseconds, while JSON text keeps the nanosecond remainder.
inline bool row_valid(const uint64_t* validity, idx_t row) {
  return validity == nullptr || ((validity[row >> 6] >> (row & 63)) & 1) != 0;
}

// Strings of up to 12 bytes sit inside the struct itself, longer ones behind its pointer. The view
// borrows either way, so `s` must be the element in the vector, not a temporary copy, and the view
// must not outlive the chunk.
inline std::string_view view(const duckdb_string_t& s) {
  std::uint32_t len = s.value.inlined.length;
  return len <= 12 ? std::string_view(s.value.inlined.inlined, len) : std::string_view(s.value.pointer.ptr, len);
}

// The upper half goes through an unsigned type so that the shift moves plain bits. For -1, upper
// is -1 and lower is 2^64-1, which sets all 128 bits and reads back as -1.
inline Int128 to_int128(const duckdb_hugeint& h) {
  return static_cast<Int128>((static_cast<UInt128>(static_cast<std::uint64_t>(h.upper)) << 64) | h.lower);
}

inline UInt128 to_uint128(const duckdb_uhugeint& h) { return (static_cast<UInt128>(h.upper) << 64) | h.lower; }

// DuckDB marks an infinite timestamp with the largest 64-bit value and minus infinity with its
// negation, which is one above the smallest 64-bit value.
constexpr std::int64_t kInfinity = std::numeric_limits<std::int64_t>::max();

// Timestamps of every unit become microseconds; the infinities stay what they are.
inline std::int64_t scale_up(std::int64_t v, std::int64_t factor) {
  // Multiplying a marker would overflow, so both are returned before the arithmetic.
  if (v == kInfinity || v == -kInfinity) return v;
  return v * factor;
}

// Rounds down where C++ division rounds towards zero: -1500 / 1000 gives -1 with a remainder, so
// the result becomes -2. This keeps the remainder non-negative for times before the epoch. `d`
// must be positive.
inline std::int64_t floor_div(std::int64_t v, std::int64_t d) {
  std::int64_t q = v / d;
  return (v % d != 0 && v < 0) ? q - 1 : q;
}

inline std::int64_t nanos_to_micros(std::int64_t v) {
  // Dividing a marker would turn infinity into an ordinary, finite time.
  if (v == kInfinity || v == -kInfinity) return v;
  return floor_div(v, 1000);
}

// Exact up to 10^22, the largest power of ten a double holds exactly; larger scales give a rounded
// divisor.
double pow10(int scale) {
  double p = 1;
  for (int i = 0; i < scale; ++i) p *= 10;
  return p;
}

// Expands the bit mask into one byte per row behind the rows already there. A mask of binary 1101
// over 4 rows, read from the lowest bit, appends 1, 0, 1, 1 and adds one to null_count.
void fill_validity(ColumnBuffer& out, const uint64_t* validity, idx_t count) {
  std::size_t base = out.valid.size();
  out.valid.resize(base + count);
  std::uint8_t* v = out.valid.data() + base;
  if (validity == nullptr) {
    std::memset(v, 1, count);
    return;
  }
  std::size_t nulls = 0;
  for (idx_t i = 0; i < count; ++i) {
    v[i] = static_cast<std::uint8_t>((validity[i >> 6] >> (i & 63)) & 1);
    nulls += v[i] ^ 1;
  }
  out.null_count += nulls;
}

// `Src` must be the type DuckDB physically stores in the vector, because the data pointer is cast
// to it unchecked. The destination grows before its pointer is taken, as growing may move the
// storage. The loop without a mask skips the test per row.
template <class Dst, class Src, class Conv>
void copy_values(std::vector<Dst>& dst, const void* data, const uint64_t* validity, idx_t count, Conv conv) {
  std::size_t base = dst.size();
  dst.resize(base + count);
  const Src* src = static_cast<const Src*>(data);
  Dst* d = dst.data() + base;
  if (validity == nullptr) {
    for (idx_t i = 0; i < count; ++i) d[i] = conv(src[i]);
  } else {
    // A NULL row still takes a slot, holding a zero value, so that index i means the same row here
    // and in `valid`.
    for (idx_t i = 0; i < count; ++i) d[i] = row_valid(validity, i) ? conv(src[i]) : Dst{};
  }
}

template <class Dst, class Src>
void copy_plain(std::vector<Dst>& dst, const void* data, const uint64_t* validity, idx_t count) {
  copy_values<Dst, Src>(dst, data, validity, count, [](Src v) { return static_cast<Dst>(v); });
}

// Adds one empty string per row and calls `fn` just for the valid ones, so NULL rows stay empty
// but keep their place. `fn` can append straight to the string it is given.
template <class Fn>
void each_text(ColumnBuffer& out, const uint64_t* validity, idx_t count, Fn fn) {
  std::size_t base = out.texts.size();
  out.texts.resize(base + count);
  for (idx_t i = 0; i < count; ++i) {
    if (row_valid(validity, i)) fn(i, out.texts[base + i]);
  }
}

template <class Int>
Int128 decimal_at(const void* data, idx_t row) {
  return static_cast<const Int*>(data)[row];
}

// Gives the unscaled integer; the caller applies the scale. In a DECIMAL(4,2), 12.34 is stored as
// the 16-bit number 1234. The storage type grows with the declared width, and the default case
// covers the 128-bit form.
Int128 decimal_value(const Decoder& d, const void* data, idx_t row) {
  switch (d.internal) {
    case DUCKDB_TYPE_SMALLINT: return decimal_at<std::int16_t>(data, row);
    case DUCKDB_TYPE_INTEGER: return decimal_at<std::int32_t>(data, row);
    case DUCKDB_TYPE_BIGINT: return decimal_at<std::int64_t>(data, row);
    default: return to_int128(static_cast<const duckdb_hugeint*>(data)[row]);
  }
}

std::uint64_t enum_index(const Decoder& d, const void* data, idx_t row) {
  switch (d.internal) {
    case DUCKDB_TYPE_UTINYINT: return static_cast<const std::uint8_t*>(data)[row];
    case DUCKDB_TYPE_USMALLINT: return static_cast<const std::uint16_t*>(data)[row];
    default: return static_cast<const std::uint32_t*>(data)[row];
  }
}

// The reference points into the decoder's own labels, so it lives only as long as `d`. The bounds
// check keeps a bad index from reading past the dictionary.
const std::string& enum_label(const Decoder& d, const void* data, idx_t row) {
  std::uint64_t i = enum_index(d, data, row);
  if (i >= d.labels.size()) throw Error("ENUM value outside its dictionary");
  return d.labels[i];
}

template <class T>
void append_number(std::string& out, T v) {
  // The longest 64-bit numbers, such as -9223372036854775808, take 20 characters, so the
  // conversion always fits and `ec` needs no check.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

}  // namespace

// The caller keeps ownership of `type`. Child types are handles of their own, released by
// OwnedType once the recursive call has copied what it needs, so the finished tree holds no DuckDB
// handles. An unsupported type at any depth throws out of the whole recursion, before a row is
// decoded.
Decoder Decoder::from(duckdb_logical_type type) {
  Decoder d;
  d.type = type_of(duckdb_get_type_id(type));
  switch (d.type) {
    case Type::Decimal:
      d.width = duckdb_decimal_width(type);
      d.scale = duckdb_decimal_scale(type);
      d.internal = duckdb_decimal_internal_type(type);
      break;
    case Type::Enum: {
      d.internal = duckdb_enum_internal_type(type);
      std::uint32_t n = duckdb_enum_dictionary_size(type);
      d.labels.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) d.labels.push_back(take(duckdb_enum_dictionary_value(type, i)));
      break;
    }
    case Type::List: {
      OwnedType child{duckdb_list_type_child_type(type)};
      d.children.push_back(from(child.t));
      break;
    }
    case Type::Array: {
      OwnedType child{duckdb_array_type_child_type(type)};
      d.array_size = duckdb_array_type_array_size(type);
      d.children.push_back(from(child.t));
      break;
    }
    case Type::Map: {
      OwnedType key{duckdb_map_type_key_type(type)};
      OwnedType value{duckdb_map_type_value_type(type)};
      d.children.push_back(from(key.t));
      d.children.push_back(from(value.t));
      break;
    }
    case Type::Struct: {
      idx_t n = duckdb_struct_type_child_count(type);
      for (idx_t i = 0; i < n; ++i) {
        OwnedType child{duckdb_struct_type_child_type(type, i)};
        // Names and children are pushed in pairs, so names[i] belongs to children[i]; append_json
        // relies on this for STRUCT.
        d.names.push_back(take(duckdb_struct_type_child_name(type, i)));
        d.children.push_back(from(child.t));
      }
      break;
    }
    // Members keep DuckDB's order, because append_json uses the stored tag as an index into
    // children.
    case Type::Union: {
      idx_t n = duckdb_union_type_member_count(type);
      for (idx_t i = 0; i < n; ++i) {
        OwnedType member{duckdb_union_type_member_type(type, i)};
        d.names.push_back(take(duckdb_union_type_member_name(type, i)));
        d.children.push_back(from(member.t));
      }
      break;
    }
    case Type::Invalid:
      throw Error("unsupported DuckDB column type");
    default:
      break;
  }
  return d;
}

void decode_column(const Decoder& d, duckdb_vector vector, idx_t count, ColumnBuffer& out) {
  // Checked before anything is appended, so a mismatch leaves the buffer as it was.
  if (out.storage != storage_of(d.type)) throw Error("column buffer of the wrong storage kind");
  const void* data = duckdb_vector_get_data(vector);
  const uint64_t* validity = duckdb_vector_get_validity(vector);
  // Must come before the switch: the SqlNull case rewrites the validity bytes appended here.
  fill_validity(out, validity, count);
  switch (d.type) {
    case Type::Boolean:
      copy_values<std::uint8_t, bool>(out.bools, data, validity, count, [](bool b) { return std::uint8_t{b}; });
      return;
    case Type::TinyInt: copy_plain<std::int64_t, std::int8_t>(out.ints, data, validity, count); return;
    case Type::SmallInt: copy_plain<std::int64_t, std::int16_t>(out.ints, data, validity, count); return;
    case Type::Integer: copy_plain<std::int64_t, std::int32_t>(out.ints, data, validity, count); return;
    case Type::BigInt: copy_plain<std::int64_t, std::int64_t>(out.ints, data, validity, count); return;
    case Type::UTinyInt: copy_plain<std::int64_t, std::uint8_t>(out.ints, data, validity, count); return;
    case Type::USmallInt: copy_plain<std::int64_t, std::uint16_t>(out.ints, data, validity, count); return;
    case Type::UInteger: copy_plain<std::int64_t, std::uint32_t>(out.ints, data, validity, count); return;
    // Kept unsigned, since values above 2^63-1 would not fit the signed array that takes the
    // narrower unsigned types.
    case Type::UBigInt: copy_plain<std::uint64_t, std::uint64_t>(out.uints, data, validity, count); return;
    case Type::Date: copy_plain<std::int64_t, std::int32_t>(out.ints, data, validity, count); return;
    case Type::Time:
    case Type::Timestamp:
    case Type::TimestampTz:
      copy_plain<std::int64_t, std::int64_t>(out.ints, data, validity, count);
      return;
    case Type::TimestampS:
      copy_values<std::int64_t, std::int64_t>(out.ints, data, validity, count,
                                              [](std::int64_t v) { return scale_up(v, 1000000); });
      return;
    case Type::TimestampMs:
      copy_values<std::int64_t, std::int64_t>(out.ints, data, validity, count,
                                              [](std::int64_t v) { return scale_up(v, 1000); });
      return;
    // Digits below a microsecond are dropped by rounding down: 1999 ns becomes 1, and -1 ns
    // becomes -1.
    case Type::TimestampNs:
    case Type::TimeNs:
      copy_values<std::int64_t, std::int64_t>(out.ints, data, validity, count, nanos_to_micros);
      return;
    // Forces each row to NULL whatever the mask said. Adding the old byte counts just the rows not
    // yet counted: with 3 rows and no mask, fill_validity wrote 1, 1, 1 and counted none, so the
    // loop adds 3.
    case Type::SqlNull: {
      out.ints.resize(out.ints.size() + count);
      std::size_t base = out.valid.size() - count;
      for (idx_t i = 0; i < count; ++i) {
        out.null_count += out.valid[base + i];
        out.valid[base + i] = 0;
      }
      return;
    }
    case Type::Float: copy_plain<double, float>(out.doubles, data, validity, count); return;
    case Type::Double: copy_plain<double, double>(out.doubles, data, validity, count); return;
    // A double holds integers exactly only up to 2^53, so larger values are rounded here;
    // append_json works from the full 128-bit value instead.
    case Type::HugeInt:
      copy_values<double, duckdb_hugeint>(out.doubles, data, validity, count,
                                          [](const duckdb_hugeint& h) { return static_cast<double>(to_int128(h)); });
      return;
    case Type::UHugeInt:
      copy_values<double, duckdb_uhugeint>(
          out.doubles, data, validity, count,
          [](const duckdb_uhugeint& h) { return static_cast<double>(to_uint128(h)); });
      return;
    // The stored integer is divided by the power of ten: 1234 with scale 2 gives 12.34, as the
    // nearest double. append_json passes the integer and the scale on without going through a
    // double.
    case Type::Decimal: {
      double divisor = pow10(d.scale);
      std::size_t base = out.doubles.size();
      out.doubles.resize(base + count);
      double* dst = out.doubles.data() + base;
      for (idx_t i = 0; i < count; ++i) {
        dst[i] = row_valid(validity, i) ? static_cast<double>(decimal_value(d, data, i)) / divisor : 0.0;
      }
      return;
    }
    case Type::Varchar:
    case Type::Blob: {
      // The hot text path: construct in place rather than default-construct and assign.
      const auto* strings = static_cast<const duckdb_string_t*>(data);
      for (idx_t i = 0; i < count; ++i) {
        if (row_valid(validity, i)) {
          out.texts.emplace_back(view(strings[i]));
        } else {
          out.texts.emplace_back();
        }
      }
      return;
    }
    case Type::Bit: {
      const auto* strings = static_cast<const duckdb_string_t*>(data);
      each_text(out, validity, count, [&](idx_t i, std::string& s) { append_bit(s, view(strings[i])); });
      return;
    }
    case Type::Bignum: {
      const auto* strings = static_cast<const duckdb_string_t*>(data);
      each_text(out, validity, count, [&](idx_t i, std::string& s) { append_bignum(s, view(strings[i])); });
      return;
    }
    case Type::Interval: {
      const auto* values = static_cast<const duckdb_interval*>(data);
      each_text(out, validity, count, [&](idx_t i, std::string& s) { append_interval(s, values[i]); });
      return;
    }
    case Type::Uuid: {
      const auto* values = static_cast<const duckdb_hugeint*>(data);
      each_text(out, validity, count, [&](idx_t i, std::string& s) { append_uuid(s, values[i]); });
      return;
    }
    case Type::TimeTz: {
      const auto* values = static_cast<const std::uint64_t*>(data);
      each_text(out, validity, count, [&](idx_t i, std::string& s) { append_time_tz(s, values[i]); });
      return;
    }
    case Type::Enum:
      each_text(out, validity, count, [&](idx_t i, std::string& s) { s = enum_label(d, data, i); });
      return;
    case Type::List:
    case Type::Struct:
    case Type::Map:
    case Type::Array:
    case Type::Union:
      // A row that is NULL as a whole is skipped by each_text and stays an empty string, marked in
      // `valid`; the word "null" appears only for NULLs inside a value.
      each_text(out, validity, count, [&](idx_t i, std::string& s) { append_json(d, vector, i, s); });
      return;
    case Type::Invalid:
      break;
  }
  throw Error("unsupported DuckDB column type");
}

// `row` indexes this very vector, so for the elements of a list it is a position in the child
// vector, not the result row. `d` must be the decoder built from the vector's type, as the data is
// cast by d.type alone.
void append_json(const Decoder& d, duckdb_vector vector, idx_t row, std::string& out) {
  const void* data = duckdb_vector_get_data(vector);
  if (!row_valid(duckdb_vector_get_validity(vector), row)) {
    out += "null";
    return;
  }
  // Adds the quotes but escapes nothing, so it suits only writers whose text needs no JSON
  // escaping; other text goes through append_json_string.
  auto quoted = [&out](auto&& write) {
    out += '"';
    write();
    out += '"';
  };
  switch (d.type) {
    case Type::Boolean: out += static_cast<const bool*>(data)[row] ? "true" : "false"; return;
    case Type::TinyInt: append_number(out, static_cast<const std::int8_t*>(data)[row]); return;
    case Type::SmallInt: append_number(out, static_cast<const std::int16_t*>(data)[row]); return;
    case Type::Integer: append_number(out, static_cast<const std::int32_t*>(data)[row]); return;
    case Type::BigInt: append_number(out, static_cast<const std::int64_t*>(data)[row]); return;
    case Type::UTinyInt: append_number(out, static_cast<const std::uint8_t*>(data)[row]); return;
    case Type::USmallInt: append_number(out, static_cast<const std::uint16_t*>(data)[row]); return;
    case Type::UInteger: append_number(out, static_cast<const std::uint32_t*>(data)[row]); return;
    case Type::UBigInt: append_number(out, static_cast<const std::uint64_t*>(data)[row]); return;
    case Type::HugeInt: append_int128(out, to_int128(static_cast<const duckdb_hugeint*>(data)[row])); return;
    case Type::UHugeInt: append_uint128(out, to_uint128(static_cast<const duckdb_uhugeint*>(data)[row])); return;
    // JSON has no NaN or infinity.
    case Type::Float:
      if (!append_float(out, static_cast<const float*>(data)[row])) out += "null";
      return;
    case Type::Double:
      if (!append_double(out, static_cast<const double*>(data)[row])) out += "null";
      return;
    case Type::Decimal: append_decimal(out, decimal_value(d, data, row), d.scale); return;
    case Type::Varchar: append_json_string(out, view(static_cast<const duckdb_string_t*>(data)[row])); return;
    case Type::Enum: append_json_string(out, enum_label(d, data, row)); return;
    // Raw bytes need not be valid UTF-8, so they first become escaped text, which is then quoted
    // as a JSON string.
    case Type::Blob: {
      std::string text;
      append_blob_escaped(text, view(static_cast<const duckdb_string_t*>(data)[row]));
      append_json_string(out, text);
      return;
    }
    case Type::Bit:
      quoted([&] { append_bit(out, view(static_cast<const duckdb_string_t*>(data)[row])); });
      return;
    case Type::Bignum: append_bignum(out, view(static_cast<const duckdb_string_t*>(data)[row])); return;
    case Type::Date: quoted([&] { append_date(out, static_cast<const std::int32_t*>(data)[row]); }); return;
    case Type::Time: quoted([&] { append_time(out, static_cast<const std::int64_t*>(data)[row]); }); return;
    case Type::TimeNs: {
      std::int64_t ns = static_cast<const std::int64_t*>(data)[row];
      // A time of day is not negative, so plain division is enough here: 1234567 ns splits into
      // 1234 microseconds and 567 ns.
      quoted([&] { append_time(out, ns / 1000, static_cast<int>(ns % 1000)); });
      return;
    }
    case Type::TimeTz: quoted([&] { append_time_tz(out, static_cast<const std::uint64_t*>(data)[row]); }); return;
    case Type::Timestamp:
    case Type::TimestampTz: {
      std::int64_t v = static_cast<const std::int64_t*>(data)[row];
      quoted([&] { append_timestamp(out, v, 0, d.type == Type::TimestampTz); });
      return;
    }
    case Type::TimestampS:
      quoted([&] { append_timestamp(out, scale_up(static_cast<const std::int64_t*>(data)[row], 1000000), 0, false); });
      return;
    case Type::TimestampMs:
      quoted([&] { append_timestamp(out, scale_up(static_cast<const std::int64_t*>(data)[row], 1000), 0, false); });
      return;
    case Type::TimestampNs: {
      std::int64_t ns = static_cast<const std::int64_t*>(data)[row];
      std::int64_t micros = nanos_to_micros(ns);
      // Rounding down keeps the remainder within 0 to 999: for -1 ns, micros is -1 and extra is
      // 999. The infinities are left out because micros * 1000 would overflow for them.
      int extra = (ns == kInfinity || ns == -kInfinity) ? 0 : static_cast<int>(ns - micros * 1000);
      quoted([&] { append_timestamp(out, micros, extra, false); });
      return;
    }
    case Type::Interval: quoted([&] { append_interval(out, static_cast<const duckdb_interval*>(data)[row]); }); return;
    case Type::Uuid: quoted([&] { append_uuid(out, static_cast<const duckdb_hugeint*>(data)[row]); }); return;
    case Type::List: {
      // The elements of all rows share one child vector, and each row's entry gives its slice. For
      // [a, b] and [c] the entries are offset 0, length 2 and offset 2, length 1. An empty list
      // writes "[]".
      const auto& entry = static_cast<const duckdb_list_entry*>(data)[row];
      duckdb_vector child = duckdb_list_vector_get_child(vector);
      out += '[';
      for (idx_t i = 0; i < entry.length; ++i) {
        if (i > 0) out += ", ";
        append_json(d.children[0], child, entry.offset + i, out);
      }
      out += ']';
      return;
    }
    case Type::Array: {
      duckdb_vector child = duckdb_array_vector_get_child(vector);
      out += '[';
      for (idx_t i = 0; i < d.array_size; ++i) {
        if (i > 0) out += ", ";
        // Arrays have a fixed size and need no entries: with size 3, row 2 takes child positions
        // 6, 7 and 8.
        append_json(d.children[0], child, row * d.array_size + i, out);
      }
      out += ']';
      return;
    }
    case Type::Struct: {
      out += '{';
      for (std::size_t i = 0; i < d.children.size(); ++i) {
        if (i > 0) out += ", ";
        append_json_string(out, d.names[i]);
        out += ": ";
        // The child vectors of a STRUCT run parallel to it, so the row number carries over
        // unchanged.
        append_json(d.children[i], duckdb_struct_vector_get_child(vector, i), row, out);
      }
      out += '}';
      return;
    }
    case Type::Map: {
      // Keys become member names: a text key as it is, any other key in its JSON form.
      const auto& entry = static_cast<const duckdb_list_entry*>(data)[row];
      // A MAP is stored as a list of key and value structs, so one offset addresses both child
      // vectors.
      duckdb_vector entries = duckdb_list_vector_get_child(vector);
      duckdb_vector keys = duckdb_struct_vector_get_child(entries, 0);
      duckdb_vector values = duckdb_struct_vector_get_child(entries, 1);
      out += '{';
      for (idx_t i = 0; i < entry.length; ++i) {
        if (i > 0) out += ", ";
        std::string key;
        append_json(d.children[0], keys, entry.offset + i, key);
        // The key is written to a string of its own so that its first character can be tested.
        // Text and dates arrive quoted and are used as they are; the number 42 becomes "42", and a
        // struct key becomes its JSON text, escaped as a string.
        if (key.empty() || key[0] != '"') {
          append_json_string(out, key);
        } else {
          out += key;
        }
        out += ": ";
        append_json(d.children[1], values, entry.offset + i, out);
      }
      out += '}';
      return;
    }
    // A UNION is stored as a struct whose first child holds the tags, so member vectors start at 1
    // while d.children starts at 0: tag 0 uses children[0] with vector child 1. Only the active
    // member's value is written, without its name.
    case Type::Union: {
      duckdb_vector tags = duckdb_struct_vector_get_child(vector, 0);
      std::uint8_t tag = static_cast<const std::uint8_t*>(duckdb_vector_get_data(tags))[row];
      if (tag >= d.children.size()) throw Error("UNION tag outside its members");
      append_json(d.children[tag], duckdb_struct_vector_get_child(vector, tag + 1), row, out);
      return;
    }
    case Type::SqlNull: out += "null"; return;
    case Type::Invalid: break;
  }
  throw Error("unsupported DuckDB column type");
}

}  // namespace vx::sql::duckdb::detail
