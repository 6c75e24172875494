// vexorant-sandbox: the engine of one playground question, in a process of its own so that its
// memory, its spill room and its time are bounded whatever the statement does (a text of a
// gigabyte made by one function call, a list of a hundred million entries, a sort that spills
// without end), and so that no statement of one user waits behind another's. It opens the copy
// of the session's table read-only, without external access, extension loading or configuration
// changes, prepares the model's statement there and writes the rows an answer shows into a
// small database of its own (sandbox_protocol.h says how it is started and what it answers).
#include "ai/playground/sandbox_protocol.h"

#include <duckdb.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

namespace protocol = vx::playground::protocol;

void say(std::string_view line) {
  std::string text(line);
  text += '\n';
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

// A failure line: the kind, and the engine's message on one line.
[[noreturn]] void fail(std::string_view kind, std::string_view message) {
  say(std::string(protocol::kFailed) + "\t" + std::string(kind) + "\t" + protocol::failure_text(message));
  std::_Exit(0);
}

// Which bound an out-of-memory error names: the spill room (max_temp_directory_size), else memory.
std::string_view kind_of(duckdb_error_type type, std::string_view message) {
  if (type != DUCKDB_ERROR_OUT_OF_MEMORY) return protocol::kOther;
  return message.find("max_temp_directory_size") != std::string_view::npos ? protocol::kSpill : protocol::kMemory;
}

// `text` between two `mark`s, each mark inside it doubled.
std::string sql_quoted(std::string_view text, char mark) {
  std::string out(1, mark);
  for (char c : text) {
    if (c == mark) out += mark;
    out += c;
  }
  return out + mark;
}

// Runs `sql`; the first cell of its result as a whole number (0 when there is none). A failure
// ends the program with its line.
std::int64_t run(duckdb_connection con, const std::string& sql) {
  duckdb_result result;
  if (duckdb_query(con, sql.c_str(), &result) != DuckDBSuccess) {
    const std::string message = duckdb_result_error(&result) ? duckdb_result_error(&result) : "statement failed";
    const duckdb_error_type type = duckdb_result_error_type(&result);
    duckdb_destroy_result(&result);
    fail(kind_of(type, message), message);
  }
  const std::int64_t first = duckdb_column_count(&result) > 0 && duckdb_row_count(&result) > 0 ? duckdb_value_int64(&result, 0, 0) : 0;
  duckdb_destroy_result(&result);
  return first;
}

// Failures of preparing that mean the statement reached for something outside its table.
bool is_refusal(std::string_view message) {
  return message.starts_with("Catalog Error") || message.starts_with("Permission Error") ||
         message.starts_with("Binder Error: Catalog") || message.find("external access") != std::string_view::npos ||
         message.find("multiple statements") != std::string_view::npos;
}

// The answer's select list over the statement's columns renamed c1, c2, ...: each column under
// its own name, a text cut after kAnswerCellChars characters. Empty when a column's type is not
// known before the run (the statement then runs unchanged inside).
std::pair<std::string, std::string> answer_columns(duckdb_prepared_statement statement) {
  const idx_t n = duckdb_prepared_statement_column_count(statement);
  std::string select, aliases;
  const std::string cap = std::to_string(protocol::kAnswerCellChars);
  for (idx_t i = 0; i < n; ++i) {
    const duckdb_type type = duckdb_prepared_statement_column_type(statement, i);
    const char* name = duckdb_prepared_statement_column_name(statement, i);
    if (type == DUCKDB_TYPE_INVALID || name == nullptr) {
      if (name) duckdb_free(const_cast<char*>(name));
      return {};
    }
    const std::string column = sql_quoted(name, '"');
    duckdb_free(const_cast<char*>(name));
    const std::string alias = "c" + std::to_string(i + 1);
    const std::string value = type == DUCKDB_TYPE_VARCHAR ? "CASE WHEN length(" + alias + ") > " + cap + " THEN left(" + alias +
                                                                ", " + cap + ") || '…' ELSE " + alias + " END"
                                                          : alias;
    select += (i ? ", " : "") + value + " AS " + column;
    aliases += (i ? ", " : "") + alias;
  }
  return {select, aliases};
}

// A whole number above 0 (a size in MiB, a count, a process id).
std::optional<std::uint64_t> mib_argument(const char* text) {
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || n == 0) return std::nullopt;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  // The engine sees none of the server's settings or secrets.
  ::clearenv();
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s <copy> <folder> <memory MiB> <engine memory MiB> <threads> <spill MiB> <server>\n",
                 argv[0]);
    return 2;
  }
  const std::string copy = argv[1], folder = argv[2];
  const auto memory = mib_argument(argv[3]), engine_memory = mib_argument(argv[4]), threads = mib_argument(argv[5]),
             spill = mib_argument(argv[6]), server = mib_argument(argv[7]);
  if (!memory || !engine_memory || !threads || !spill || !server) return 2;
  // The engine ends with the server that started it (also when that ended before this started).
  std::thread([parent = static_cast<pid_t>(*server)] {
    for (;;) {
      if (::getppid() != parent) std::_Exit(3);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }).detach();
  // Everything the process takes (its heap, its mappings, its threads' stacks) stays within its
  // memory: past it an allocation fails, and the engine reports it as out of memory.
  const rlim_t bytes = static_cast<rlim_t>(*memory) << 20;
  const rlimit bound{bytes, bytes};
  if (::setrlimit(RLIMIT_DATA, &bound) != 0) return 4;

  std::ifstream in(folder + "/" + std::string(protocol::kStatementFile), std::ios::binary);
  const std::string sql((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The engine works in the question's folder and names every file relative to it, so that
  // nothing it shows (its settings, its databases, its messages) holds a path of the server's.
  if (::chdir(folder.c_str()) != 0) fail(protocol::kOther, "could not enter the question's folder");
  const std::filesystem::path relative_copy = std::filesystem::path(copy).lexically_relative(folder);
  const std::string copy_name = relative_copy.empty() ? copy : relative_copy.string();

  duckdb_config config;
  if (duckdb_create_config(&config) != DuckDBSuccess) fail(protocol::kOther, "could not configure the engine");
  const std::string spill_folder(protocol::kSpillFolder);
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"memory_limit", std::to_string(*engine_memory) + "MiB"},
                                    {"threads", std::to_string(*threads)},
                                    {"temp_directory", spill_folder},
                                    {"max_temp_directory_size", std::to_string(*spill) + "MiB"},
                                    {"autoinstall_known_extensions", "false"},
                                    {"autoload_known_extensions", "false"},
                                    {"allow_community_extensions", "false"}}) {
    if (duckdb_set_config(config, name.c_str(), value.c_str()) != DuckDBSuccess) fail(protocol::kOther, "invalid engine setting " + name);
  }
  duckdb_database db;
  char* open_error = nullptr;
  const std::string answer(protocol::kAnswerFile);
  if (duckdb_open_ext(answer.c_str(), &db, config, &open_error) != DuckDBSuccess) {
    const std::string message = open_error ? open_error : "could not open the answer";
    fail(protocol::kOther, message);
  }
  duckdb_destroy_config(&config);
  duckdb_connection con;
  if (duckdb_connect(db, &con) != DuckDBSuccess) fail(protocol::kOther, "could not connect");
  // The copy under the name "sandbox", where the statement's names are looked up; after that
  // no file outside the engine's own can be reached and no setting changed.
  run(con, "ATTACH " + sql_quoted(copy_name, '\'') + " AS sandbox (READ_ONLY)");
  run(con, "USE sandbox");
  run(con, "SET enable_external_access = false");
  run(con, "SET lock_configuration = true");

  duckdb_prepared_statement statement = nullptr;
  if (duckdb_prepare(con, sql.c_str(), &statement) != DuckDBSuccess) {
    const std::string message = duckdb_prepare_error(statement) ? duckdb_prepare_error(statement) : "statement failed";
    duckdb_destroy_prepare(&statement);
    if (is_refusal(message)) {
      say(protocol::kRefused);
      return 0;
    }
    fail(kind_of(message.starts_with("Out of Memory") ? DUCKDB_ERROR_OUT_OF_MEMORY : DUCKDB_ERROR_INVALID, message), message);
  }
  if (duckdb_prepared_statement_type(statement) != DUCKDB_STATEMENT_TYPE_SELECT) {
    say(protocol::kRefused);
    return 0;
  }
  say(protocol::kPrepared);

  const auto [select, aliases] = answer_columns(statement);
  duckdb_destroy_prepare(&statement);
  // The statement as a subquery: a line feed ends a closing line comment of the model's text.
  const std::string inner = "(\n" + sql + "\n) AS vx_answer";
  const std::string rows_sql =
      select.empty() ? "SELECT * FROM " + inner : "SELECT " + select + " FROM " + inner + "(" + aliases + ")";
  run(con, "CREATE TABLE answer.main.rows AS " + rows_sql + " LIMIT " + std::to_string(protocol::kAnswerRows + 1));
  if (run(con, "SELECT count(*) FROM answer.main.rows") > protocol::kAnswerRows)
    run(con, "CREATE TABLE answer.main.total AS SELECT count(*) AS n FROM " + inner);
  duckdb_disconnect(&con);
  duckdb_close(&db);
  say(protocol::kDone);
  return 0;
}
