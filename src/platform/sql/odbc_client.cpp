// unixODBC driver. Values are read with SQLGetData in the C type that fits each column's SQL
// type (texts as UTF-8 narrow characters), so long values of any length come whole.
#include "platform/sql/odbc_client.h"

#include "platform/sql/client_text.h"
#include "platform/sql/error.h"
#include "platform/sql/fail_hook.h"

#include <chrono>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace vx::sql::client {
namespace {

// SQL Server's own type codes (msodbcsql.h) for time, datetimeoffset and sql_variant.
constexpr SQLSMALLINT kSsTime2 = -154;
constexpr SQLSMALLINT kSsTimestampOffset = -155;

// Joins up to five diagnostic records of a handle with "; ". Records are numbered from 1, and the
// first unsuccessful read ends the list. Call it before the handle is freed or used again, as
// either discards the records.
std::string diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::string out;
  SQLCHAR state[6];
  SQLCHAR text[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  for (SQLSMALLINT i = 1; i <= 5; ++i) {
    const SQLRETURN rc = SQLGetDiagRec(handle_type, handle, i, state, &native, text, sizeof text, &len);
    if (!SQL_SUCCEEDED(rc)) break;
    if (!out.empty()) out += "; ";
    // For a message that did not fit, len is the full length, not the length written. It is cut to
    // the 1023 characters the buffer can hold beside its terminator.
    out += std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(len > 0 ? std::min<int>(len, sizeof text - 1) : 0));
  }
  return out.empty() ? "ODBC call failed" : out;
}

// DECIMAL and NUMERIC become doubles, so digits beyond a double's precision are lost. Character
// types, GUIDs and driver-specific codes without a case are read as text. The kind chosen here
// also decides the C type that read_cell asks for.
CellKind kind_of(SQLSMALLINT t) {
  switch (t) {
    case SQL_BIT: return CellKind::boolean;
    case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: return CellKind::int64;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: case SQL_DECIMAL: case SQL_NUMERIC: return CellKind::float64;
    case SQL_TYPE_DATE: case SQL_DATE: return CellKind::date;
    case SQL_TYPE_TIME: case SQL_TIME: case kSsTime2: return CellKind::time;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return CellKind::timestamp;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return CellKind::bytes;
    default: return CellKind::text;
  }
}

// Owns the environment and connection handles from construction, and at most one statement handle.
// execute replaces the statement, fetch_many reads from it, and a failure frees it. has_result_
// tells whether rows may still be fetched from it.
class OdbcConnection final : public Connection {
 public:
  OdbcConnection(SQLHENV env, SQLHDBC dbc, const OdbcOptions& options) : env_(env), dbc_(dbc), options_(options) {}
  ~OdbcConnection() override { close(); }

