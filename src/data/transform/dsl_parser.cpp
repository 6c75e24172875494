// Script parser (see dsl_parser.h).
#include "data/transform/dsl_parser.h"

#include "data/transform/dsl_expr_parser.h"
#include "data/transform/dsl_lexer.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

#include <exception>
#include <optional>

namespace vx::transform {

namespace {

// Turns a script into a Program of statements, with indented blocks under group by. The
// ProgramParser constructor cuts the text into trimmed, numbered lines; parse walks them through
// _parse_block, which picks a statement parser by keyword. Each statement parser takes a line
// index and returns its statement with the index of the next unread line, which is how multi-line
// expressions and group blocks move the walk forward. lines is filled once and then only read,
// while block_depth_ limits the recursion between _parse_block and _parse_group.
constexpr char32_t kKelvinSign = 0x212A;  // lower-cases to "k"

// Byte length of the start of `text` that reads as `keyword` once lower-cased, or nullopt.
// Keywords are ASCII; the one other character whose lower case is an ASCII letter is the
// Kelvin sign.
std::optional<std::size_t> keyword_prefix(std::string_view text, std::string_view keyword) {
  // Counts bytes of text, not of keyword: the Kelvin sign takes three bytes in UTF-8, so a "keep"
  // spelled with it measures 6. keyword must be lower-case, as only text is folded.
  std::size_t i = 0;
  for (char k : keyword) {
    if (i >= text.size()) return std::nullopt;
    const char32_t cp = vx::py::decode_utf8(text, i);
    char32_t low = cp;
    if (cp >= 'A' && cp <= 'Z') low = cp - 'A' + 'a';
    if (cp == kKelvinSign) low = 'k';
    if (low != static_cast<char32_t>(static_cast<unsigned char>(k))) return std::nullopt;
  }
  return i;
}

// Byte offset after the run of white space that starts at `i`.
std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    std::size_t j = i;
    if (!vx::py::is_space_char(vx::py::decode_utf8(text, j))) break;
    i = j;
  }
  return i;
}

// Byte offset where the run of white space that ends at `end` begins (not before `floor`).
std::size_t back_over_space(std::string_view text, std::size_t end, std::size_t floor) {
  // Steps back a whole character at a time: UTF-8 continuation bytes have the form 10xxxxxx, so
  // start moves left to a lead byte before decoding.
  while (end > floor) {
    std::size_t start = end - 1;
    while (start > floor && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t j = start;
    if (!vx::py::is_space_char(vx::py::decode_utf8(text, j))) break;
    end = start;
  }
  return end;
}

std::size_t next_char(std::string_view text, std::size_t i) {
  vx::py::decode_utf8(text, i);
  return i;
}

// "<keyword>\s+(.+?)\s*=\s*(.+)$" on a line that starts with the keyword and a space: the
// target text and the expression text, or nullopt when the pattern does not match.
std::optional<std::pair<std::string_view, std::string_view>> split_assignment(std::string_view text,
                                                                              std::size_t keyword_len) {
  const std::size_t ws_begin = keyword_len;
  const std::size_t ts = skip_space(text, ws_begin);
  if (ts < text.size()) {
    // The shortest target: up to the first "=" after its first character that has a
    // character after it, without the white space before that "=".
    const std::size_t first_end = next_char(text, ts);
    // For "column total = a + b" the target starts at 7 and the "=" is at 13; backing over the
    // blank gives 12, hence "total", and the expression starts at 15.
    for (std::size_t p = text.find('=', first_end); p != std::string_view::npos; p = text.find('=', p + 1)) {
      if (p + 1 >= text.size()) break;
      const std::size_t target_end = back_over_space(text, p, first_end);
      const std::size_t expr_begin = skip_space(text, p + 1);
      return std::pair{text.substr(ts, target_end - ts), text.substr(expr_begin)};
    }
    // With two or more blanks after the keyword, the pattern can give up one of them as the
    // target when an "=" follows directly: the target is then white space.
    if (text[ts] == '=' && ts + 1 < text.size()) {
      // With two blanks before "=x", the second becomes the target, which _parse_target_name then
      // refuses as empty. With one blank there is none to give up, and the caller reports an
      // invalid statement instead.
      const std::size_t last_ws = back_over_space(text, ts, ws_begin);
      if (last_ws < ts && next_char(text, last_ws) < ts) {
        std::size_t one = ts;
        while ((static_cast<unsigned char>(text[one - 1]) & 0xC0) == 0x80) --one;
        --one;
        return std::pair{text.substr(one, ts - one), text.substr(skip_space(text, ts + 1))};
      }
    }
  }
  return std::nullopt;
}

// The block statement as a top-level statement (metric lines never reach the top level).
Statement to_statement(BlockStatement&& s) {
  return std::visit(
      [](auto&& v) -> Statement {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, MetricStmt>) {
          std::terminate();  // _parse_block refuses metric lines outside group blocks
        } else {
          return Statement(std::move(v));
        }
      },
      std::move(s));
}

}  // namespace

