// FreeTDS DB-Library driver. The library reports errors through process-wide handlers; they
// collect the texts per thread, so each connection reads its own messages.
#define MSDBLIB 1
#include "platform/sql/tds_client.h"

#include "platform/sql/client_text.h"
#include "platform/sql/error.h"
#include "platform/sql/fail_hook.h"
#include "platform/sql/statement_text.h"

#include <sybdb.h>

#include <mutex>
#include <string>
#include <vector>

namespace vx::sql::client {
namespace {

// Runs one SQL statement at a time on a DB-Library connection and hands its rows to a sink as
// typed cells. tds_connect() installs the handlers, logs in and passes the process handle to a
// TdsConnection; execute() then finds the first result with columns, and fetch_many() reads it in
// portions. The handlers append to t_messages, which connections used on the same thread share, so
// it is cleared before new work and emptied into the Error when a call fails.
thread_local std::string t_messages;

// Returning INT_CANCEL makes the library call that failed return FAIL, which its caller here turns
// into an Error; INT_EXIT would end the process.
int on_error(DBPROCESS*, int, int, int, char* dberrstr, char* oserrstr) {
  if (!t_messages.empty()) t_messages += "; ";
  if (dberrstr) t_messages += dberrstr;
  if (oserrstr && *oserrstr) t_messages += std::string(" (") + oserrstr + ")";
  return INT_CANCEL;
}

int on_message(DBPROCESS*, DBINT msgno, int, int severity, char* msgtext, char*, char*, int) {
  // Severity 10 and below are information (database changed, language changed).
  if (severity > 10 && msgtext) {
    if (!t_messages.empty()) t_messages += "; ";
    t_messages += msgtext;
  }
  (void)msgno;
  return 0;
}

void library_init() {
  // When dbinit() fails the exception leaves the flag unset, so the next connection attempt tries
  // the set-up again.
  static std::once_flag once;
  std::call_once(once, [] {
    if (dbinit() == FAIL) throw Error("the TDS library could not be initialised", ErrorKind::Connection);
    dberrhandle(on_error);
    dbmsghandle(on_message);
  });
}

std::string take_messages(const char* fallback) {
  std::string out = t_messages.empty() ? fallback : t_messages;
  t_messages.clear();
  return out;
}

// Chooses how read_cell() reads a column. Types not listed, such as unique identifiers, are
// delivered in their text form.
CellKind kind_of(int type) {
  switch (type) {
    case SYBBIT: case SYBBITN: return CellKind::boolean;
    case SYBINT1: case SYBINT2: case SYBINT4: case SYBINT8: case SYBINTN: return CellKind::int64;
    case SYBREAL: case SYBFLT8: case SYBFLTN: case SYBNUMERIC: case SYBDECIMAL: case SYBMONEY: case SYBMONEY4:
    case SYBMONEYN:
      return CellKind::float64;
    case SYBMSDATE: return CellKind::date;
    case SYBMSTIME: return CellKind::time;
    case SYBDATETIME: case SYBDATETIME4: case SYBDATETIMN: case SYBMSDATETIME2: return CellKind::timestamp;
    case SYBBINARY: case SYBVARBINARY: case SYBIMAGE: return CellKind::bytes;
    default: return CellKind::text;
  }
}

class TdsConnection final : public Connection {
 public:
  TdsConnection(DBPROCESS* proc, bool read_only) : proc_(proc), read_only_(read_only) {}
  ~TdsConnection() override { close(); }

  void execute(std::string_view sql) override {
    if (!proc_) throw Error("connection is closed", ErrorKind::Connection);
    check_fail_hook(sql);
    // Refused before the connection is touched, so an earlier result can still be fetched after
    // this error.
    if (holds_second_statement(sql, Dialect::tsql))
      throw Error("only one statement can be run at a time", ErrorKind::MultipleStatements);
    // Unread rows of the previous statement must be dropped first, as the library refuses a new
    // command while results are pending.
    dbcancel(proc_);
    columns_.clear();
    has_rows_ = false;
    t_messages.clear();
    // dbcmd() needs a terminated string, which a string_view does not promise.
    const std::string text(sql);
    if (dbcmd(proc_, text.c_str()) == FAIL || dbsqlexec(proc_) == FAIL) fail();
    // The first result set that has columns is the statement's result.
    for (;;) {
      const RETCODE rc = dbresults(proc_);
      // A statement without a result set ends here with no columns, and fetch_many() then returns
      // 0.
      if (rc == NO_MORE_RESULTS) return;
      if (rc == FAIL) fail();
      if (dbnumcols(proc_) > 0) break;
    }
    const int n = dbnumcols(proc_);
    // The library counts columns from 1, while columns_ and the sink count from 0.
    for (int c = 1; c <= n; ++c) {
      const int type = dbcoltype(proc_, c);
      columns_.push_back({dbcolname(proc_, c), dbprtype(type), kind_of(type)});
    }
    has_rows_ = true;
  }

