// SQLite behind the client interface: the wrapper's prepare already takes one statement only.
#include "platform/sql/sqlite_client.h"

#include "platform/sql/client_text.h"
#include "platform/sql/error.h"
#include "platform/sql/statement_text.h"

#include <chrono>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace vx::sql::client {
namespace {

enum class Dated : std::uint8_t { no, date, timestamp };

// The cell of a text in a column declared DATE or TIMESTAMP: a date or a timestamp when the
// text is one in the ISO form, else unchanged.
void read_declared_date(Cell& cell, Dated dated) {
  std::int64_t value = 0;
  if (dated == Dated::date) {
    if (detail::parse_iso_date(cell.bytes, value)) {
      cell.kind = CellKind::date;
    } else if (detail::parse_iso_timestamp(cell.bytes, value)) {
      cell.kind = CellKind::date;
      value = (value >= 0 ? value : value - 86399999999) / 86400000000;
    } else {
      return;
    }
  } else if (detail::parse_iso_timestamp(cell.bytes, value)) {
    cell.kind = CellKind::timestamp;
  } else if (detail::parse_iso_date(cell.bytes, value)) {
    cell.kind = CellKind::timestamp;
    value *= 86400000000;
  } else {
    return;
  }
  cell.i = value;
}

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(sqlite::Database db, SqliteReadOptions options) : db_(std::move(db)), options_(options) {}
  ~SqliteConnection() override { close(); }

  void execute(std::string_view sql) override {
    if (!db_) throw Error("connection is closed", ErrorKind::Connection);
    if (holds_second_statement(sql, Dialect::sqlite))
      throw Error("only one statement can be run at a time", ErrorKind::MultipleStatements);
    stmt_.reset();
    columns_.clear();
    dated_.clear();
    if (timeout_.count() > 0) {
      deadline_ = std::chrono::steady_clock::now() + timeout_;
      // Asked every few thousand steps of the engine; a true answer ends the statement with
      // SQLITE_INTERRUPT. The deadline covers the statement's first step and its fetches.
      sqlite3_progress_handler(
          db_->handle(), 10000,
          [](void* self) -> int {
            return std::chrono::steady_clock::now() >= static_cast<SqliteConnection*>(self)->deadline_ ? 1 : 0;
          },
          this);
    }
    stmt_.emplace(db_->prepare(sql));
    // Runs to the first row now, so that a failing statement fails here.
    has_row_ = stmt_->step();
    const int n = stmt_->column_count();
    for (int c = 0; c < n; ++c) {
      const char* decl = sqlite3_column_decltype(stmt_->handle(), c);
      columns_.push_back({std::string(stmt_->column_name(c)), decl ? decl : "", CellKind::null});
      const std::string_view declared = decl ? decl : "";
      dated_.push_back(!options_.declared_dates ? Dated::no
                       : declared == "DATE"     ? Dated::date
                       : declared == "TIMESTAMP" ? Dated::timestamp
                                                 : Dated::no);
    }
  }

  const std::vector<ColumnInfo>& columns() const override { return columns_; }

  void set_statement_timeout(std::chrono::milliseconds limit) override { timeout_ = limit; }

  std::size_t fetch_many(std::size_t max_rows, RowSink& sink) override {
    if (!stmt_) return 0;
    // The engine's own calls on the statement: its column count is fixed once it has run, so
    // the cells need none of the wrapper's checks. Each cell is taken as the engine's value
    // once and read from there, without the engine's per-call work for every part of it; the
    // value is only read on this thread, before the next step (the connection is this
    // thread's alone).
    sqlite3_stmt* st = stmt_->handle();
    const int ncols = static_cast<int>(columns_.size());
    std::size_t rows = 0;
    Cell cell;
    while (rows < max_rows && has_row_) {
      for (int c = 0; c < ncols; ++c) {
        sqlite3_value* v = sqlite3_column_value(st, c);
        switch (sqlite3_value_type(v)) {
          case SQLITE_INTEGER: cell.kind = CellKind::int64; cell.i = sqlite3_value_int64(v); break;
          case SQLITE_FLOAT: cell.kind = CellKind::float64; cell.d = sqlite3_value_double(v); break;
          case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
            cell.kind = CellKind::text;
            cell.bytes = text ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(v)))
                              : std::string_view();
            if (dated_[c] != Dated::no) read_declared_date(cell, dated_[c]);
            break;
          }
          case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_value_blob(v));
            cell.kind = CellKind::bytes;
            cell.bytes = data ? std::string_view(data, static_cast<std::size_t>(sqlite3_value_bytes(v)))
                              : std::string_view();
            break;
          }
          default: cell.kind = CellKind::null; break;
        }
        sink.cell(static_cast<std::size_t>(c), cell);
      }
      ++rows;
      has_row_ = stmt_->step();
    }
    if (!has_row_) stmt_.reset();
    return rows;
  }

  void close() noexcept override {
    stmt_.reset();
    db_.reset();
  }

 private:
  std::optional<sqlite::Database> db_;
  std::optional<sqlite::Statement> stmt_;
  bool has_row_ = false;
  std::vector<ColumnInfo> columns_;
  SqliteReadOptions options_;
  std::vector<Dated> dated_;
  std::chrono::milliseconds timeout_{0};
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace

std::unique_ptr<Connection> sqlite_connection(sqlite::Database db, SqliteReadOptions options) {
  return std::make_unique<SqliteConnection>(std::move(db), options);
}

}  // namespace vx::sql::client
