// Model-written SQL of the playground. A statement runs only when it passes the statement rule
// (one statement, beginning with SELECT) and then only in a sandbox: an engine of its own for
// each question, in a process of its own (vexorant-sandbox beside the server), opened without
// external access, extension installs or configuration changes, holding nothing but a copy of
// the session's table under the name the prompt gave. A statement that names anything else
// (another table, a file, a file-reading function, another database) fails to prepare there and
// counts as refused. The question's engine is bounded in memory and in what it spills (both
// fractions of the request memory budget, app/foundation/memory_budget.h) and in time (the
// request's query time limit); questions of different users never wait for each other. The
// copy is kept while the store does not change, so a conversation copies its table once.
#pragma once

#include "ai/playground/sandbox_protocol.h"
#include "platform/frame/frame.h"
#include "platform/sql/result_share.h"
#include "platform/frame/scalar.h"
#include "platform/text/digit_groups.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vx::playground {

// Rules 1-3: not blank; upper-cased and left-trimmed it begins with "SELECT"; nothing but blanks
// after a statement-ending semicolon (quotes and comments respected).
bool passes_statement_rule(std::string_view sql);

// The prompt's name of a store table: every "-" as "_".
std::string prompt_table_name(std::string_view duckdb_table);

// The statement was refused by the sandbox (it reads something it may not).
class SandboxRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The question's engine stopped for another reason than its bounds (it was killed, or could not
// start); the next question starts an engine of its own.
class SandboxStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An answer shows at most this many rows of a statement's result, and of a text at most this
// many characters.
inline constexpr std::int64_t kAnswerRows = protocol::kAnswerRows;
inline constexpr std::int64_t kAnswerCellChars = protocol::kAnswerCellChars;

// The statement ran out of its engine's memory or of the room it may spill to: `limit_mib` is
// that bound.
class SandboxBoundReached : public std::runtime_error {
 public:
  SandboxBoundReached(sql::EngineBound bound, std::uint64_t limit_mib)
      : std::runtime_error(bound == sql::EngineBound::memory ? "memory bound" : "spill bound"), bound(bound), limit_mib(limit_mib) {}
  sql::EngineBound bound;
  std::uint64_t limit_mib;
};

// What an answer shows of a statement's result: its first kAnswerRows rows, texts cut after
// kAnswerCellChars characters (ending in "…"), and the number of rows of the whole result.
struct SandboxResult {
  frame::Frame rows;
  std::int64_t total_rows = 0;
};

// A statement prepared in the sandbox over its copy of the session's table.
class SandboxQuery {
 public:
  // None when the statement is refused (the statement rule, or the sandbox: it names something
  // beyond its table, or is not a query). Other failures (a misspelt column, a store table that
  // cannot be read) are thrown; so are SandboxBoundReached and, past the calling thread's query
  // time limit, sql::Error(TimedOut). The statement goes on running in its engine once prepared.
  static std::optional<SandboxQuery> prepare(std::string_view sql, const std::string& duckdb_table);
  // The answer of the statement: no more of the result than the answer shows (and the count of
  // the rest when there is more). Throws as prepare does.
  SandboxResult run();

  SandboxQuery(SandboxQuery&&) noexcept;
  SandboxQuery& operator=(SandboxQuery&&) noexcept;
  ~SandboxQuery();

 private:
  struct State;
  explicit SandboxQuery(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The rows an answer shows of the result of `sql` over the sandbox copy of the store table
// `duckdb_table`. Throws SandboxRefusal for a refused statement; any other failure (a misspelt
// column, a run-time error, a bound reached, a store table that cannot be read) passes on as it is.
frame::Frame run_model_sql(std::string_view sql, const std::string& duckdb_table);

// Sandbox copies currently kept (tests and the benchmark).
std::size_t sandbox_copies_kept();
void forget_sandbox_copies();

// One cell of an answer table in the reader's `marks`: "-" for missing values and NaN, integers
// and floats within 0.005 of a whole number without decimals, other floats with two, all in digit
// groups; "|" written as "\|" and line breaks as blanks, so that a value never breaks the table.
std::string _fmt_cell(const frame::Scalar& value, const text::NumberMarks& marks = {});
// Two line feeds, the header, the separator and one line per row; no row is begun once the text
// passes `max_bytes` (`rows_written`, when given, receives the rows written).
std::string _df_to_md_table(const frame::Frame& df, std::size_t max_bytes = std::string::npos,
                            std::size_t* rows_written = nullptr, const text::NumberMarks& marks = {});

}  // namespace vx::playground