  const std::vector<ColumnInfo>& columns() const override { return columns_; }

  // DB-Library's time limit (dbsettime) holds for every connection of the process, so this
  // fallback client sets none; the ODBC client is the one that bounds SQL Server statements.
  void set_statement_timeout(std::chrono::milliseconds) override {}

  // Continues where the last call stopped. With 250 rows and max_rows 100, calls return 100, 100,
  // 50 and then 0. One Cell is reused, and its bytes may point into the library's row or buffer_,
  // so a sink must use or copy them before it returns.
  std::size_t fetch_many(std::size_t max_rows, RowSink& sink) override {
    if (!proc_ || !has_rows_) return 0;
    std::size_t rows = 0;
    Cell cell;
    while (rows < max_rows) {
      const STATUS st = dbnextrow(proc_);
      if (st == NO_MORE_ROWS) {
        has_rows_ = false;
        break;
      }
      if (st == FAIL) fail();
      for (std::size_t c = 0; c < columns_.size(); ++c) {
        read_cell(static_cast<int>(c + 1), columns_[c].kind, cell);
        sink.cell(c, cell);
      }
      ++rows;
    }
    return rows;
  }

  void close() noexcept override {
    if (!proc_) return;
    dbcancel(proc_);
    // Rolling back with no transaction open is a server error, hence the @@TRANCOUNT test.
    if (read_only_ && dbcmd(proc_, "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION") == SUCCEED && dbsqlexec(proc_) == SUCCEED) {
      while (dbresults(proc_) == SUCCEED) {
      }
    }
    dbclose(proc_);
    // Makes a second close() do nothing, as when the destructor follows an explicit one.
    proc_ = nullptr;
    t_messages.clear();
  }

