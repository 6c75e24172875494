#include "ai/playground/sandbox.h"

#include "app/foundation/directories.h"
#include "app/users/heavy_requests.h"
#include "data/store/store.h"
#include "platform/os/random.h"
#include "platform/sql/duckdb_database.h"
#include "platform/sql/error.h"
#include "platform/sql/quote.h"

#include <duckdb.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>

namespace vx::playground {

namespace {

// Where the text after position `i` holds only blanks.
bool only_blanks_after(std::string_view sql, std::size_t i) {
  for (; i < sql.size(); ++i)
    if (!std::isspace(static_cast<unsigned char>(sql[i]))) return false;
  return true;
}

}  // namespace

namespace {

// Where the statement that begins at `start` ends: its first semicolon outside quotes and
// comments, else the text's end; npos when a block comment is left open.
std::size_t statement_end(std::string_view sql, std::size_t start) {
  for (std::size_t i = start; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      for (++i; i < sql.size(); ++i) {
        if (sql[i] == c) {
          if (i + 1 < sql.size() && sql[i + 1] == c) ++i;
          else break;
        }
      }
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) return std::string_view::npos;
      i = end + 1;
    } else if (c == ';') {
      return i;
    }
  }
  return sql.size();
}

}  // namespace

bool passes_statement_rule(std::string_view sql) {
  std::size_t start = 0;
  while (start < sql.size() && std::isspace(static_cast<unsigned char>(sql[start]))) ++start;
  if (start == sql.size()) return false;
  if (sql.size() - start < 6) return false;
  for (std::size_t k = 0; k < 6; ++k)
    if (std::toupper(static_cast<unsigned char>(sql[start + k])) != "SELECT"[k]) return false;
  // One statement: the first semicolon outside quotes and comments ends the text.
  const std::size_t end = statement_end(sql, start);
  if (end == std::string_view::npos) return false;
  return end == sql.size() || only_blanks_after(sql, end + 1);
}

std::string prompt_table_name(std::string_view duckdb_table) {
  std::string name(duckdb_table);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

namespace {

namespace ddb = sql::duckdb;

// One copy: its database and the one connection its statements run on, one at a time (the
// configuration is locked once the copy is in place, so no further connection can be set up).
struct Sandbox {
  std::shared_ptr<ddb::Database> database;
  std::optional<ddb::Connection> connection;
  std::mutex lock;
  std::filesystem::path file;  // the copy's database file, removed with it
  ~Sandbox() {
    connection.reset();
    database.reset();
    std::error_code ec;
    if (!file.empty()) {
      std::filesystem::remove(file, ec);
      std::filesystem::remove(file.string() + ".wal", ec);
    }
  }
};

struct SandboxCopy {
  std::string table;            // the store table as the session names it
  std::uint64_t change_count = 0;
  std::shared_ptr<Sandbox> sandbox;
};

constexpr std::size_t kCopiesKept = 4;

std::mutex& copies_lock() {
  static std::mutex lock;
  return lock;
}
std::list<SandboxCopy>& copies() {
  static std::list<SandboxCopy> kept;
  return kept;
}

ddb::Options sandbox_options() {
  ddb::Options options;
  // The store's worker threads, and a quarter of the memory one heavy request may hold (the
  // store's own reads of the request count against the rest): the copy lives in a file of its
  // own, so a large table is written out rather than held.
  options.threads = static_cast<unsigned>(store::store_threads());
  const std::uint64_t share_mib = users::heavy_slots().limits().share_bytes() >> 22;
  const std::uint64_t limit_mib =
      share_mib > 0 ? std::min<std::uint64_t>(share_mib, static_cast<std::uint64_t>(store::store_memory_limit_mib()))
                    : static_cast<std::uint64_t>(store::store_memory_limit_mib());
  options.settings = {{"enable_external_access", "false"},
                      {"memory_limit", std::to_string(std::max<std::uint64_t>(limit_mib, 64)) + "MiB"}};
  return options;
}

// A fresh sandbox holding a copy of the store table, chunk by chunk in the store's own types.
std::shared_ptr<Sandbox> copy_into_sandbox(const std::string& duckdb_table) {
  const std::optional<store::TableSchemaInfo> schema = store::get_table_schema_info(duckdb_table);
  if (!schema || schema->columns.empty()) throw std::runtime_error("Tablo okunamadı: " + duckdb_table);
  auto sandbox = std::make_shared<Sandbox>();
  // A database file of its own in the store's temporary folder (emptied at start-up): the copy
  // scans like the store's own file and is paged out past the memory limit.
  const std::filesystem::path folder = std::filesystem::path(foundation::directories().BASE_DIR) / "DataSet" / "temp";
  std::filesystem::create_directories(folder);
  sandbox->file = folder / ("playground-sandbox-" + os::random_hex(8) + ".duckdb");
  sandbox->database = std::make_shared<ddb::Database>(sandbox->file, sandbox_options());
  ddb::Connection& target = sandbox->connection.emplace(sandbox->database->connect());
  const std::string name = prompt_table_name(duckdb_table);
  std::string create = "CREATE TABLE " + sql::quote_identifier(name) + " (";
  for (std::size_t i = 0; i < schema->columns.size(); ++i) {
    if (i) create += ", ";
    create += sql::quote_identifier(schema->columns[i]) + " " + schema->types.at(i);
  }
  target.execute(create + ")");

  duckdb_appender appender = nullptr;
  if (duckdb_appender_create_ext(target.handle(), nullptr, "main", name.c_str(), &appender) != DuckDBSuccess) {
    const std::string why = appender ? duckdb_appender_error(appender) : "appender";
    duckdb_appender_destroy(&appender);
    throw std::runtime_error(why);
  }
  struct AppenderGuard {
    duckdb_appender* a;
    ~AppenderGuard() { duckdb_appender_destroy(a); }
  } guard{&appender};
  store::ConnectionPtr source = store::get_connection();
  ddb::Result rows = source->query("SELECT * FROM " + sql::quote_identifier(store::normalize_table_reference(duckdb_table)));
  while (std::optional<ddb::Chunk> chunk = rows.next_chunk()) {
    if (duckdb_append_data_chunk(appender, chunk->handle()) != DuckDBSuccess)
      throw std::runtime_error(duckdb_appender_error(appender));
  }
  if (duckdb_appender_close(appender) != DuckDBSuccess) throw std::runtime_error(duckdb_appender_error(appender));
  target.execute("CHECKPOINT; SET lock_configuration = true");
  return sandbox;
}

// The kept copy of the table when the store has not changed since it was taken; none else (an
// outdated copy is let go).
std::shared_ptr<Sandbox> kept_copy(const std::string& duckdb_table, std::uint64_t count) {
  std::lock_guard<std::mutex> lock(copies_lock());
  auto& kept = copies();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->table != duckdb_table) continue;
    if (it->change_count == count) {
      kept.splice(kept.begin(), kept, it);
      return kept.front().sandbox;
    }
    kept.erase(it);
    break;
  }
  return nullptr;
}

