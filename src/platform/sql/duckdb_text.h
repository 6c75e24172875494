// DuckDB's text forms of values without a native C++ counterpart (internal to the reader).
#pragma once

#include <duckdb.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::sql::duckdb::detail {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Each appends to `out` the text that CAST(x AS VARCHAR) gives in DuckDB.
void append_interval(std::string& out, const duckdb_interval& v);  // "1 year 2 months 3 days 04:05:06.5"
void append_uuid(std::string& out, const duckdb_hugeint& v);       // "8-4-4-4-12" lower-case hex
void append_time(std::string& out, std::int64_t micros, int nanos = -1);  // "13:14:15.5"
void append_time_tz(std::string& out, std::uint64_t bits);         // "12:00:00+02", "..-05:30"
void append_date(std::string& out, std::int32_t days);             // "2024-01-02", "0044-03-15 (BC)"
// `nanos` (0..999) extends the fraction for TIMESTAMP_NS; `utc_suffix` appends "+00".
void append_timestamp(std::string& out, std::int64_t micros, int nanos, bool utc_suffix);
void append_bit(std::string& out, std::string_view bytes);         // "0101"
void append_bignum(std::string& out, std::string_view bytes);      // exact decimal digits
void append_int128(std::string& out, Int128 v);
void append_uint128(std::string& out, UInt128 v);
void append_decimal(std::string& out, Int128 v, int scale);        // "123.450"
void append_blob_escaped(std::string& out, std::string_view bytes);  // "\xAA\x00ab"
// The shortest text that reads back to the same value; false, with nothing appended, for NaN
// and the infinities.
bool append_double(std::string& out, double v);
bool append_float(std::string& out, float v);
// `text` as a JSON string literal (quotes included).
void append_json_string(std::string& out, std::string_view text);

}  // namespace vx::sql::duckdb::detail
