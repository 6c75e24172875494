// libpq driver. Each statement becomes "DECLARE ... CURSOR FOR <text>" sent through the
// extended protocol (which takes exactly one statement) and is read with FETCH FORWARD n, so a
// large result never sits whole in memory and a consumer that stops early costs nothing more.
// The next batch is asked for as soon as one arrives, so the server works while we read.
#include "platform/sql/pg_client.h"

#include "platform/sql/client_text.h"
#include "platform/sql/error.h"
#include "platform/sql/fail_hook.h"
#include "platform/sql/statement_text.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vx::sql::client {
namespace {

// Type oids of the built-in types (pg_type.dat).
CellKind kind_of(Oid oid) {
  switch (oid) {
    case 16: return CellKind::boolean;
    case 20: case 21: case 23: case 26: case 28: return CellKind::int64;
    // A numeric (1700) becomes a double, which may round long values; read_cell also leaves the
    // server's own digits in the cell's bytes.
    case 700: case 701: case 1700: return CellKind::float64;
    case 17: return CellKind::bytes;
    case 1082: return CellKind::date;
    case 1083: case 1266: return CellKind::time;
    case 1114: case 1184: return CellKind::timestamp;
    default: return CellKind::text;
  }
}

std::string type_name_of(Oid oid) {
  switch (oid) {
    case 16: return "boolean";
    case 17: return "bytea";
    case 18: return "char";
    case 19: return "name";
    case 20: return "bigint";
    case 21: return "smallint";
    case 23: return "integer";
    case 25: return "text";
    case 26: return "oid";
    case 114: return "json";
    case 700: return "real";
    case 701: return "double precision";
    case 790: return "money";
    case 1042: return "character";
    case 1043: return "character varying";
    case 1082: return "date";
    case 1083: return "time without time zone";
    case 1114: return "timestamp without time zone";
    case 1184: return "timestamp with time zone";
    case 1186: return "interval";
    case 1266: return "time with time zone";
    case 1700: return "numeric";
    case 2950: return "uuid";
    case 3802: return "jsonb";
    // An oid without an entry still gets a label: 28, which kind_of reads as an integer, is named
    // "oid 28".
    default: return "oid " + std::to_string(oid);
  }
}

// Gives -1 for a character that is no hex digit, which decode_bytea takes as malformed input.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea in its hex output form "\x0102..."; the older escape form is read by libpq.
bool decode_bytea(std::string_view text, std::string& out) {
  out.clear();
  // Each pair of digits makes one byte: "\x4a4B" gives 4*16+10 = 74 and 4*16+11 = 75, that is
  // "JK". A bare "\x" is a valid empty value.
  if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') {
    out.reserve((text.size() - 2) / 2);
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      const int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
  }
  std::size_t n = 0;
  // PQunescapeBytea needs a terminated string, which a view does not promise, hence the copy. It
  // returns null on failure, and its buffer has to be released with PQfreemem.
  unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(std::string(text).c_str()), &n);
  if (!raw) return false;
  out.assign(reinterpret_cast<char*>(raw), n);
  PQfreemem(raw);
  return true;
}

// Frees the result when the block is left, also when fail throws. PQclear accepts null, so a call
// that produced no result needs no check of its own.
struct ResultGuard {
  PGresult* r;
  explicit ResultGuard(PGresult* res) : r(res) {}
  ~ResultGuard() { PQclear(r); }
  ResultGuard(const ResultGuard&) = delete;
  ResultGuard& operator=(const ResultGuard&) = delete;
};

// One transaction is kept across statements, with at most one cursor open in it. While pending_ is
// true a FETCH is under way and libpq takes no other command, so its results must be collected or
// drained before anything else is sent. After a failure in_tx_ and cursor_open_ are both false and
// the next execute begins a new transaction.
class PgConnection final : public Connection {
 public:
  PgConnection(PGconn* conn, bool read_only) : conn_(conn), read_only_(read_only) {}
  ~PgConnection() override { close(); }

