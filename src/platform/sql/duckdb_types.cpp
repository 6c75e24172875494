// DuckDB's logical types: our names for them, their storage and DuckDB's own type names.
#include "platform/sql/duckdb_types.h"

#include <unordered_set>

#include "platform/sql/duckdb_detail.h"

namespace vx::sql::duckdb {

// Translates between DuckDB's type ids and the Type enum, picks the storage for each Type, and
// spells out types as DuckDB writes them in SQL. type_of and duckdb_type_of are inverse tables, so
// a new Type needs an entry in both as well as in the name table here. type_name describes a
// concrete logical type: it prefers an alias, recurses into nested types and falls back on the
// plain family name. Member names inside STRUCT and UNION pass through member_name, which checks
// them against a keyword set loaded once on first need.
const char* type_family_name(Type type) {
  switch (type) {
    case Type::Invalid: return "INVALID";
    case Type::Boolean: return "BOOLEAN";
    case Type::TinyInt: return "TINYINT";
    case Type::SmallInt: return "SMALLINT";
    case Type::Integer: return "INTEGER";
    case Type::BigInt: return "BIGINT";
    case Type::UTinyInt: return "UTINYINT";
    case Type::USmallInt: return "USMALLINT";
    case Type::UInteger: return "UINTEGER";
    case Type::UBigInt: return "UBIGINT";
    case Type::HugeInt: return "HUGEINT";
    case Type::UHugeInt: return "UHUGEINT";
    case Type::Float: return "FLOAT";
    case Type::Double: return "DOUBLE";
    // The family name carries no width or scale; type_name adds them from the logical type.
    case Type::Decimal: return "DECIMAL";
    case Type::Varchar: return "VARCHAR";
    case Type::Blob: return "BLOB";
    case Type::Date: return "DATE";
    case Type::Time: return "TIME";
    case Type::TimeNs: return "TIME_NS";
    case Type::TimeTz: return "TIME WITH TIME ZONE";
    case Type::Timestamp: return "TIMESTAMP";
    case Type::TimestampS: return "TIMESTAMP_S";
    case Type::TimestampMs: return "TIMESTAMP_MS";
    case Type::TimestampNs: return "TIMESTAMP_NS";
    case Type::TimestampTz: return "TIMESTAMP WITH TIME ZONE";
    case Type::Interval: return "INTERVAL";
    case Type::Uuid: return "UUID";
    case Type::Enum: return "ENUM";
    case Type::List: return "LIST";
    case Type::Struct: return "STRUCT";
    case Type::Map: return "MAP";
    case Type::Array: return "ARRAY";
    case Type::Union: return "UNION";
    case Type::Bit: return "BIT";
    case Type::Bignum: return "BIGNUM";
    // The quotes are part of the returned text, since bare NULL is a keyword in SQL.
    case Type::SqlNull: return "\"NULL\"";
  }
  // The switch has no default label, so a compiler with switch warnings on can report a Type left
  // out; this return covers values outside the enum.
  return "INVALID";
}

// The default branch takes the smaller integers, dates, times and timestamps, but also Invalid and
// SqlNull, so a new Type without a case ends up as Int64.
Storage storage_of(Type type) {
  switch (type) {
    case Type::Boolean:
      return Storage::Bool;
    // Values above 2^63 - 1 do not fit Int64, so this type stands apart; UInteger, which ends at
    // 4294967295, fits and takes the default.
    case Type::UBigInt:
      return Storage::UInt64;
    case Type::Float:
    case Type::Double:
    case Type::Decimal:
    case Type::HugeInt:
    case Type::UHugeInt:
      // A double has 53 bits of precision, so a HUGEINT such as 2^53 + 1 has no exact value in
      // this storage. Bignum is kept as text instead.
      return Storage::Double;
    case Type::Varchar:
    case Type::Blob:
    case Type::Interval:
    case Type::Uuid:
    case Type::Enum:
    // This type carries an offset beside its time, unlike Time and TimeNs, which fall to Int64.
    case Type::TimeTz:
    case Type::Bit:
    case Type::Bignum:
    case Type::List:
    case Type::Struct:
    case Type::Map:
    case Type::Array:
    case Type::Union:
      return Storage::Text;
    default:
      return Storage::Int64;
  }
}

namespace detail {

Type type_of(duckdb_type id) {
  switch (id) {
    case DUCKDB_TYPE_BOOLEAN: return Type::Boolean;
    case DUCKDB_TYPE_TINYINT: return Type::TinyInt;
    case DUCKDB_TYPE_SMALLINT: return Type::SmallInt;
    case DUCKDB_TYPE_INTEGER: return Type::Integer;
    case DUCKDB_TYPE_BIGINT: return Type::BigInt;
    case DUCKDB_TYPE_UTINYINT: return Type::UTinyInt;
    case DUCKDB_TYPE_USMALLINT: return Type::USmallInt;
    case DUCKDB_TYPE_UINTEGER: return Type::UInteger;
    case DUCKDB_TYPE_UBIGINT: return Type::UBigInt;
    case DUCKDB_TYPE_HUGEINT: return Type::HugeInt;
    case DUCKDB_TYPE_UHUGEINT: return Type::UHugeInt;
    case DUCKDB_TYPE_FLOAT: return Type::Float;
    case DUCKDB_TYPE_DOUBLE: return Type::Double;
    case DUCKDB_TYPE_DECIMAL: return Type::Decimal;
    case DUCKDB_TYPE_VARCHAR: return Type::Varchar;
    case DUCKDB_TYPE_BLOB: return Type::Blob;
    case DUCKDB_TYPE_DATE: return Type::Date;
    case DUCKDB_TYPE_TIME: return Type::Time;
    case DUCKDB_TYPE_TIME_NS: return Type::TimeNs;
    case DUCKDB_TYPE_TIME_TZ: return Type::TimeTz;
    case DUCKDB_TYPE_TIMESTAMP: return Type::Timestamp;
    case DUCKDB_TYPE_TIMESTAMP_S: return Type::TimestampS;
    case DUCKDB_TYPE_TIMESTAMP_MS: return Type::TimestampMs;
    case DUCKDB_TYPE_TIMESTAMP_NS: return Type::TimestampNs;
    case DUCKDB_TYPE_TIMESTAMP_TZ: return Type::TimestampTz;
    case DUCKDB_TYPE_INTERVAL: return Type::Interval;
    case DUCKDB_TYPE_UUID: return Type::Uuid;
    case DUCKDB_TYPE_ENUM: return Type::Enum;
    case DUCKDB_TYPE_LIST: return Type::List;
    case DUCKDB_TYPE_STRUCT: return Type::Struct;
    case DUCKDB_TYPE_MAP: return Type::Map;
    case DUCKDB_TYPE_ARRAY: return Type::Array;
    case DUCKDB_TYPE_UNION: return Type::Union;
    case DUCKDB_TYPE_BIT: return Type::Bit;
    case DUCKDB_TYPE_BIGNUM: return Type::Bignum;
    case DUCKDB_TYPE_SQLNULL: return Type::SqlNull;
    // An id this table does not know becomes Invalid instead of an error, and type_name then
    // prints it as "INVALID" unless the type has an alias.
    default: return Type::Invalid;
  }
}

// Invalid maps to DUCKDB_TYPE_INVALID, which type_of turns back into Invalid, so every Type
// survives the round trip.
duckdb_type duckdb_type_of(Type type) {
  switch (type) {
    case Type::Boolean: return DUCKDB_TYPE_BOOLEAN;
    case Type::TinyInt: return DUCKDB_TYPE_TINYINT;
    case Type::SmallInt: return DUCKDB_TYPE_SMALLINT;
    case Type::Integer: return DUCKDB_TYPE_INTEGER;
    case Type::BigInt: return DUCKDB_TYPE_BIGINT;
    case Type::UTinyInt: return DUCKDB_TYPE_UTINYINT;
    case Type::USmallInt: return DUCKDB_TYPE_USMALLINT;
    case Type::UInteger: return DUCKDB_TYPE_UINTEGER;
    case Type::UBigInt: return DUCKDB_TYPE_UBIGINT;
    case Type::HugeInt: return DUCKDB_TYPE_HUGEINT;
    case Type::UHugeInt: return DUCKDB_TYPE_UHUGEINT;
    case Type::Float: return DUCKDB_TYPE_FLOAT;
    case Type::Double: return DUCKDB_TYPE_DOUBLE;
    case Type::Decimal: return DUCKDB_TYPE_DECIMAL;
    case Type::Varchar: return DUCKDB_TYPE_VARCHAR;
    case Type::Blob: return DUCKDB_TYPE_BLOB;
    case Type::Date: return DUCKDB_TYPE_DATE;
    case Type::Time: return DUCKDB_TYPE_TIME;
    case Type::TimeNs: return DUCKDB_TYPE_TIME_NS;
    case Type::TimeTz: return DUCKDB_TYPE_TIME_TZ;
    case Type::Timestamp: return DUCKDB_TYPE_TIMESTAMP;
    case Type::TimestampS: return DUCKDB_TYPE_TIMESTAMP_S;
    case Type::TimestampMs: return DUCKDB_TYPE_TIMESTAMP_MS;
    case Type::TimestampNs: return DUCKDB_TYPE_TIMESTAMP_NS;
    case Type::TimestampTz: return DUCKDB_TYPE_TIMESTAMP_TZ;
    case Type::Interval: return DUCKDB_TYPE_INTERVAL;
    case Type::Uuid: return DUCKDB_TYPE_UUID;
    case Type::Enum: return DUCKDB_TYPE_ENUM;
    case Type::List: return DUCKDB_TYPE_LIST;
    case Type::Struct: return DUCKDB_TYPE_STRUCT;
    case Type::Map: return DUCKDB_TYPE_MAP;
    case Type::Array: return DUCKDB_TYPE_ARRAY;
    case Type::Union: return DUCKDB_TYPE_UNION;
    case Type::Bit: return DUCKDB_TYPE_BIT;
    case Type::Bignum: return DUCKDB_TYPE_BIGNUM;
    case Type::SqlNull: return DUCKDB_TYPE_SQLNULL;
    case Type::Invalid: break;
  }
  return DUCKDB_TYPE_INVALID;
}

namespace {

using detail::OwnedType;
using detail::take;

// Changes ASCII letters only and ignores the locale. Both the loaded keywords and the names looked
// up go through it, so "Select" matches "select".
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// DuckDB's SQL keywords, asked once from a private in-memory instance (opened, like every
// instance, without extension loading).
std::unordered_set<std::string> load_keywords() {
  std::unordered_set<std::string> words;
  // The handles start as null so that the cleanup at the end can tell which of them were opened.
  duckdb_config config = nullptr;
  duckdb_database db = nullptr;
  duckdb_connection con = nullptr;
  duckdb_create_config(&config);
  duckdb_set_config(config, "autoinstall_known_extensions", "false");
  duckdb_set_config(config, "autoload_known_extensions", "false");
  duckdb_set_config(config, "threads", "1");
  // A null path opens an in-memory database. If opening or connecting fails, the query is skipped
  // and the set comes back empty, so is_keyword answers false for every name.
  if (duckdb_open_ext(nullptr, &db, config, nullptr) == DuckDBSuccess && duckdb_connect(db, &con) == DuckDBSuccess) {
    duckdb_result r;
    if (duckdb_query(con, "SELECT keyword_name FROM duckdb_keywords()", &r) == DuckDBSuccess) {
      // A null chunk marks the end of the result. Each chunk belongs to the caller and is
      // destroyed before the next is fetched.
      while (duckdb_data_chunk chunk = duckdb_fetch_chunk(r)) {
        auto* names = static_cast<duckdb_string_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 0)));
        for (idx_t i = 0, n = duckdb_data_chunk_get_size(chunk); i < n; ++i) {
          // The text must be copied before the chunk is destroyed. The data call takes the address
          // of the element because short strings are stored inside the struct itself, and a
          // pointer into a temporary copy would dangle.
          words.insert(lower(std::string(duckdb_string_t_data(&names[i]), duckdb_string_t_length(names[i]))));
        }
        duckdb_destroy_data_chunk(&chunk);
      }
    }
    // Stands outside the success branch because a failed query also leaves a result to be
    // destroyed, which holds its error message.
    duckdb_destroy_result(&r);
  }
  // The connection is closed before the database it belongs to.
  if (con != nullptr) duckdb_disconnect(&con);
  if (db != nullptr) duckdb_close(&db);
  duckdb_destroy_config(&config);
  return words;
}