Program parse_program(std::string_view text) {
  const vx::py::ValidUtf8 valid(text);
  ProgramParser parser(valid.view());
  return parser.parse();
}

ProgramParser::ProgramParser(std::string_view text) : lines(_prepare_lines(text)) {}

std::vector<SourceLine> ProgramParser::_prepare_lines(std::string_view text) {
  std::vector<SourceLine> out;
  std::int64_t line_no = 0;
  // Blank lines are counted too, so error messages give the line number seen in the script.
  for (const std::string& physical : vx::py::splitlines(text)) {
    ++line_no;
    const std::string stripped = vx::py::rstrip(_strip_comment(physical));
    std::string trimmed = vx::py::strip(stripped);
    // Blank and comment-only lines thus cannot end a block or an expression, and each line kept
    // has at least one character, which text.back() in _parse_block needs.
    if (trimmed.empty()) continue;
    // Only spaces count: a line that starts with a tab has indent 0.
    std::int64_t indent = 0;
    while (static_cast<std::size_t>(indent) < stripped.size() && stripped[static_cast<std::size_t>(indent)] == ' ')
      ++indent;
    out.push_back(SourceLine{line_no, indent, std::move(trimmed)});
  }
  return out;
}

Program ProgramParser::parse() {
  // No line has an indent below 0, so this call runs through to the last line or throws, and next
  // can be ignored.
  auto [block, next] = _parse_block(0, 0, false);
  (void)next;
  Program program;
  program.statements.reserve(block.size());
  for (BlockStatement& s : block) program.statements.push_back(to_statement(std::move(s)));
  return program;
}

// Reads statements at exactly this indent and returns them with the index of the first line that
// is less indented, or lines.size() at the end.
std::pair<std::vector<BlockStatement>, std::size_t> ProgramParser::_parse_block(std::size_t start_index,
                                                                                std::int64_t indent,
                                                                                bool allow_metrics) {
  std::vector<BlockStatement> statements;
  std::size_t i = start_index;
  while (i < lines.size()) {
    const SourceLine& line = lines[i];
    if (line.indent < indent) break;
    if (line.indent > indent) throw DSLParseError("unexpected_indentation", "Unexpected indentation on line {line}", {{"line", vx::py::str_int(line.line_no)}});
    const std::string_view text = line.text;
    auto add = [&](auto parsed) {
      statements.emplace_back(std::move(parsed.first));
      i = parsed.second;
    };
    // Keywords are matched with a trailing space, so "filter" alone or followed by a tab is an
    // unknown statement. Outside a group, metric lines fall to the later branch, which has its own
    // error.
    if (allow_metrics && keyword_prefix(text, "metric ")) {
      add(_parse_metric(i, indent));
    } else if (keyword_prefix(text, "column ")) {
      add(_parse_column(i, indent));
    } else if (keyword_prefix(text, "filter ")) {
      add(_parse_filter(i, indent));
    } else if (keyword_prefix(text, "sort by ")) {
      add(_parse_sort(i));
    } else if (keyword_prefix(text, "drop ")) {
      add(_parse_drop(i));
    } else if (keyword_prefix(text, "keep ")) {
      add(_parse_keep(i));
    } else if (keyword_prefix(text, "group by ") && text.back() == ':') {
      add(_parse_group(i, indent));
    } else if (keyword_prefix(text, "metric ")) {
      throw DSLParseError("metric_outside_group", "metric can only be used inside group by (line {line})",
                          {{"line", vx::py::str_int(line.line_no)}});
    } else {
      throw DSLParseError("unknown_statement", "Unknown statement on line {line}: {text}",
                          {{"line", vx::py::str_int(line.line_no)}, {"text", line.text}});
    }
  }
  return {std::move(statements), i};
}

