// SQLite behind the client interface: the wrapper's prepare already takes one statement only.
#include "platform/sql/sqlite_client.h"

#include "platform/sql/error.h"
#include "platform/sql/statement_text.h"

#include <chrono>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace vx::sql::client {
namespace {

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(sqlite::Database db) : db_(std::move(db)) {}
  ~SqliteConnection() override { close(); }

  void execute(std::string_view sql) override {
    if (!db_) throw Error("connection is closed", ErrorKind::Connection);
    if (holds_second_statement(sql, Dialect::sqlite))
      throw Error("only one statement can be run at a time", ErrorKind::MultipleStatements);
    stmt_.reset();
    columns_.clear();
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
    }
  }

  const std::vector<ColumnInfo>& columns() const override { return columns_; }

  void set_statement_timeout(std::chrono::milliseconds limit) override { timeout_ = limit; }

  std::size_t fetch_many(std::size_t max_rows, RowSink& sink) override {
    if (!stmt_) return 0;
    const std::size_t ncols = columns_.size();
    std::size_t rows = 0;
    Cell cell;
    while (rows < max_rows && has_row_) {
      for (std::size_t c = 0; c < ncols; ++c) {
        const int ci = static_cast<int>(c);
        switch (stmt_->column_type(ci)) {
          case sqlite::ColumnType::Null: cell.kind = CellKind::null; break;
          case sqlite::ColumnType::Integer: cell.kind = CellKind::int64; cell.i = stmt_->column_int64(ci); break;
          case sqlite::ColumnType::Float: cell.kind = CellKind::float64; cell.d = stmt_->column_double(ci); break;
          case sqlite::ColumnType::Text: cell.kind = CellKind::text; cell.bytes = stmt_->column_text(ci); break;
          case sqlite::ColumnType::Blob: cell.kind = CellKind::bytes; cell.bytes = stmt_->column_blob(ci); break;
        }
        sink.cell(c, cell);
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
  std::chrono::milliseconds timeout_{0};
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace

std::unique_ptr<Connection> sqlite_connection(sqlite::Database db) {
  return std::make_unique<SqliteConnection>(std::move(db));
}

}  // namespace vx::sql::client
