// The script parser of the transformation language: script lines, blocks, statements and
// expressions that continue on the following lines. Entry: parse_program.
#pragma once

#include "data/transform/dsl_ast.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vx::transform {

// The statements of the script's top level. Raises DSLParseError; catches nothing.
Program parse_program(std::string_view text);

// A statement of a block; metric lines only stand in the block of a group statement.
using BlockStatement = std::variant<ColumnStmt, FilterStmt, SortStmt, DropStmt, KeepStmt, GroupStmt, MetricStmt>;

class ProgramParser {
 public:
  explicit ProgramParser(std::string_view text);

  std::vector<SourceLine> lines;

  Program parse();

  // Lines split at every Unicode line break, comments removed, empty lines dropped (their
  // numbers used up), indentation counted in U+0020.
  static std::vector<SourceLine> _prepare_lines(std::string_view text);

  // The statements of the run of lines from start_index at `indent`, and the next index.
  std::pair<std::vector<BlockStatement>, std::size_t> _parse_block(std::size_t start_index, std::int64_t indent,
                                                                  bool allow_metrics);
  // The expression that starts with prefix_text on the line at start_index, joining the
  // following lines while it is incomplete; errors become "line N: <message>".
  std::pair<Expr, std::size_t> _collect_multiline_expr(std::size_t start_index, std::int64_t indent,
                                                       std::string_view prefix_text);

  std::pair<ColumnStmt, std::size_t> _parse_column(std::size_t index, std::int64_t indent);
  std::pair<FilterStmt, std::size_t> _parse_filter(std::size_t index, std::int64_t indent);
  std::pair<MetricStmt, std::size_t> _parse_metric(std::size_t index, std::int64_t indent);
  std::pair<SortStmt, std::size_t> _parse_sort(std::size_t index);
  std::pair<DropStmt, std::size_t> _parse_drop(std::size_t index);
  std::pair<KeepStmt, std::size_t> _parse_keep(std::size_t index);
  std::pair<GroupStmt, std::size_t> _parse_group(std::size_t index, std::int64_t indent);

 private:
  int block_depth_ = 0;  // nested group blocks being parsed
};

// Trimmed, one pair of enclosing brackets removed and trimmed again; "Statement target cannot
// be empty" when nothing is left.
std::string _parse_target_name(std::string_view text);
// Pieces between commas, trimmed, empty ones left out, each through _parse_target_name;
// "Expected at least one column" when none is left.
std::vector<std::string> _parse_column_name_list(std::string_view text);

}  // namespace vx::transform
