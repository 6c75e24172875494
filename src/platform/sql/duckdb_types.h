// DuckDB's logical types as the wrappers see them, and how result columns are handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::sql::duckdb {

enum class Type {
  Invalid,
  Boolean,
  TinyInt,
  SmallInt,
  Integer,
  BigInt,
  UTinyInt,
  USmallInt,
  UInteger,
  UBigInt,
  HugeInt,
  UHugeInt,
  Float,
  Double,
  Decimal,
  Varchar,
  Blob,
  Date,
  Time,
  TimeNs,
  TimeTz,
  Timestamp,
  TimestampS,
  TimestampMs,
  TimestampNs,
  TimestampTz,
  Interval,
  Uuid,
  Enum,
  List,
  Struct,
  Map,
  Array,
  Union,
  Bit,
  Bignum,
  SqlNull,
};

// The form in which a column's values reach the caller (ColumnBuffer).
enum class Storage {
  Bool,    // BOOLEAN
  Int64,   // TINYINT..BIGINT, UTINYINT..UINTEGER; DATE as days since 1970-01-01; TIME as
           // microseconds since midnight; every TIMESTAMP kind as microseconds since 1970-01-01 UTC
  UInt64,  // UBIGINT (exact)
  Double,  // FLOAT, DOUBLE, DECIMAL (the scale stays in ColumnInfo), HUGEINT, UHUGEINT
  Text,    // VARCHAR; BLOB as raw bytes; INTERVAL, UUID, ENUM, TIME WITH TIME ZONE, BIT and BIGNUM
           // in DuckDB's own text form; LIST, STRUCT, MAP, ARRAY and UNION as JSON text
};

struct ColumnInfo {
  std::string name;
  Type type = Type::Invalid;
  std::string type_name;  // DuckDB's name: "DECIMAL(18,3)", "INTEGER[]", "TIMESTAMP WITH TIME ZONE"
  Storage storage = Storage::Int64;
  std::uint8_t decimal_width = 0;  // DECIMAL only
  std::uint8_t decimal_scale = 0;  // DECIMAL only
};

// DuckDB's name of a non-nested type ("BIGINT", "TIMESTAMP_NS", ...); for DECIMAL, ENUM and the
// nested types only the family ("DECIMAL", "LIST").
const char* type_family_name(Type type);

// The storage a column of `type` is read into.
Storage storage_of(Type type);

}  // namespace vx::sql::duckdb