// Finds the end of an expression by trial: it parses what has been joined so far and, if that is
// reported incomplete, adds the next line and parses again from the start. An expression complete
// on its first line takes no further line.
std::pair<Expr, std::size_t> ProgramParser::_collect_multiline_expr(std::size_t start_index, std::int64_t indent,
                                                                    std::string_view prefix_text) {
  std::string joined(prefix_text);
  std::size_t next = start_index + 1;
  for (;;) {
    try {
      ExpressionParser parser(vx::py::strip(joined));
      return {parser.parse_full_expr(), next};
    } catch (const DSLParseError& e) {
      // Gives up on an error that more text cannot cure, at the end of the script, or at a line
      // less indented than the statement. The error thrown names the statement's first line and
      // nests the original.
      if (!e.incomplete || next >= lines.size() || lines[next].indent < indent) {
        std::throw_with_nested(
            DSLParseError("at_line", "line {line}: {cause}",
                          {{"line", vx::py::str_int(lines[start_index].line_no)}, {"cause", e.what()}}));
      }
    }
    joined += '\n';
    joined += lines[next].text;
    ++next;
  }
}

std::pair<ColumnStmt, std::size_t> ProgramParser::_parse_column(std::size_t index, std::int64_t indent) {
  const SourceLine& line = lines[index];
  const auto parts = split_assignment(line.text, 6);
  if (!parts) throw DSLParseError("invalid_column_statement", "Invalid column statement on line {line}", {{"line", vx::py::str_int(line.line_no)}});
  std::string target = _parse_target_name(parts->first);
  auto [expr, next] = _collect_multiline_expr(index, indent, parts->second);
  return {ColumnStmt{std::move(target), std::move(expr)}, next};
}

std::pair<MetricStmt, std::size_t> ProgramParser::_parse_metric(std::size_t index, std::int64_t indent) {
  const SourceLine& line = lines[index];
  const auto parts = split_assignment(line.text, 6);
  if (!parts) throw DSLParseError("invalid_metric_statement", "Invalid metric statement on line {line}", {{"line", vx::py::str_int(line.line_no)}});
  std::string name = _parse_target_name(parts->first);
  auto [expr, next] = _collect_multiline_expr(index, indent, parts->second);
  return {MetricStmt{std::move(name), std::move(expr)}, next};
}

std::pair<FilterStmt, std::size_t> ProgramParser::_parse_filter(std::size_t index, std::int64_t indent) {
  const std::string_view text = lines[index].text;
  auto [expr, next] = _collect_multiline_expr(index, indent, text.substr(skip_space(text, 6)));
  return {FilterStmt{std::move(expr)}, next};
}

std::pair<SortStmt, std::size_t> ProgramParser::_parse_sort(std::size_t index) {
  const std::string_view text = lines[index].text;
  // "sort by " was matched: skip both words and the white space after the second.
  ExpressionParser parser(std::string(text.substr(skip_space(text, 7))));
  // Nothing here joins further lines, so the order items must fit on one line.
  return {SortStmt{parser.parse_order_items_full()}, index + 1};
}