bool is_keyword(const std::string& name) {
  // Initialised once, on the first call, even when several threads arrive together; that call pays
  // for opening the database, and later ones only read the set.
  static const std::unordered_set<std::string> words = load_keywords();
  return words.contains(lower(name));
}

// Member names are written bare when they are plain identifiers and not keywords, as DuckDB does.
std::string member_name(const std::string& name) {
  // An empty name is not plain, so it is written as a pair of quotes. A digit is fine inside a
  // name but not at its start.
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name) {
    // Bytes outside ASCII fail this test too, so a name with an accented letter is quoted.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) plain = false;
  }
  // Testing `plain` first spares the keyword lookup, and possibly the first load, for names that
  // get quoted anyway.
  if (plain && !is_keyword(name)) return name;
  std::string out = "\"";
  for (char c : name) {
    // A quote inside the name is doubled, so a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// The caller keeps ownership of `type`. Child types and strings obtained from it are the caller's
// to free under DuckDB's C API, which is why they go through OwnedType and take.
std::string type_name(duckdb_logical_type type) {
  // The alias has to be tried first, as the type id shows only the underlying type: JSON is a
  // VARCHAR with an alias. The recursion applies this to children too, so a list of them is
  // "JSON[]".
  if (std::string alias = take(duckdb_logical_type_get_alias(type)); !alias.empty()) return alias;
  Type t = type_of(duckdb_get_type_id(type));
  switch (t) {
    case Type::Decimal:
      // to_string turns the small integers into digits, where appending them directly would add
      // single characters. The result has no space after the comma, as in "DECIMAL(18,3)".
      return "DECIMAL(" + std::to_string(duckdb_decimal_width(type)) + "," +
             std::to_string(duckdb_decimal_scale(type)) + ")";
    case Type::Enum: {
      std::string out = "ENUM(";
      uint32_t n = duckdb_enum_dictionary_size(type);
      for (uint32_t i = 0; i < n; ++i) {
        if (i > 0) out += ", ";
        out += '\'';
        for (char c : take(duckdb_enum_dictionary_value(type, i))) {
          // Quotes inside a value are doubled as in an SQL literal: it's becomes 'it''s'.
          if (c == '\'') out += '\'';
          out += c;
        }
        out += '\'';
      }
      return out + ")";
    }
    case Type::List: {
      OwnedType child{duckdb_list_type_child_type(type)};
      // The suffix follows the complete child name, so nesting reads from the inside out: a list
      // of three-element integer arrays is "INTEGER[3][]".
      return type_name(child.t) + "[]";
    }
    case Type::Array: {
      OwnedType child{duckdb_array_type_child_type(type)};
      return type_name(child.t) + "[" + std::to_string(duckdb_array_type_array_size(type)) + "]";
    }
    case Type::Map: {
      OwnedType key{duckdb_map_type_key_type(type)};
      OwnedType value{duckdb_map_type_value_type(type)};
      return "MAP(" + type_name(key.t) + ", " + type_name(value.t) + ")";
    }
    case Type::Struct: {
      std::string out = "STRUCT(";
      idx_t n = duckdb_struct_type_child_count(type);
      for (idx_t i = 0; i < n; ++i) {
        if (i > 0) out += ", ";
        OwnedType child{duckdb_struct_type_child_type(type, i)};
        // Only the member name is quoted when needed; the type comes from the recursion, as in
        // STRUCT(a INTEGER, "my col" VARCHAR[]).
        out += member_name(take(duckdb_struct_type_child_name(type, i))) + " " + type_name(child.t);
      }
      return out + ")";
    }
    case Type::Union: {
      std::string out = "UNION(";
      idx_t n = duckdb_union_type_member_count(type);
      for (idx_t i = 0; i < n; ++i) {
        if (i > 0) out += ", ";
        OwnedType member{duckdb_union_type_member_type(type, i)};
        // Follows the same naming rule as STRUCT, for example UNION(num INTEGER, str VARCHAR).
        out += member_name(take(duckdb_union_type_member_name(type, i))) + " " + type_name(member.t);
      }
      return out + ")";
    }
    // Types without parameters or children end the recursion here.
    default:
      return type_family_name(t);
  }
}

}  // namespace detail
}  // namespace vx::sql::duckdb