  void execute(std::string_view sql) override {
    if (!dbc_) throw Error("connection is closed", ErrorKind::Connection);
    check_fail_hook(sql);
    // The dialect comes from the options, because ODBC can front different databases whose quoting
    // and comment rules differ.
    if (holds_second_statement(sql, options_.dialect))
      throw Error("only one statement can be run at a time", ErrorKind::MultipleStatements);
    free_statement();
    columns_.clear();
    // When the allocation fails there is no statement handle to ask, so the diagnostics come from
    // the connection.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_))) {
      stmt_ = nullptr;
      throw Error(diagnostics(SQL_HANDLE_DBC, dbc_));
    }
    if (timeout_.count() > 0) {
      // Whole seconds, at least one.
      const SQLULEN seconds = static_cast<SQLULEN>(std::max<long long>(1, (timeout_.count() + 999) / 1000));
      // The limit is rounded up: 1500 ms gives (1500 + 999) / 1000 = 2 seconds and 1 ms gives 1.
      // Rounding down could give 0, which ODBC takes as no limit. The result is not checked, so a
      // driver that refuses the attribute runs the statement without it.
      SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), SQL_IS_UINTEGER);
    }
    // SQLExecDirect takes a pointer to non-const characters, so it gets a copy of the text.
    std::string text(sql);
    const SQLRETURN rc = SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    // SQL_NO_DATA is not a failure: an UPDATE or DELETE that matches no row returns it.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) fail_statement();
    SQLSMALLINT n = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt_, &n))) fail_statement();
    // ODBC numbers columns from 1, while columns_ and the sink count from 0.
    for (SQLSMALLINT c = 1; c <= n; ++c) {
      SQLCHAR name[512];
      SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      if (!SQL_SUCCEEDED(SQLDescribeCol(stmt_, c, name, sizeof name, &name_len, &type, &size, &digits, &nullable)))
        fail_statement();
      SQLCHAR tname[128];
      SQLSMALLINT tlen = 0;
      std::string type_name;
      // The type name is optional. If the driver cannot give it, the column keeps an empty one.
      if (SQL_SUCCEEDED(SQLColAttribute(stmt_, c, SQL_DESC_TYPE_NAME, tname, sizeof tname, &tlen, nullptr)))
        type_name.assign(reinterpret_cast<char*>(tname), static_cast<std::size_t>(std::max<SQLSMALLINT>(0, std::min<SQLSMALLINT>(tlen, sizeof tname - 1))));
      columns_.push_back({std::string(reinterpret_cast<char*>(name), static_cast<std::size_t>(std::min<int>(name_len, sizeof name - 1))),
                          type_name, kind_of(type)});
    }
    // Zero columns means a statement without rows, for which fetch_many returns 0 at once.
    has_result_ = n > 0;
  }

  const std::vector<ColumnInfo>& columns() const override { return columns_; }

  // Takes effect at the next execute, as the limit is an attribute of each new statement handle.
  void set_statement_timeout(std::chrono::milliseconds limit) override { timeout_ = limit; }

  std::size_t fetch_many(std::size_t max_rows, RowSink& sink) override {
    if (!stmt_ || !has_result_) return 0;
    std::size_t rows = 0;
    Cell cell;
    while (rows < max_rows) {
      const SQLRETURN rc = SQLFetch(stmt_);
      if (rc == SQL_NO_DATA) {
        // Remembered so that a later call returns 0 and does not fetch again past the end. The
        // statement handle stays until the next execute or close.
        has_result_ = false;
        break;
      }
      if (!SQL_SUCCEEDED(rc)) fail_statement();
      // Columns are read once each and from left to right, because many drivers allow SQLGetData
      // only in that order. The cell is passed on before the next read, which may overwrite
      // buffer_.
      for (std::size_t c = 0; c < columns_.size(); ++c) {
        read_cell(static_cast<SQLUSMALLINT>(c + 1), columns_[c].kind, cell);
        sink.cell(c, cell);
      }
      ++rows;
    }
    return rows;
  }

  // Handles go in the order statement, connection, environment, as each depends on the next. The
  // rollback precedes SQLDisconnect, which refuses to disconnect while a transaction is open.
  // Cleared handles make a second call do nothing.
  void close() noexcept override {
    free_statement();
    if (dbc_) {
      if (options_.read_only) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
      dbc_ = nullptr;
    }
    if (env_) {
      SQLFreeHandle(SQL_HANDLE_ENV, env_);
      env_ = nullptr;
    }
  }

 private:
  // Reads the whole value in C type `ctype` into buffer_; false for NULL.
  bool get_data(SQLUSMALLINT col, SQLSMALLINT ctype) {
    buffer_.clear();
    char chunk[8192];
    for (;;) {
      SQLLEN ind = 0;
      const SQLRETURN rc = SQLGetData(stmt_, col, ctype, chunk, sizeof chunk, &ind);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) fail_statement();
      if (ind == SQL_NULL_DATA) return false;
      std::size_t got;
      // For characters the driver spends one byte of each chunk on a terminator, which must not
      // end up in the value. Binary data has none.
      const std::size_t room = ctype == SQL_C_CHAR ? sizeof chunk - 1 : sizeof chunk;
      // ind is the length left before this call, not the number of bytes written. SQL_NO_TOTAL is
      // negative, so it is tested before the cast to an unsigned type; it means the driver does
      // not know the length and the chunk is full.
      if (ind == SQL_NO_TOTAL || static_cast<std::size_t>(ind) > room) got = room;
      else got = static_cast<std::size_t>(ind);
      buffer_.append(chunk, got);
      if (rc == SQL_SUCCESS) break;  // SQL_SUCCESS_WITH_INFO: truncated, more to come
    }
    return true;
  }

  // Fixed-size kinds are converted by the driver straight into a C value. Text, time and bytes go
  // through buffer_, so cell.bytes is a view that the next such cell overwrites.
  void read_cell(SQLUSMALLINT col, CellKind kind, Cell& cell) {
    switch (kind) {
      case CellKind::boolean: case CellKind::int64: {
        SQLBIGINT v = 0;
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt_, col, SQL_C_SBIGINT, &v, 0, &ind))) fail_statement();
        cell.kind = ind == SQL_NULL_DATA ? CellKind::null : kind;
        // A boolean is read as an integer too and reduced to 0 or 1.
        cell.i = kind == CellKind::boolean ? (v != 0) : v;
        return;
      }
      case CellKind::float64: {
        double v = 0;
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt_, col, SQL_C_DOUBLE, &v, 0, &ind))) fail_statement();
        cell.kind = ind == SQL_NULL_DATA ? CellKind::null : CellKind::float64;
        cell.d = v;
        return;
      }
      case CellKind::date: {
        SQL_DATE_STRUCT v{};
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt_, col, SQL_C_TYPE_DATE, &v, sizeof v, &ind))) fail_statement();
        cell.kind = ind == SQL_NULL_DATA ? CellKind::null : CellKind::date;
        if (cell.kind != CellKind::null) cell.i = detail::days_from_civil(v.year, v.month, v.day);
        return;
      }
      case CellKind::timestamp: {
        SQL_TIMESTAMP_STRUCT v{};
        SQLLEN ind = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt_, col, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &ind))) fail_statement();
        cell.kind = ind == SQL_NULL_DATA ? CellKind::null : CellKind::timestamp;
        // Microseconds since the day count's origin. Day 1 at 00:00:01.5 gives (86400 + 1) *
        // 1000000 + 500000000 / 1000 = 86401500000. The fraction is in nanoseconds, and what is
        // below a microsecond is dropped. The LL constants keep the arithmetic in 64 bits.
        if (cell.kind != CellKind::null)
          cell.i = (detail::days_from_civil(v.year, v.month, v.day) * 86400LL + v.hour * 3600LL + v.minute * 60LL + v.second) *
                       1000000LL + v.fraction / 1000;
        return;
      }
      case CellKind::bytes:
        cell.kind = get_data(col, SQL_C_BINARY) ? CellKind::bytes : CellKind::null;
        cell.bytes = buffer_;
        return;
      default:
        // Text and time arrive here. A time keeps its kind but is delivered as the driver's text
        // in cell.bytes; cell.i is not set for it.
        cell.kind = get_data(col, SQL_C_CHAR) ? kind : CellKind::null;
        cell.bytes = buffer_;
        return;
    }
  }

  // Freeing the handle also closes its cursor and drops unread rows.
  void free_statement() noexcept {
    if (stmt_) {
      SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
      stmt_ = nullptr;
    }
    has_result_ = false;
  }

  // The message is read first, since the records go away with the statement handle. In read-only
  // mode the rollback ends the transaction the failure may have left unusable, and the next
  // statement starts a new one.
  [[noreturn]] void fail_statement() {
    std::string message = diagnostics(SQL_HANDLE_STMT, stmt_);
    free_statement();
    if (options_.read_only) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    throw Error(message);
  }

  SQLHENV env_;
  SQLHDBC dbc_;
  SQLHSTMT stmt_ = nullptr;
  OdbcOptions options_;
  bool has_result_ = false;
  std::vector<ColumnInfo> columns_;
  std::chrono::milliseconds timeout_{0};
  // Holds the current text or binary value; cell.bytes points into it.
  std::string buffer_;
};

}  // namespace