std::pair<DropStmt, std::size_t> ProgramParser::_parse_drop(std::size_t index) {
  const std::string_view text = lines[index].text;
  return {DropStmt{_parse_column_name_list(text.substr(skip_space(text, 4)))}, index + 1};
}

std::pair<KeepStmt, std::size_t> ProgramParser::_parse_keep(std::size_t index) {
  const std::string_view text = lines[index].text;
  // Measured instead of taken as 4, because the k may be a Kelvin sign; the other keywords contain
  // no k, so fixed lengths hold for them. _parse_block has already matched the line, so the
  // optional has a value.
  const std::size_t keyword = *keyword_prefix(text, "keep");
  return {KeepStmt{_parse_column_name_list(text.substr(skip_space(text, keyword)))}, index + 1};
}

std::pair<GroupStmt, std::size_t> ProgramParser::_parse_group(std::size_t index, std::int64_t indent) {
  const SourceLine& line = lines[index];
  const std::string_view body = std::string_view(line.text).substr(0, line.text.size() - 1);
  ExpressionParser key_parser(std::string(body.substr(skip_space(body, 8))));
  std::vector<Expr> keys = key_parser.parse_expr_list_full();
  const std::string line_no = vx::py::str_int(line.line_no);
  if (index + 1 >= lines.size() || lines[index + 1].indent <= indent)
    throw DSLParseError("group_without_metric", "group by requires at least one metric block (line {line})", {{"line", line_no}});
  // A nested group is refused further down, but only after _parse_block has recursed into it, so
  // the depth has to be limited here.
  if (block_depth_ >= kMaxNesting) throw DSLParseError("nesting_too_deep_at_line", "line {line}: Nesting too deep", {{"line", line_no}});
  ++block_depth_;
  // Lowers the depth on each way out, exceptions included.
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{block_depth_};
  // The first line of the body sets its indent. With group by at 0 and that line at 4, a later
  // line at 2 ends the block and then fails in the outer one as unexpected indentation.
  auto [block, next] = _parse_block(index + 1, lines[index + 1].indent, true);
  std::vector<MetricStmt> metrics;
  for (BlockStatement& s : block) {
    auto* m = std::get_if<MetricStmt>(&s);
    // _parse_block accepts other statements too, so a filter line is parsed first and refused
    // here, with the line number of the group by.
    if (!m) throw DSLParseError("group_block_not_metric", "group by block must contain only metric statements (line {line})", {{"line", line_no}});
    metrics.push_back(std::move(*m));
  }
  if (metrics.empty())
    throw DSLParseError("group_block_not_metric", "group by block must contain only metric statements (line {line})", {{"line", line_no}});
  return {GroupStmt{std::move(keys), std::move(metrics)}, next};
}

// Removes one pair of square brackets and the white space around and inside it: "[ unit price ]"
// gives "unit price", and "[[a]]" gives "[a]". An empty remainder, as from "[]", is an error.
std::string _parse_target_name(std::string_view text) {
  std::string cleaned = vx::py::strip(text);
  if (cleaned.size() >= 2 && cleaned.front() == '[' && cleaned.back() == ']')
    cleaned = vx::py::strip(std::string_view(cleaned).substr(1, cleaned.size() - 2));
  if (cleaned.empty()) throw DSLParseError("empty_target", "Statement target cannot be empty");
  return cleaned;
}

std::vector<std::string> _parse_column_name_list(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string piece =
        vx::py::strip(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // Empty pieces are passed over, so "a,,b," gives a and b; repeated names are kept, in order.
    if (!piece.empty()) names.push_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (names.empty()) throw DSLParseError("expected_column", "Expected at least one column");
  for (std::string& n : names) n = _parse_target_name(n);
  return names;
}

}  // namespace vx::transform