// The kept copy when the store has not changed since it was taken, else a new one. Copies are
// made one at a time: questions asked together about one table share one copy, and the memory
// copies take is bounded by one copy's.
std::shared_ptr<Sandbox> sandbox_for(const std::string& duckdb_table) {
  const std::uint64_t count = store::store_change_count();
  if (std::shared_ptr<Sandbox> kept = kept_copy(duckdb_table, count)) return kept;
  static std::mutex copying;
  std::lock_guard<std::mutex> one_at_a_time(copying);
  if (std::shared_ptr<Sandbox> kept = kept_copy(duckdb_table, count)) return kept;
  std::shared_ptr<Sandbox> sandbox = copy_into_sandbox(duckdb_table);
  std::lock_guard<std::mutex> lock(copies_lock());
  auto& kept = copies();
  kept.push_front({duckdb_table, count, sandbox});
  while (kept.size() > kCopiesKept) kept.pop_back();
  return sandbox;
}

// Failures of preparing that mean the statement reached for something outside its table.
bool is_refusal(const sql::Error& error) {
  const std::string_view message = error.what();
  return error.kind() == sql::ErrorKind::MultipleStatements || message.starts_with("Catalog Error") ||
         message.starts_with("Permission Error") || message.starts_with("Binder Error: Catalog") || message.find("external access") != std::string_view::npos ||
         message.find("multiple statements") != std::string_view::npos;
}

}  // namespace

struct SandboxQuery::State {
  std::string body;  // the statement without its ending semicolon
  std::shared_ptr<Sandbox> sandbox;
  std::unique_lock<std::mutex> turn;  // released after the statement is gone
  std::optional<ddb::PreparedStatement> statement;
};

SandboxQuery::SandboxQuery(std::unique_ptr<State> state) : state_(std::move(state)) {}
SandboxQuery::SandboxQuery(SandboxQuery&&) noexcept = default;
SandboxQuery& SandboxQuery::operator=(SandboxQuery&&) noexcept = default;
SandboxQuery::~SandboxQuery() = default;

std::optional<SandboxQuery> SandboxQuery::prepare(std::string_view sql, const std::string& duckdb_table) {
  if (!passes_statement_rule(sql)) return std::nullopt;
  auto state = std::make_unique<State>();
  state->body = std::string(sql.substr(0, statement_end(sql, 0)));
  state->sandbox = sandbox_for(duckdb_table);
  state->turn = std::unique_lock<std::mutex>(state->sandbox->lock);
  try {
    state->statement.emplace(state->sandbox->connection->prepare(sql));
  } catch (const sql::Error& e) {
    if (is_refusal(e)) return std::nullopt;
    throw;
  }
  if (duckdb_prepared_statement_type(state->statement->handle()) != DUCKDB_STATEMENT_TYPE_SELECT) return std::nullopt;
  return SandboxQuery(std::move(state));
}