// Quotes a value for use in a connection string. Braces are added when it contains ; { or } or has
// a space at either end, and a closing brace inside is doubled: a;b} becomes {a;b}}}. Other
// values, the empty one included, come back unchanged.
std::string odbc_attribute_value(std::string_view value) {
  const bool needs = value.find_first_of(";{}") != std::string_view::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needs) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

std::unique_ptr<Connection> odbc_connect(const std::string& connection_string, const OdbcOptions& options) {
  SQLHENV env = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw Error("ODBC environment could not be allocated", ErrorKind::Connection);
  // The version must be declared before a connection handle can be allocated from this
  // environment.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    std::string message = diagnostics(SQL_HANDLE_ENV, env);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw Error(message, ErrorKind::Connection);
  }
  std::string text = connection_string;
  // With SQL_DRIVER_NOPROMPT the driver shows no dialog, so the string must hold all it needs;
  // otherwise the call fails.
  const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLSMALLINT>(text.size()),
                                        nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    std::string message = diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw Error(message, ErrorKind::Connection);
  }
  if (options.read_only &&
      !SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER))) {
    // Without a transaction to roll back, nothing would undo a write.
    std::string message = diagnostics(SQL_HANDLE_DBC, dbc);
    // Here the connection is already open, so it must be disconnected before its handle can be
    // freed.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw Error(message, ErrorKind::Connection);
  }
  return std::make_unique<OdbcConnection>(env, dbc, options);
}

// Allocating an environment needs no data source and opens no connection, so success shows that
// the driver manager answers, not that a driver is installed.
bool odbc_driver_manager_present() {
  SQLHENV env = SQL_NULL_HENV;
  const SQLRETURN r = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) return false;
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return true;
}

}  // namespace vx::sql::client
