#include "ai/playground/sandbox.h"

#include "app/foundation/memory_budget.h"
#include "app/users/heavy_requests.h"
#include "data/store/store.h"
#include "platform/os/files.h"
#include "platform/os/random.h"
#include "platform/process/child.h"
#include "platform/sql/duckdb_database.h"
#include "platform/sql/error.h"
#include "platform/sql/quote.h"
#include "platform/sql/result_share.h"
#include "platform/sql/statement_deadline.h"

#include <duckdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <list>
#include <map>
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
namespace fs = std::filesystem;

// Where the copies and the questions' folders live: the store's temporary folder, emptied of
// them at start-up.
fs::path temp_folder() { return fs::path(store::store_base_dir()) / "DataSet" / "temp"; }

// One copy of a store table: a database file the questions' engines open read-only, removed
// with the last question that uses it.
struct Sandbox {
  fs::path file;
  ~Sandbox() {
    std::error_code ec;
    fs::remove(file, ec);
    fs::remove(file.string() + ".wal", ec);
    fs::remove_all(file.string() + ".tmp", ec);
  }
};

struct SandboxCopy {
  std::string table;  // the store table as the session names it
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

// The copying instance: the store's worker threads and a quarter of one heavy request's share
// (at least 64 MiB; the appender pages the copy out to its file past it).
ddb::Options copy_options(const fs::path& file) {
  ddb::Options options;
  options.threads = static_cast<unsigned>(store::store_threads());
  const std::uint64_t share_mib = users::heavy_slots().limits().share_bytes() >> 22;
  const std::uint64_t limit_mib = share_mib > 0 ? std::min<std::uint64_t>(share_mib, store::store_memory_limit_mib())
                                                : store::store_memory_limit_mib();
  // The spill folder is set before external access is closed, which fixes it.
  options.settings = {{"temp_directory", file.string() + ".tmp"},
                      {"enable_external_access", "false"},
                      {"memory_limit", std::to_string(std::max<std::uint64_t>(limit_mib, 64)) + "MiB"}};
  return options;
}

// A fresh copy of the store table, chunk by chunk in the store's own types, in a database file
// of its own that is closed once written.
std::shared_ptr<Sandbox> copy_into_sandbox(const std::string& duckdb_table) {
  const std::optional<store::TableSchemaInfo> schema = store::get_table_schema_info(duckdb_table);
  if (!schema || schema->columns.empty()) throw std::runtime_error("Tablo okunamadı: " + duckdb_table);
  auto sandbox = std::make_shared<Sandbox>();
  fs::create_directories(temp_folder());
  sandbox->file = temp_folder() / ("playground-sandbox-" + os::random_hex(8) + ".duckdb");
  auto database = std::make_shared<ddb::Database>(sandbox->file, copy_options(sandbox->file));
  ddb::Connection target = database->connect();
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
  {
    struct AppenderGuard {
      duckdb_appender* a;
      ~AppenderGuard() { duckdb_appender_destroy(a); }
    } guard{&appender};
    // The rows go on chunk by chunk into the copy's file: the request never holds them.
    const sql::UncountedReads into_the_copy;
    store::ConnectionPtr source = store::get_connection();
    ddb::Result rows =
        source->raw().prepare("SELECT * FROM " + sql::quote_identifier(store::normalize_table_reference(duckdb_table))).execute_streaming();
    while (std::optional<ddb::Chunk> chunk = rows.next_chunk()) {
      if (duckdb_append_data_chunk(appender, chunk->handle()) != DuckDBSuccess)
        throw std::runtime_error(duckdb_appender_error(appender));
    }
    if (duckdb_appender_close(appender) != DuckDBSuccess) throw std::runtime_error(duckdb_appender_error(appender));
  }
  target.execute("CHECKPOINT");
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

// The lock under which one table is copied: questions asked together about one table share one
// copy, while copies of other tables go on beside it.
std::shared_ptr<std::mutex> copying_lock(const std::string& duckdb_table) {
  static std::mutex guard;
  static std::map<std::string, std::weak_ptr<std::mutex>> locks;
  std::lock_guard<std::mutex> lock(guard);
  std::erase_if(locks, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<std::mutex>& slot = locks[duckdb_table];
  std::shared_ptr<std::mutex> held = slot.lock();
  if (!held) slot = held = std::make_shared<std::mutex>();
  return held;
}

// The kept copy when the store has not changed since it was taken, else a new one.
std::shared_ptr<Sandbox> sandbox_for(const std::string& duckdb_table) {
  const std::uint64_t count = store::store_change_count();
  if (std::shared_ptr<Sandbox> kept = kept_copy(duckdb_table, count)) return kept;
  const std::shared_ptr<std::mutex> copying = copying_lock(duckdb_table);
  std::lock_guard<std::mutex> one_at_a_time(*copying);
  if (std::shared_ptr<Sandbox> kept = kept_copy(duckdb_table, count)) return kept;
  std::shared_ptr<Sandbox> sandbox = copy_into_sandbox(duckdb_table);
  std::lock_guard<std::mutex> lock(copies_lock());
  auto& kept = copies();
  kept.push_front({duckdb_table, count, sandbox});
  while (kept.size() > kCopiesKept) kept.pop_back();
  return sandbox;
}

// What the files under `folder` take on disk.
std::uint64_t disk_use(const fs::path& folder) {
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
  }
  return bytes;
}

}  // namespace

struct SandboxQuery::State {
  std::shared_ptr<Sandbox> sandbox;
  fs::path folder;  // the question's own, removed with it
  std::optional<process::Child> engine;
  ~State() {
    engine.reset();
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }

