// What the server and a playground question's engine (the vexorant-sandbox program beside the
// server) say to each other. The server starts one engine for each question:
//   vexorant-sandbox <copy> <folder> <memory MiB> <engine memory MiB> <threads> <spill MiB> <server>
// <copy> is the database file holding the copy of the session's table, <folder> the question's
// own folder, which holds the statement (kStatementFile: one statement, without its ending
// semicolon) and receives the answer (kAnswerFile:
// the table "rows", the first kAnswerRows + 1 rows of the result, its texts cut after
// kAnswerCellChars characters and marked with "…"; and, when there are more, the table "total"
// with the result's row count in "n") and what the engine spills (kSpillFolder). <memory> bounds
// everything the program takes; <engine memory> is the engine's own limit within it (less than
// half of it: the rest is what the engine and its threads allocate beside its buffers); <server>
// is the starting process's id, with which the program ends.
// The program writes one line when the statement is prepared (kPrepared, or kRefused when it
// reaches beyond its table or is no query) and one when it ends (kDone); a failure is one line
// kFailed TAB kind TAB message, kind one of kMemory, kSpill, kOther, the message with its line
// breaks written as "\n" and its backslashes as "\\" (failure_text and message_of).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::playground::protocol {

inline constexpr std::string_view kProgram = "vexorant-sandbox";
inline constexpr std::string_view kStatementFile = "statement.sql";
inline constexpr std::string_view kAnswerFile = "answer.duckdb";
inline constexpr std::string_view kSpillFolder = "spill";

inline constexpr std::string_view kPrepared = "prepared";
inline constexpr std::string_view kRefused = "refused";
inline constexpr std::string_view kDone = "done";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kMemory = "memory";
inline constexpr std::string_view kSpill = "spill";
inline constexpr std::string_view kOther = "other";

// An answer shows at most this many rows of a statement's result, and of a text at most this
// many characters.
inline constexpr std::int64_t kAnswerRows = 1000;
inline constexpr std::int64_t kAnswerCellChars = 1000;

// A message as a failure line carries it: one line, tabs and carriage returns as spaces.
inline std::string failure_text(std::string_view message) {
  std::string out;
  for (char c : message) {
    if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else if (c == '\r' || c == '\t') out += ' ';
    else out += c;
  }
  return out;
}

// The message a failure line's text carries.
inline std::string message_of(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      out += text[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace vx::playground::protocol
