// A prepared SQLite statement.
#include "platform/sql/sqlite_statement.h"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "platform/sql/error.h"
#include "platform/sql/fail_hook.h"
#include "platform/sql/sqlite_error.h"

namespace vx::sql::sqlite {

// The started flag travels with the handle, so a statement moved between two rows does not consult
// the fail hook again. The source is left null, which sqlite3_finalize accepts.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), started_(other.started_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    started_ = other.started_;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// The connection is recovered from the statement itself, so no Database pointer is kept that a
// move could leave stale. An index outside the statement's parameters ends up here as
// SQLITE_RANGE.
void Statement::check_bind(int rc) const {
  if (rc != SQLITE_OK) detail::throw_error(sqlite3_db_handle(stmt_), rc);
}

Statement& Statement::bind(int index, const Value& value) {
  // std::visit picks the overload for the alternative `value` holds. The date and interval
  // overloads throw before touching the statement, so the parameter keeps its earlier binding.
  struct Binder {
    Statement& s;
    int i;
    void operator()(Null) { s.bind_null(i); }
    void operator()(bool b) { s.bind_int64(i, b ? 1 : 0); }
    void operator()(std::int64_t v) { s.bind_int64(i, v); }
    void operator()(double v) { s.bind_double(i, v); }
    void operator()(const std::string& t) { s.bind_text(i, t); }
    void operator()(const Blob& b) { s.bind_blob(i, b.bytes); }
    void operator()(Date) { throw Error("SQLite has no DATE values; bind a text or a number"); }
    void operator()(Timestamp) { throw Error("SQLite has no TIMESTAMP values; bind a text or a number"); }
    void operator()(Interval) { throw Error("SQLite has no INTERVAL values"); }
  };
  std::visit(Binder{*this, index}, value);
  return *this;
}

Statement& Statement::bind(std::string_view name, const Value& value) {
  return bind(parameter_index(name), value);
}

Statement& Statement::bind_null(int index) {
  check_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind_int64(int index, std::int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind_double(int index, double value) {
  check_bind(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bind_text(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so `text` may be a temporary.
  check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_text_unowned(int index, std::string_view text) {
  check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  // A null data pointer would bind NULL instead of an empty blob.
  static const char empty = 0;
  check_bind(sqlite3_bind_blob64(stmt_, index, bytes.empty() ? &empty : bytes.data(), bytes.size(),
                                 SQLITE_TRANSIENT));
  return *this;
}

// This is the highest parameter number, not how many distinct ones appear: a statement using only
// ?5 gives 5.
int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

int Statement::parameter_index(std::string_view name) const {
  std::string key(name);
  if (!key.empty() && (key[0] == ':' || key[0] == '@' || key[0] == '$' || key[0] == '?')) {
    if (int i = sqlite3_bind_parameter_index(stmt_, key.c_str()); i > 0) return i;
  } else {
    // SQLite stores names with their prefix and returns 0 for an unknown one. The order decides
    // when several match: with both :id and @id present, "id" means :id.
    for (char prefix : {':', '@', '$'}) {
      std::string full = prefix + key;
      if (int i = sqlite3_bind_parameter_index(stmt_, full.c_str()); i > 0) return i;
    }
  }
  throw Error("no parameter named " + key);
}

bool Statement::step() {
  // The hook is consulted once per run, not once per row. The flag is set after it, so if the hook
  // throws, the next step() asks it again.
  if (!started_) {
    check_fail_hook(sql());
    started_ = true;
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Taken before the reset, so that the message is the step's own.
  Error error = detail::make_error(sqlite3_db_handle(stmt_), rc);
  sqlite3_reset(stmt_);
  started_ = false;
  throw error;
}

// The statement is left finished but not reset; call reset() before binding new values, as SQLite
// refuses to bind to a statement that has been stepped and not reset.
void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);  // its code repeats the last step's error, which step() has already thrown
  started_ = false;
}

// Every parameter becomes NULL again, which reset() alone does not do.
void Statement::clear_bindings() { sqlite3_clear_bindings(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

// SQLite's own column functions do not report a bad index as an error, so the getters check here
// first. With 3 columns, 0 to 2 pass.
void Statement::check_column(int column) const {
  if (column < 0 || column >= sqlite3_column_count(stmt_)) {
    throw Error("column index " + std::to_string(column) + " out of range");
  }
}

std::string_view Statement::column_name(int column) const {
  check_column(column);
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? std::string_view(name) : std::string_view();
}

// The match is case-sensitive and the first of several equal names wins. Each getter taking a name
// repeats this scan, so look the index up once when reading many rows.
int Statement::column_index(std::string_view name) const {
  int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) {
    const char* c = sqlite3_column_name(stmt_, i);
    if (c != nullptr && name == c) return i;
  }
  throw Error("no column named " + std::string(name));
}

// Ask for the type before reading the value in another form: once SQLite has converted a cell, the
// type it reports is undefined.
ColumnType Statement::column_type(int column) const {
  check_column(column);
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Float;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

bool Statement::is_null(int column) const { return column_type(column) == ColumnType::Null; }

// SQLite converts rather than fails: NULL reads as 0 and the text "12abc" as 12. Use is_null() or
// column_type() where the difference matters.
std::int64_t Statement::column_int64(int column) const {
  check_column(column);
  return sqlite3_column_int64(stmt_, column);
}

double Statement::column_double(int column) const {
  check_column(column);
  return sqlite3_column_double(stmt_, column);
}

std::string_view Statement::column_text(int column) const {
  check_column(column);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  // The length is asked for after the text, since fetching the text may convert the cell and
  // change its size. Taking it from SQLite also keeps zero bytes inside the text.
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::string_view Statement::column_blob(int column) const {
  check_column(column);
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  // SQLite returns a null pointer for an empty blob as well as for NULL, so both give an empty
  // view; is_null() tells them apart.
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

// The type is read first and picks the getter of the same form, so no cell is converted. Texts and
// blobs are copied into the Value, which therefore outlives the next step().
Value Statement::column_value(int column) const {
  switch (column_type(column)) {
    case ColumnType::Integer:
      return column_int64(column);
    case ColumnType::Float:
      return column_double(column);
    case ColumnType::Text:
      return std::string(column_text(column));
    case ColumnType::Blob:
      return Blob{std::string(column_blob(column))};
    case ColumnType::Null:
      break;
  }
  return null;
}

std::string_view Statement::sql() const {
  const char* text = sqlite3_sql(stmt_);
  return text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace vx::sql::sqlite