  // The engine's next line of the protocol, watching its time and its disk while it works:
  // past the thread's query time limit, or past its spill room, the engine is stopped.
  std::string next_line() {
    const std::uint64_t spill_bytes = foundation::question_spill_limit_mib() << 20;
    for (;;) {
      if (sql::deadline_passed()) {
        engine->kill_and_reap();
        throw sql::Error(sql::deadline_message(), sql::ErrorKind::TimedOut);
      }
      if (disk_use(folder) > spill_bytes) {
        engine->kill_and_reap();
        throw SandboxBoundReached(sql::EngineBound::spill, foundation::question_spill_limit_mib());
      }
      if (std::optional<std::string> line = engine->read_line_within(std::chrono::milliseconds(50))) {
        if (*line == protocol::kPrepared || *line == protocol::kRefused || *line == protocol::kDone ||
            line->starts_with(std::string(protocol::kFailed) + "\t"))
          return *line;
        continue;  // nothing the protocol says
      }
      if (!engine->output_closed()) continue;
      // The engine ended without a word. An allocation it could not report failed (the memory
      // bound: it aborts or faults); anything else stopped it (a kill, a failed start).
      const int status = engine->kill_and_reap();
      if (status == -SIGABRT || status == -SIGSEGV || status == -SIGBUS)
        throw SandboxBoundReached(sql::EngineBound::memory, foundation::question_memory_limit_mib());
      throw SandboxStopped("the playground engine ended (status " + std::to_string(status) + ")");
    }
  }