 private:
  void read_cell(int c, CellKind kind, Cell& cell) {
    BYTE* data = dbdata(proc_, c);
    const DBINT len = dbdatlen(proc_, c);
    if (!data) {
      cell.kind = CellKind::null;
      return;
    }
    const int type = dbcoltype(proc_, c);
    switch (kind) {
      case CellKind::boolean: case CellKind::int64: {
        DBBIGINT v = 0;
        // A failed conversion leaves the switch for the text form below, so a cell's kind can
        // differ from its column's.
        if (dbconvert(proc_, type, data, len, SYBINT8, reinterpret_cast<BYTE*>(&v), sizeof v) < 0) break;
        cell.kind = kind;
        cell.i = kind == CellKind::boolean ? (v != 0) : v;
        return;
      }
      case CellKind::float64: {
        DBFLT8 v = 0;
        if (dbconvert(proc_, type, data, len, SYBFLT8, reinterpret_cast<BYTE*>(&v), sizeof v) < 0) break;
        cell.kind = CellKind::float64;
        cell.d = v;
        return;
      }
      case CellKind::date: case CellKind::timestamp: {
        DBDATEREC2 d{};
        if (dbanydatecrack(proc_, &d, type, data) == FAIL) break;
        const std::int64_t days = detail::days_from_civil(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
        cell.kind = kind;
        // Dates are days and timestamps microseconds since 1970-01-01: 1970-01-02 00:00:01.5
        // becomes (86400 + 1) * 1000000 + 500000 = 86401500000.
        cell.i = kind == CellKind::date ? days
                                        : (days * 86400LL + d.hour * 3600LL + d.minute * 60LL + d.second) * 1000000LL +
                                              d.nanosecond / 1000;
        return;
      }
      case CellKind::bytes:
        cell.kind = CellKind::bytes;
        cell.bytes = std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
        return;
      default:
        break;
    }
    // Text, and anything the typed reads could not convert: the library's text form.
    if (type == SYBCHAR || type == SYBVARCHAR || type == SYBTEXT || type == SYBNVARCHAR ||
        type == SYBNTEXT) {
      cell.kind = kind == CellKind::time ? CellKind::time : CellKind::text;
      cell.bytes = std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
      return;
    }
    // Two characters per byte leave room for binary data written as hex, and the extra 64 for
    // short values with long texts. A 16-byte identifier gets 96 characters and needs 36.
    buffer_.assign(static_cast<std::size_t>(len) * 2 + 64, '\0');
    const DBINT n = dbconvert(proc_, type, data, len, SYBCHAR, reinterpret_cast<BYTE*>(buffer_.data()),
                              static_cast<DBINT>(buffer_.size()));
    // A value without a text form either is delivered as null, and the fetch goes on.
    if (n < 0) {
      cell.kind = CellKind::null;
      return;
    }
    // The library may pad character output with blanks, so trailing ones are removed. Character
    // columns, returned above as views, keep theirs.
    buffer_.resize(static_cast<std::size_t>(n));
    while (!buffer_.empty() && buffer_.back() == ' ') buffer_.pop_back();
    cell.kind = kind == CellKind::time ? CellKind::time : CellKind::text;
    cell.bytes = buffer_;
  }

  // Takes the messages first, because the cancel and rollback may add their own. A live connection
  // has its pending results dropped and, when read-only, its transaction rolled back, so it can
  // run another statement; a dead one is reported with kind Connection.
  [[noreturn]] void fail() {
    std::string message = take_messages("TDS statement failed");
    const bool dead = DBDEAD(proc_);
    if (!dead) {
      dbcancel(proc_);
      if (read_only_ && dbcmd(proc_, "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION") == SUCCEED && dbsqlexec(proc_) == SUCCEED)
        while (dbresults(proc_) == SUCCEED) {
        }
    }
    has_rows_ = false;
    throw Error(message, dead ? ErrorKind::Connection : ErrorKind::Other);
  }

  DBPROCESS* proc_;
  bool read_only_;
  bool has_rows_ = false;
  std::vector<ColumnInfo> columns_;
  // Backs cell.bytes for converted values; the next conversion overwrites it.
  std::string buffer_;
};

}  // namespace

std::unique_ptr<Connection> tds_connect(const TdsParams& p) {
  library_init();
  t_messages.clear();
  LOGINREC* login = dblogin();
  if (!login) throw Error(take_messages("TDS login record could not be made"), ErrorKind::Connection);
  DBSETLUSER(login, p.user.c_str());
  DBSETLPWD(login, p.password.c_str());
  DBSETLCHARSET(login, "UTF-8");
  if (!p.database.empty()) DBSETLDBNAME(login, p.database.c_str());
  if (p.require_encryption) DBSETLENCRYPT(login, TRUE);
  // An instance name chooses its own port through the browser service.
  const std::string target = p.server.find('\\') != std::string::npos ? p.server : p.server + ":" + std::to_string(p.port);
  DBPROCESS* proc = dbopen(login, target.c_str());
  // The login record is needed only by dbopen(), so it is freed before the result is tested and no
  // path leaks it.
  dbloginfree(login);
  if (!proc) throw Error(take_messages("TDS connection failed"), ErrorKind::Connection);
  if (p.read_only) {
    // Every statement then opens a transaction that close() rolls back.
    if (dbcmd(proc, "SET IMPLICIT_TRANSACTIONS ON") == FAIL || dbsqlexec(proc) == FAIL) {
      // Read before dbclose(), during which the handlers could add further text.
      std::string message = take_messages("TDS session could not be set up");
      dbclose(proc);
      throw Error(message, ErrorKind::Connection);
    }
    // The SET command's results must be used up before the connection accepts its first statement.
    while (dbresults(proc) == SUCCEED) {
    }
  }
  t_messages.clear();
  // From here the TdsConnection owns the handle and closes it.
  return std::make_unique<TdsConnection>(proc, p.read_only);
}

std::string tds_library_version() {
  const char* v = dbversion();
  return v ? std::string(v) : std::string();
}

}  // namespace vx::sql::client