namespace {

// The answer's select list over the statement's columns renamed c1, c2, ...: each column under
// its own name, a text cut after kAnswerCellChars characters (marked with "…"). Empty when a
// column's type is not known before the run (the statement then runs unchanged inside).
std::pair<std::string, std::string> answer_columns(duckdb_prepared_statement statement) {
  const idx_t n = duckdb_prepared_statement_column_count(statement);
  std::string select, aliases;
  for (idx_t i = 0; i < n; ++i) {
    const duckdb_type type = duckdb_prepared_statement_column_type(statement, i);
    const char* name = duckdb_prepared_statement_column_name(statement, i);
    if (type == DUCKDB_TYPE_INVALID || name == nullptr) {
      if (name) duckdb_free(const_cast<char*>(name));
      return {};
    }
    const std::string quoted = sql::quote_identifier(name);
    duckdb_free(const_cast<char*>(name));
    const std::string alias = "c" + std::to_string(i + 1);
    const std::string cap = std::to_string(kAnswerCellChars);
    const std::string value = type == DUCKDB_TYPE_VARCHAR
                                  ? "CASE WHEN length(" + alias + ") > " + cap + " THEN left(" + alias + ", " + cap +
                                        ") || '…' ELSE " + alias + " END"
                                  : alias;
    select += (i ? ", " : "") + value + " AS " + quoted;
    aliases += (i ? ", " : "") + alias;
  }
  return {select, aliases};
}

}  // namespace

SandboxResult SandboxQuery::run() {
  ddb::Connection& connection = *state_->sandbox->connection;
  const auto [select, aliases] = answer_columns(state_->statement->handle());
  // The statement as a subquery: a line feed ends a closing line comment of the model's text.
  const std::string inner = "(\n" + state_->body + "\n) AS vx_answer";
  const std::string rows_sql = select.empty() ? "SELECT * FROM " + inner
                                              : "SELECT " + select + " FROM " + inner + "(" + aliases + ")";
  ddb::Result rows = connection.prepare(rows_sql + " LIMIT " + std::to_string(kAnswerRows + 1)).execute();
  SandboxResult out{store::result_to_frame(rows), 0};
  out.total_rows = static_cast<std::int64_t>(out.rows.num_rows());
  if (out.total_rows > kAnswerRows) {
    out.rows = out.rows.head(kAnswerRows);
    ddb::Result count = connection.prepare("SELECT count(*) FROM " + inner).execute();
    const auto buffers = count.fetch_all();
    out.total_rows = buffers.at(0).ints.at(0);
  }
  return out;
}

frame::Frame run_model_sql(std::string_view sql, const std::string& duckdb_table) {
  std::optional<SandboxQuery> query = SandboxQuery::prepare(sql, duckdb_table);
  if (!query) throw SandboxRefusal("statement refused");
  return query->run().rows;
}

std::size_t sandbox_copies_kept() {
  std::lock_guard<std::mutex> lock(copies_lock());
  return copies().size();
}

void forget_sandbox_copies() {
  std::lock_guard<std::mutex> lock(copies_lock());
  copies().clear();
}

namespace {

std::string cell_text(const frame::Scalar& value, const text::NumberMarks& marks) {
  using Kind = frame::Scalar::Kind;
  if (value.is_missing()) return "-";
  switch (value.kind()) {
    case Kind::float64: {
      const double v = value.as_float();
      if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
      return text::format_measure(v, marks);
    }
    case Kind::int64:
      return text::format_count(value.as_int(), marks);
    case Kind::boolean:
      return value.as_bool() ? "True" : "False";
    case Kind::string:
      return value.as_string();
    case Kind::datetime: {
      std::string text = value.to_json().get<std::string>();
      if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
      return text;
    }
    default: {
      const vx::json::Json j = value.to_json();
      return j.is_string() ? j.get<std::string>() : j.dump();
    }
  }
}

// "|" as "\|", CR and LF as blanks.
std::string table_safe(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '|') out += "\\|";
    else if (c == '\n' || c == '\r') out += ' ';
    else out += c;
  }
  return out;
}

}  // namespace

std::string _fmt_cell(const frame::Scalar& value, const text::NumberMarks& marks) { return table_safe(cell_text(value, marks)); }

std::string _df_to_md_table(const frame::Frame& df, std::size_t max_bytes, std::size_t* rows_written,
                            const text::NumberMarks& marks) {
  std::string out = "\n\n| ";
  const auto& names = df.columns();
  for (std::size_t c = 0; c < names.size(); ++c) out += (c ? " | " : "") + table_safe(names[c]);
  out += " |\n| ";
  for (std::size_t c = 0; c < names.size(); ++c) out += c ? " | ---" : "---";
  out += " |";
  std::size_t r = 0;
  for (; r < df.num_rows() && out.size() <= max_bytes; ++r) {
    out += "\n| ";
    for (std::size_t c = 0; c < names.size(); ++c) out += (c ? " | " : "") + _fmt_cell(df.column_at(c).at(r), marks);
    out += " |";
  }
  if (rows_written) *rows_written = r;
  if (df.num_rows() == 0) out += "\n";
  return out;
}

}  // namespace vx::playground