  // A failure line as what it means.
  [[noreturn]] static void failed(std::string_view line) {
    const std::size_t kind_end = line.find('\t', protocol::kFailed.size() + 1);
    const std::string_view kind = line.substr(protocol::kFailed.size() + 1, kind_end - protocol::kFailed.size() - 1);
    const std::string message = kind_end == std::string_view::npos ? std::string() : protocol::message_of(line.substr(kind_end + 1));
    if (kind == protocol::kMemory) throw SandboxBoundReached(sql::EngineBound::memory, foundation::question_memory_limit_mib());
    if (kind == protocol::kSpill) throw SandboxBoundReached(sql::EngineBound::spill, foundation::question_spill_limit_mib());
    throw sql::Error(message);
  }
};

SandboxQuery::SandboxQuery(std::unique_ptr<State> state) : state_(std::move(state)) {}
SandboxQuery::SandboxQuery(SandboxQuery&&) noexcept = default;
SandboxQuery& SandboxQuery::operator=(SandboxQuery&&) noexcept = default;
SandboxQuery::~SandboxQuery() = default;

namespace {

// The engine's own limit within a question's memory. Beside its buffers the engine allocates for
// each of its threads what that limit does not count (the thread's stack, its part of a sort or
// a hash table), and that grows while a question spills: a window over texts that fills the disk
// took 75 MiB beside a 64 MiB limit on two threads, and went on growing past its process's
// bound before the spill room was full with half of the memory given to the engine. So the
// engine has half, less 16 MiB for each of its threads, and never under a quarter.
std::uint64_t engine_memory_mib(std::uint64_t memory_mib, std::uint64_t threads) {
  const std::uint64_t half = memory_mib / 2, per_threads = 16 * threads;
  return std::max(memory_mib / 4, half > per_threads ? half - per_threads : 0);
}

}  // namespace

std::optional<SandboxQuery> SandboxQuery::prepare(std::string_view sql, const std::string& duckdb_table) {
  if (!passes_statement_rule(sql)) return std::nullopt;
  auto state = std::make_unique<State>();
  state->sandbox = sandbox_for(duckdb_table);
  state->folder = temp_folder() / ("playground-question-" + os::random_hex(8));
  fs::create_directories(state->folder);
  os::atomic_write_file(state->folder / std::string(protocol::kStatementFile), sql.substr(0, statement_end(sql, 0)), 0600);
  const std::uint64_t memory_mib = foundation::question_memory_limit_mib();
  process::SpawnOptions spawn;
  spawn.argv = {(os::executable_path().parent_path() / std::string(protocol::kProgram)).string(),
                state->sandbox->file.string(),
                state->folder.string(),
                std::to_string(memory_mib),
                std::to_string(engine_memory_mib(memory_mib, static_cast<std::uint64_t>(store::store_threads()))),
                std::to_string(store::store_threads()),
                std::to_string(foundation::question_spill_limit_mib()),
                std::to_string(::getpid())};
  state->engine.emplace(spawn);
  const std::string line = state->next_line();
  if (line == protocol::kRefused) return std::nullopt;
  if (line != protocol::kPrepared) State::failed(line);
  return SandboxQuery(std::move(state));
}

SandboxResult SandboxQuery::run() {
  const std::string line = state_->next_line();
  if (line != protocol::kDone) State::failed(line);
  state_->engine->kill_and_reap();
  ddb::Options options;
  options.read_only = true;
  options.threads = 1;
  options.settings = {{"enable_external_access", "false"}};
  ddb::Database answer(state_->folder / std::string(protocol::kAnswerFile), options);
  ddb::Connection connection = answer.connect();
  ddb::Result rows = connection.query("SELECT * FROM rows");
  SandboxResult out{store::result_to_frame(rows), 0};
  out.total_rows = static_cast<std::int64_t>(out.rows.num_rows());
  if (out.total_rows > kAnswerRows) {
    out.rows = out.rows.head(kAnswerRows);
    ddb::Result count = connection.query("SELECT n FROM total");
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
  // A date-time column whose every value is at midnight holds days: written without the time.
  std::vector<bool> days(names.size(), false);
  for (std::size_t c = 0; c < names.size(); ++c) {
    bool any = false, midnight = true;
    for (std::size_t r = 0; r < df.num_rows() && midnight; ++r) {
      const frame::Scalar value = df.column_at(c).at(r);
      if (value.is_missing()) continue;
      if (value.kind() != frame::Scalar::Kind::datetime) {
        midnight = false;
        break;
      }
      any = true;
      midnight = cell_text(value, marks).ends_with(" 00:00:00");
    }
    days[c] = any && midnight;
  }
  std::size_t r = 0;
  for (; r < df.num_rows() && out.size() <= max_bytes; ++r) {
    out += "\n| ";
    for (std::size_t c = 0; c < names.size(); ++c) {
      const frame::Scalar value = df.column_at(c).at(r);
      std::string cell = _fmt_cell(value, marks);
      if (days[c] && !value.is_missing() && cell.ends_with(" 00:00:00")) cell.resize(cell.size() - 9);
      out += (c ? " | " : "") + cell;
    }
    out += " |";
  }
  if (rows_written) *rows_written = r;
  if (df.num_rows() == 0) out += "\n";
  return out;
}

}  // namespace vx::playground
