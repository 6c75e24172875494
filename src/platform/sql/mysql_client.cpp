// MariaDB Connector/C driver. Results are read unbuffered (mysql_use_result), so rows arrive
// as they are fetched; a result abandoned early is cut off by cancelling the connection rather
// than by reading the rest of it.
#include "platform/sql/mysql_client.h"

#include "platform/sql/client_text.h"
#include "platform/sql/error.h"
#include "platform/sql/fail_hook.h"
#include "platform/sql/statement_text.h"

#include <chrono>
#include <mysql.h>

#include <mutex>
#include <string>
#include <vector>

namespace vx::sql::client {
namespace {

// The type code alone does not tell BLOB from TEXT, or BINARY from CHAR. The column's character
// set number decides, and kind_of and type_name_of both compare it with this value.
constexpr unsigned kBinaryCharset = 63;

// DECIMAL becomes a double, so digits beyond a double's precision are lost. Types without a case
// here, such as JSON, are handed out as text. Keep the groups in step with type_name_of, so that a
// column's name and its kind agree.
CellKind kind_of(const MYSQL_FIELD& f) {
  switch (f.type) {
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_YEAR:
      return CellKind::int64;
    case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE: case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL:
      return CellKind::float64;
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE:
      return CellKind::date;
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP: case MYSQL_TYPE_DATETIME2: case MYSQL_TYPE_TIMESTAMP2:
      return CellKind::timestamp;
    case MYSQL_TYPE_TIME: case MYSQL_TYPE_TIME2:
      return CellKind::time;
    case MYSQL_TYPE_NULL:
      return CellKind::null;
    case MYSQL_TYPE_BIT: case MYSQL_TYPE_GEOMETRY:
      return CellKind::bytes;
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_VARCHAR:
      return f.charsetnr == kBinaryCharset ? CellKind::bytes : CellKind::text;
    default:
      return CellKind::text;
  }
}

// Signedness does not show in the name: INT UNSIGNED is reported as "int" too. The default branch
// covers the BLOB family, where the character set picks "blob" or "text".
std::string type_name_of(const MYSQL_FIELD& f) {
  switch (f.type) {
    case MYSQL_TYPE_TINY: return "tinyint";
    case MYSQL_TYPE_SHORT: return "smallint";
    case MYSQL_TYPE_LONG: return "int";
    case MYSQL_TYPE_INT24: return "mediumint";
    case MYSQL_TYPE_LONGLONG: return "bigint";
    case MYSQL_TYPE_YEAR: return "year";
    case MYSQL_TYPE_FLOAT: return "float";
    case MYSQL_TYPE_DOUBLE: return "double";
    case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL: return "decimal";
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE: return "date";
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_DATETIME2: return "datetime";
    case MYSQL_TYPE_TIMESTAMP: case MYSQL_TYPE_TIMESTAMP2: return "timestamp";
    case MYSQL_TYPE_TIME: case MYSQL_TYPE_TIME2: return "time";
    case MYSQL_TYPE_BIT: return "bit";
    case MYSQL_TYPE_JSON: return "json";
    case MYSQL_TYPE_GEOMETRY: return "geometry";
    case MYSQL_TYPE_NULL: return "null";
    case MYSQL_TYPE_STRING: return f.charsetnr == kBinaryCharset ? "binary" : "char";
    case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_VARCHAR: return f.charsetnr == kBinaryCharset ? "varbinary" : "varchar";
    default: return f.charsetnr == kBinaryCharset ? "blob" : "text";
  }
}

// mysql_library_init is not thread-safe; the first connection of the process runs it once.
void library_init() {
  // Threads that connect at the same moment wait in call_once until the first has finished, so
  // none reaches mysql_init early.
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Pads the milliseconds of a decimal fraction. A limit of 1050 ms gives 1 and 50, which must be
// written "1.050"; without the zero it would read as 1.5 seconds. Expects n from 0 to 999.
std::string pad3(long long n) {
  std::string s = std::to_string(n);
  return std::string(3 - std::min<std::size_t>(3, s.size()), '0') + s;
}

// Owns the MYSQL handle and at most one unbuffered result. While res_ is set the connection is
// busy with its rows, so no other command can be sent until the result is freed. execute opens the
// result, fetch_many drains it, and execute, fail or close ends it early.
class MysqlConnection final : public Connection {
 public:
  MysqlConnection(MYSQL* conn, bool read_only) : conn_(conn), read_only_(read_only) {}
  ~MysqlConnection() override { close(); }

  void execute(std::string_view sql) override {
    if (!conn_) throw Error("connection is closed", ErrorKind::Connection);
    // The hook and the one-statement check come before any state is touched, so a refused text
    // leaves the previous result and the transaction as they were.
    check_fail_hook(sql);
    if (holds_second_statement(sql, Dialect::mysql))
      throw Error("only one statement can be run at a time", ErrorKind::MultipleStatements);
    discard_result();
    columns_.clear();
    // One transaction spans successive statements. It is opened lazily, and again after fail() has
    // ended the previous one. The flag is set after the query succeeds, so a failed START
    // TRANSACTION sends no ROLLBACK.
    if (!in_tx_) {
      query(read_only_ ? "START TRANSACTION READ ONLY" : "START TRANSACTION");
      in_tx_ = true;
    }
    // Sent once for each new limit, not with every statement. It is a session setting, so the
    // ROLLBACK in fail() does not undo it. If sending fails, the flag stays false and the next
    // execute tries again.
    if (!timeout_sent_ && timeout_.count() > 0) {
      // MariaDB names it max_statement_time (seconds), MySQL max_execution_time (milliseconds).
      const char* server = mysql_get_server_info(conn_);
      const bool mariadb = server != nullptr && std::string_view(server).find("MariaDB") != std::string_view::npos;
      const long long ms = timeout_.count();
      // For 1500 ms MariaDB is sent 1.500 and MySQL 1500.
      query(mariadb ? "SET SESSION max_statement_time = " + std::to_string(ms / 1000) + "." + pad3(ms % 1000)
                    : "SET SESSION max_execution_time = " + std::to_string(ms));
      timeout_sent_ = true;
    }
    query(sql);
    res_ = mysql_use_result(conn_);
    // A null result means either a statement that yields no rows or an error; only mysql_errno
    // tells them apart.
    if (!res_) {
      if (mysql_errno(conn_) != 0) fail();
      return;  // a statement without rows
    }
    const unsigned n = mysql_num_fields(res_);
    const MYSQL_FIELD* fields = mysql_fetch_fields(res_);
    for (unsigned c = 0; c < n; ++c) {
      // Names are copied because the field array belongs to res_ and goes away with it.
      columns_.push_back({std::string(fields[c].name, fields[c].name_length), type_name_of(fields[c]), kind_of(fields[c])});
    }
  }

  const std::vector<ColumnInfo>& columns() const override { return columns_; }

  void set_statement_timeout(std::chrono::milliseconds limit) override {
    timeout_ = limit;
    timeout_sent_ = false;
  }

  // Returns fewer than max_rows only when the result has ended. If the last row exactly fills the
  // batch, res_ stays open and the next call finds the end and returns 0.
  std::size_t fetch_many(std::size_t max_rows, RowSink& sink) override {
    if (!res_) return 0;
    const std::size_t ncols = columns_.size();
    std::size_t rows = 0;
    // One cell is reused for all values, and a NULL changes only its kind. The other members may
    // still hold an earlier value, so the sink must look at kind first.
    Cell cell;
    while (rows < max_rows) {
      MYSQL_ROW row = mysql_fetch_row(res_);
      if (!row) {
        // With an unbuffered result a null row can be the end or a failure in mid-stream, such as
        // a lost connection or a time limit.
        const bool failed = mysql_errno(conn_) != 0;
        if (failed) fail();
        mysql_free_result(res_);
        res_ = nullptr;
        break;
      }
      // Values may contain zero bytes, so their length must come from here and not from a
      // terminator.
      const unsigned long* lengths = mysql_fetch_lengths(res_);
      for (std::size_t c = 0; c < ncols; ++c) {
        if (!row[c]) {
          cell.kind = CellKind::null;
        } else {
          // The bytes are a view into the row's memory, which holds only until the next fetch. A
          // sink that keeps them must copy them.
          read_cell(c, std::string_view(row[c], lengths[c]), cell);
        }
        sink.cell(c, cell);
      }
      ++rows;
    }
    return rows;
  }

  void close() noexcept override {
    if (!conn_) return;
    // Unread rows would otherwise be read to the end; the server rolls the transaction back.
    if (res_) {
      // The cancel must come first: freeing an unbuffered result on a live connection reads all
      // its remaining rows. The result is freed before mysql_close because it still refers to the
      // connection.
      mariadb_cancel(conn_);
      mysql_free_result(res_);
      res_ = nullptr;
    }
    mysql_close(conn_);
    conn_ = nullptr;
  }

 private:
  void read_cell(std::size_t c, std::string_view v, Cell& cell) {
    // Set for every kind, so a value that does not parse as a number can still be handed out as
    // its text.
    cell.bytes = v;
    switch (columns_[c].kind) {
      case CellKind::int64:
        // For example 18446744073709551615 exceeds the int64 maximum 9223372036854775807, so that
        // cell becomes a float64 and loses its last digits. A column of kind int64 can therefore
        // deliver cells of another kind.
        if (detail::parse_int64(v, cell.i)) {
          cell.kind = CellKind::int64;
        } else {
          // BIGINT UNSIGNED beyond the signed range.
          cell.kind = detail::parse_double(v, cell.d) ? CellKind::float64 : CellKind::text;
        }
        return;
      case CellKind::float64:
        cell.kind = detail::parse_double(v, cell.d) ? CellKind::float64 : CellKind::text;
        return;
      case CellKind::date:
        // The zero date "0000-00-00" has no calendar value.
        cell.kind = detail::parse_iso_date(v, cell.i) ? CellKind::date : CellKind::null;
        return;
      case CellKind::timestamp:
        cell.kind = detail::parse_iso_timestamp(v, cell.i) ? CellKind::timestamp : CellKind::null;
        return;
      default:
        // Text, bytes and time arrive here. A time stays in the server's text form in cell.bytes;
        // cell.i is not set for it.
        cell.kind = columns_[c].kind;
        return;
    }
  }

  void query(std::string_view sql) {
    if (mysql_real_query(conn_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) fail();
  }

  void discard_result() {
    if (res_) {
      mysql_free_result(res_);  // reads what is left
      res_ = nullptr;
    }
  }

  // Ends the current result and transaction, then throws. Code and message are taken first,
  // because freeing the result and sending ROLLBACK can overwrite the handle's error. The result
  // must be gone before ROLLBACK, as the connection accepts no command while rows are pending. A
  // lost connection gets no ROLLBACK, since there is no session to receive it.
  [[noreturn]] void fail() {
    const unsigned code = mysql_errno(conn_);
    std::string message = detail::trim_message(mysql_error(conn_));
    // 2006 server gone away, 2013 lost connection during query.
    const bool lost = code == 2006 || code == 2013;
    if (res_) {
      mysql_free_result(res_);
      res_ = nullptr;
    }
    if (!lost && in_tx_) mysql_real_query(conn_, "ROLLBACK", 8);
    in_tx_ = false;
    throw Error(message, lost ? ErrorKind::Connection : ErrorKind::Other, static_cast<int>(code));
  }

  MYSQL* conn_;
  bool read_only_;
  bool in_tx_ = false;
  std::chrono::milliseconds timeout_{0};
  // False when timeout_ has changed and the server has not been told yet.
  bool timeout_sent_ = false;
  MYSQL_RES* res_ = nullptr;
  std::vector<ColumnInfo> columns_;
};

}  // namespace

std::unique_ptr<Connection> mysql_connect(const MysqlParams& p) {
  library_init();
  MYSQL* conn = mysql_init(nullptr);
  if (!conn) throw Error("out of memory while connecting", ErrorKind::Connection);
  // Options take effect in mysql_real_connect, so all of them are set before it. This one makes
  // text arrive as UTF-8, four-byte characters included.
  mysql_optionsv(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // A host is always reached over the network: "localhost" would otherwise mean the default
  // Unix socket and ignore the port. A socket is only used when one is named.
  const bool by_socket = !p.unix_socket.empty();
  unsigned protocol = by_socket ? MYSQL_PROTOCOL_SOCKET : MYSQL_PROTOCOL_TCP;
  mysql_optionsv(conn, MYSQL_OPT_PROTOCOL, &protocol);
  if (p.require_tls) {
    my_bool yes = 1, no = 0;
    mysql_optionsv(conn, MYSQL_OPT_SSL_ENFORCE, &yes);
    mysql_optionsv(conn, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &no);
  }
  // Never CLIENT_MULTI_STATEMENTS: the server itself refuses a second statement.
  const char* host = by_socket || p.host.empty() ? nullptr : p.host.c_str();
  if (!mysql_real_connect(conn, host, p.user.c_str(), p.password.c_str(), p.database.empty() ? nullptr : p.database.c_str(),
                          by_socket ? 0 : p.port, by_socket ? p.unix_socket.c_str() : nullptr, 0)) {
    // The message lives in the handle, so it is copied before mysql_close releases it.
    std::string message = detail::trim_message(mysql_error(conn));
    mysql_close(conn);
    throw Error(message, ErrorKind::Connection);
  }
  // Without certificate verification the client library quietly goes on in the clear when the
  // server offers no TLS; a session that must be encrypted ends here before any statement.
  if (p.require_tls && !by_socket && mysql_get_ssl_cipher(conn) == nullptr) {
    mysql_close(conn);
    throw Error("TLS/SSL error: SSL is required, but the server does not support it", ErrorKind::Connection);
  }
  // From here the connection object owns the handle and closes it.
  return std::make_unique<MysqlConnection>(conn, p.read_only);
}

unsigned long mysql_library_version() { return mysql_get_client_version(); }

}  // namespace vx::sql::client