  void execute(std::string_view sql) override {
    if (!conn_) throw Error("connection is closed", ErrorKind::Connection);
    check_fail_hook(sql);
    if (holds_second_statement(sql, Dialect::postgresql))
      throw Error("only one statement can be run at a time", ErrorKind::MultipleStatements);
    columns_.clear();
    drain();
    done_ = false;
    // The ISO DateStyle is what the date and timestamp parsers in read_cell rely on. A
    // cursor_tuple_fraction of 1 makes the planner optimize for reading the whole result rather
    // than for its first rows.
    if (!in_tx_) {
      // Our own fixed text: the simple protocol runs the three at once.
      run_command(read_only_ ? "BEGIN READ ONLY; SET LOCAL DateStyle = ISO; SET LOCAL cursor_tuple_fraction = 1"
                             : "BEGIN; SET LOCAL DateStyle = ISO; SET LOCAL cursor_tuple_fraction = 1");
      in_tx_ = true;
      // SET LOCAL ends with its transaction, so a new one needs the timeout sent again.
      timeout_sent_ = false;
    } else if (cursor_open_) {
      // The transaction goes on, so the cursor's name has to be freed before the DECLARE below can
      // use it again.
      cursor_open_ = false;
      run_command("CLOSE vx_cursor");
    }
    if (!timeout_sent_ && timeout_.count() > 0) {
      // A number of our own; it holds for the DECLARE and every FETCH of the transaction.
      run_command(("SET LOCAL statement_timeout = " + std::to_string(timeout_.count())).c_str());
      timeout_sent_ = true;
    }
    const std::string declare = "DECLARE vx_cursor NO SCROLL CURSOR FOR " + std::string(sql);
    {
      ResultGuard res(PQexecParams(conn_, declare.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
      if (PQresultStatus(res.r) != PGRES_COMMAND_OK) fail(res.r);
    }
    cursor_open_ = true;
    // Describing the cursor yields the columns without fetching a row, so columns() is filled even
    // for an empty result. kinds_ runs parallel to it and picks the parser for each cell in
    // fetch_many.
    ResultGuard desc(PQdescribePortal(conn_, "vx_cursor"));
    if (PQresultStatus(desc.r) != PGRES_COMMAND_OK) fail(desc.r);
    const int n = PQnfields(desc.r);
    columns_.reserve(static_cast<std::size_t>(n));
    kinds_.assign(static_cast<std::size_t>(n), CellKind::text);
    for (int c = 0; c < n; ++c) {
      const Oid oid = PQftype(desc.r, c);
      kinds_[static_cast<std::size_t>(c)] = kind_of(oid);
      columns_.push_back({PQfname(desc.r, c), type_name_of(oid), kind_of(oid)});
    }
  }

  const std::vector<ColumnInfo>& columns() const override { return columns_; }

  // Nothing is sent here: a limit above zero reaches the server with the next execute, and a
  // cursor already open goes on under the former one.
  void set_statement_timeout(std::chrono::milliseconds limit) override {
    timeout_ = limit;
    timeout_sent_ = false;
  }

  std::size_t fetch_many(std::size_t max_rows, RowSink& sink) override {
    if (!conn_) throw Error("connection is closed", ErrorKind::Connection);
    // A fetch size of 0 must not get through: no batch could be shorter than it, so the end would
    // never be noticed.
    if (!cursor_open_ || max_rows == 0) return 0;
    // max_rows sets the FETCH size for a statement's first batch only, and later batches repeat
    // that size. A call never reaches past the current batch: after a first call with 100, one
    // with 250 still returns at most 100 rows. Fewer rows than asked for is therefore no sign of
    // the end; only 0 is.
    if (!batch_ || batch_row_ >= PQntuples(batch_.get())) {
      batch_.reset();
      if (done_) return 0;
      if (!pending_) send_fetch(max_rows);
      receive_batch();
      const int got = PQntuples(batch_.get());
      // A short batch means the cursor is exhausted. With a size of 2, five rows arrive as 2, 2, 1
      // and four rows as 2, 2, 0.
      if (got < fetch_size_) {
        done_ = true;
      } else {
        // The server prepares the next batch while this one is read.
        send_fetch(static_cast<std::size_t>(fetch_size_));
      }
    }
    PGresult* res = batch_.get();
    const int end = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(PQntuples(res)),
                                                           static_cast<std::size_t>(batch_row_) + max_rows));
    const int cols = PQnfields(res);
    Cell cell;
    for (int r = batch_row_; r < end; ++r) {
      for (int c = 0; c < cols; ++c) {
        if (PQgetisnull(res, r, c)) {
          // Only the kind is set; the other fields keep what an earlier cell left there, so a sink
          // has to look at the kind first.
          cell.kind = CellKind::null;
        } else {
          const std::string_view v(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c)));
          read_cell(kinds_[static_cast<std::size_t>(c)], v, cell);
        }
        // cell.bytes points into the batch or, for a decoded bytea, into scratch_, which the next
        // bytea cell overwrites. A sink that keeps the value has to copy it during this call.
        sink.cell(static_cast<std::size_t>(c), cell);
      }
    }
    const int handed = end - batch_row_;
    batch_row_ = end;
    return static_cast<std::size_t>(handed);
  }

  void close() noexcept override {
    // Ending the session aborts its transaction on the server.
    batch_.reset();
    pending_ = false;
    if (conn_) PQfinish(conn_);
    // Null marks the connection closed, so a second close, such as the destructor's after an
    // explicit one, does nothing.
    conn_ = nullptr;
    in_tx_ = cursor_open_ = false;
  }

 private:
  void read_cell(CellKind kind, std::string_view v, Cell& cell) {
    cell.bytes = v;
    switch (kind) {
      case CellKind::boolean:
        cell.kind = CellKind::boolean;
        cell.i = !v.empty() && v[0] == 't';
        return;
      case CellKind::int64:
        cell.kind = detail::parse_int64(v, cell.i) ? CellKind::int64 : CellKind::text;
        // Digits that parse_int64 turns down get a second try as a double, and remain text if that
        // fails too.
        if (cell.kind == CellKind::text && detail::parse_double(v, cell.d)) cell.kind = CellKind::float64;
        return;
      case CellKind::float64:
        cell.kind = detail::parse_double(v, cell.d) ? CellKind::float64 : CellKind::text;
        return;
      case CellKind::date:
        // "infinity" and BC dates have no calendar value here.
        cell.kind = detail::parse_iso_date(v, cell.i) ? CellKind::date
                    : (v == "infinity" || v == "-infinity") ? CellKind::null : CellKind::text;
        return;
      case CellKind::timestamp:
        cell.kind = detail::parse_iso_timestamp(v, cell.i) ? CellKind::timestamp
                    : (v == "infinity" || v == "-infinity") ? CellKind::null : CellKind::text;
        return;
      case CellKind::bytes:
        if (decode_bytea(v, scratch_)) {
          cell.kind = CellKind::bytes;
          cell.bytes = scratch_;
        } else {
          cell.kind = CellKind::text;
        }
        return;
      case CellKind::time:
        // No number is parsed: the time is handed over as the server's text in bytes, and i is not
        // set.
        cell.kind = CellKind::time;
        return;
      default:
        cell.kind = CellKind::text;
        return;
    }
  }

  void send_fetch(std::size_t rows) {
    // The cap of 1073741824 keeps the size within an int, since it is later compared with
    // PQntuples.
    fetch_size_ = static_cast<int>(std::min<std::size_t>(rows, 1u << 30));
    const std::string fetch = "FETCH FORWARD " + std::to_string(fetch_size_) + " FROM vx_cursor";
    // PQsendQuery returns without waiting for the rows. When it fails there is no result to ask,
    // so fail takes the message from the connection.
    if (!PQsendQuery(conn_, fetch.c_str())) fail(nullptr);
    pending_ = true;
  }

  void receive_batch() {
    pending_ = false;
    // The first result holds the rows or the error. PQgetResult must then be called until it
    // returns null, or the connection would not accept the next FETCH.
    PGresult* first = PQgetResult(conn_);
    while (PGresult* more = PQgetResult(conn_)) PQclear(more);
    batch_.reset(first);
    batch_row_ = 0;
    if (!first || PQresultStatus(first) != PGRES_TUPLES_OK) {
      // Ownership moves from batch_ to the guard: fail calls drain, which resets batch_, and
      // without the release both would free the same result.
      PGresult* failed = batch_.release();
      ResultGuard guard(failed);
      fail(failed);
    }
  }

  // Discards a batch asked for ahead and the rows not yet handed out.
  void drain() noexcept {
    if (pending_ && conn_) {
      while (PGresult* r = PQgetResult(conn_)) PQclear(r);
    }
    pending_ = false;
    batch_.reset();
    batch_row_ = 0;
  }

  void run_command(const char* sql) {
    ResultGuard res(PQexec(conn_, sql));
    if (PQresultStatus(res.r) != PGRES_COMMAND_OK && PQresultStatus(res.r) != PGRES_TUPLES_OK) fail(res.r);
  }

  // The failed statement aborted the transaction: roll it back so the next statement runs.
  [[noreturn]] void fail(PGresult* res) {
    // The message is copied first, because the drain and the ROLLBACK below replace the
    // connection's error text.
    std::string message = detail::trim_message(res ? PQresultErrorMessage(res) : PQerrorMessage(conn_));
    if (message.empty()) message = detail::trim_message(PQerrorMessage(conn_));
    const bool lost = PQstatus(conn_) != CONNECTION_OK;
    cursor_open_ = false;
    drain();
    // The outcome of the ROLLBACK is dropped so that the caller sees the error that led here. On a
    // lost connection there is nothing to send it to.
    if (!lost && in_tx_) PQclear(PQexec(conn_, "ROLLBACK"));
    in_tx_ = false;
    throw Error(message, lost ? ErrorKind::Connection : ErrorKind::Other);
  }

  PGconn* conn_;
  bool read_only_;
  bool in_tx_ = false;
  std::chrono::milliseconds timeout_{0};
  bool timeout_sent_ = false;
  bool cursor_open_ = false;
  bool done_ = false;
  // The batch being handed out, and whether the next one has been asked for.
  struct Clear {
    void operator()(PGresult* r) const { PQclear(r); }
  };
  std::unique_ptr<PGresult, Clear> batch_;
  int batch_row_ = 0;
  int fetch_size_ = 0;
  bool pending_ = false;
  std::vector<ColumnInfo> columns_;
  std::vector<CellKind> kinds_;
  std::string scratch_;
};

}  // namespace

std::unique_ptr<Connection> pg_connect(const PgParams& p) {
  std::vector<const char*> keys, values;
  // Only pointers are stored, so the texts passed in have to live until the connect call returns;
  // the members of p do.
  auto add = [&](const char* k, const std::string& v) {
    if (v.empty()) return;
    keys.push_back(k);
    values.push_back(v.c_str());
  };
  add("host", p.host);
  add("port", p.port);
  add("dbname", p.dbname);
  add("user", p.user);
  add("password", p.password);
  add("sslmode", p.sslmode);
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // libpq reads both arrays up to the null key. The final 0 keeps it from expanding dbname as a
  // connection string, so a name such as "a=b" stays a name.
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
  if (!conn) throw Error("out of memory while connecting", ErrorKind::Connection);
  if (PQstatus(conn) != CONNECTION_OK) {
    // A failed attempt still returns an object that must be finished, and its message has to be
    // copied before that.
    std::string message = detail::trim_message(PQerrorMessage(conn));
    PQfinish(conn);
    throw Error(message, ErrorKind::Connection);
  }
  // Server notices would otherwise go to standard error.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  return std::make_unique<PgConnection>(conn, p.read_only);
}

int pg_library_version() { return PQlibVersion(); }

}  // namespace vx::sql::client
