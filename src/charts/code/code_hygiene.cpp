// The chart code cleaner, and the grammar check with its repairs.
#include "charts/code/code_hygiene.h"

#include "platform/py/str_methods.h"
#include "platform/py/utf8.h"
#include "platform/pybridge/syntax_check.h"
#include "platform/text/regex.h"

#include <array>
#include <string>
#include <vector>

namespace vx::charts::code {
namespace {

using vx::text::Regex;

// A text of n line feeds gives n + 1 lines, so empty text is one empty line and a final line feed
// leaves an empty last line. join_lines undoes this exactly, which lets the repairs edit single
// lines without disturbing the rest.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  std::size_t total = lines.size();
  for (const auto& l : lines) total += l.size();
  out.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// One pass from left to right that does not look at its own output: with "}}" to "}", the text
// "}}}" becomes "}}". `from` must not be empty, since the search would then stop advancing.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  bool any = false;
  while (true) {
    const std::size_t at = text.find(from, start);
    if (at == std::string::npos) break;
    if (!any) out.reserve(text.size());
    any = true;
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  if (!any) return;
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

// `re.sub` that leaves the text alone when the pattern runs into the match limits.
void sub(std::string& text, const Regex& re, std::string_view repl) {
  try {
    text = re.sub(repl, text);
  } catch (const vx::text::RegexLimitError&) {
  }
}

// The pattern with double quotes wherever it has single quotes.
std::string twin(std::string_view s) {
  // Quotes inside character classes change too, so [^'] becomes [^"]. Only patterns pass through
  // here; a twin's replacement is given separately to `add`.
  std::string out(s);
  for (char& c : out)
    if (c == '\'') c = '"';
  return out;
}

struct Rewrite {
  Regex re;
  std::string repl;
};

// A pattern and its replacement, then (when `with_twin`) its double-quoted twin.
void add(std::vector<Rewrite>& list, std::string_view pattern, std::string_view repl, bool with_twin,
         std::string_view twin_repl) {
  list.push_back({Regex(pattern), std::string(repl)});
  if (with_twin) list.push_back({Regex(twin(pattern)), std::string(twin_repl)});
}

const std::vector<Rewrite>& comparison_rewrites() {
  static const std::vector<Rewrite> list = [] {
    std::vector<Rewrite> l;
    // The missing number must be filled in before the last rule, which needs digits. 'a' if v >
    // else 'b' first becomes v > 20 and then float(v) > 20. Applying the last rule again changes
    // nothing, because float is followed by a parenthesis and not by an operator.
    add(l, R"(>\s*else)", "> 20 else", false, "");
    add(l, R"(<\s*10)", "< 10", false, "");
    add(l, R"(<\s*20)", "< 20", false, "");
    add(l, R"(>\s*10)", "> 10", false, "");
    add(l, R"(\b(if|and|or)\s+([a-zA-Z_]\w*)\s*([<>]=?)\s*(\d+))", R"(\1 float(\2) \3 \4)", false, "");
    return l;
  }();
  return list;
}

const std::vector<Rewrite>& literal_rewrites() {
  static const std::vector<Rewrite> list = [] {
    std::vector<Rewrite> l;
    add(l, R"(=\s*'(.*?)''\s*([,\)]))", R"(='\1'\2)", true, R"(="\1"\2)");
    add(l, R"('rgb\(\s*,\s*,\s*\)')", "'rgb(255, 0, 0)'", true, "\"rgb(255, 0, 0)\"");
    add(l, R"('rgba\(\s*,\s*,\s*,\s*\)')", "'rgba(255,255,255,0.9)'", true, "\"rgba(255,255,255,0.9)\"");
    // This has to come before the general lambda rule. That rule would turn .apply(lambda v:
    // v.astype(str)) into .apply(lambda v: str(v)), and this pattern would no longer match.
    add(l, R"re(\.apply\(lambda\s+(\w+):\s*\1\.astype\(str\)\))re", ".astype(str)", false, "");
    add(l, R"(lambda\s+(\w+):\s*\1\.astype\(str\))", R"(lambda \1: str(\1))", false, "");
    // Current pandas does not add a plain integer to a timestamp, so the number becomes a span of
    // days: pd.Timestamp.now() - 7 turns into pd.Timestamp.now() - pd.Timedelta(days=7). A
    // .normalize() call stays inside group 1.
    add(l, R"(((?:pd\.Timestamp\.now\(\)|pd\.to_datetime\(['"](?:today|now)['"]\))(?:\.normalize\(\))?)\s*([+-])\s*(\d+)\b)",
        R"(\1 \2 pd.Timedelta(days=\3))", false, "");
    add(l, R"(marker_color\s*=\s*'([^']*)')", R"(marker=dict(color='\1'))", true, R"(marker=dict(color="\1"))");
    // The replacement drops the quotes so that the size becomes a number: marker_size='8' gives
    // marker=dict(size=8). Both quote styles can therefore share one replacement.
    add(l, R"(marker_size\s*=\s*'([^']*)')", R"(marker=dict(size=\1))", true, R"(marker=dict(size=\1))");
    add(l, R"(line_color\s*=\s*'([^']*)')", R"(line=dict(color='\1'))", true, R"(line=dict(color="\1"))");
    add(l, R"(fill_color\s*=\s*'([^']*)')", R"(fill=dict(color='\1'))", true, R"(fill=dict(color="\1"))");
    // Removes the extra parenthesis inside the literal: 'rgb(1, 2, 3))' becomes 'rgb(1, 2, 3)'.
    add(l, R"re('(rgb|rgba)\(([^)]*)\)\)')re", R"re('\1(\2)')re", true, R"re("\1(\2)")re");
    return l;
  }();
  return list;
}

const std::vector<Rewrite>& colorscale_removals() {
  static const std::vector<Rewrite> list = [] {
    std::vector<Rewrite> l;
    // Two rules, so that one comma goes with the argument. This one takes the comma in front; the
    // next handles an argument that stands first and takes the comma behind it.
    add(l, R"(,\s*colorscale\s*=\s*'[^']*')", "", true, "");
    add(l, R"(colorscale\s*=\s*'[^']*'\s*,?)", "", true, "");
    return l;
  }();
  return list;
}

const std::vector<Rewrite>& weight_removals() {
  static const std::vector<Rewrite> list = [] {
    std::vector<Rewrite> l;
    // Only a following comma is removed. A weight in last place leaves dict(size=12, ), which
    // Python accepts.
    add(l, R"(weight\s*=\s*'[^']*'\s*,?)", "", true, "");
    return l;
  }();
  return list;
}

// The frame names models invent for aggregated rows; each is a plain identifier.
constexpr std::array<std::string_view, 8> kHallucinatedVars = {
    "gunluk_toplam", "günlük_toplam", "aylik_toplam", "aylık_toplam",
    "yillik_toplam", "yıllık_toplam", "df_grouped",   "df_agg",
};

struct NameRules {
  Regex assigned;
  Regex word;
};

// The entries follow the order of kHallucinatedVars, and clean_plotly_code pairs the two by index.
// The names go into the patterns unescaped, so a new name must hold no regular expression
// characters.
const std::vector<NameRules>& name_rules() {
  static const std::vector<NameRules> list = [] {
    std::vector<NameRules> l;
    for (std::string_view name : kHallucinatedVars) {
      const std::string n(name);
      l.push_back({Regex("\\b" + n + "\\s*="), Regex("\\b" + n + "\\b")});
    }
    return l;
  }();
  return list;
}

// "(" - ")" + "{" - "}" + "[" - "]" over the raw line (or the parentheses alone).
long bracket_count(std::string_view line, bool all_kinds) {
  // The result is negative when a line closes more than it opens, which is what ends the skipping
  // in filter_lines.
  long n = 0;
  for (char c : line) {
    switch (c) {
      case '(': ++n; break;
      case ')': --n; break;
      case '{': case '[': if (all_kinds) ++n; break;
      case '}': case ']': if (all_kinds) --n; break;
      default: break;
    }
  }
  return n;
}

// Lines holding only spaces and tabs become empty; the longest leading run of spaces and tabs
// that every other line starts with is removed.
std::vector<std::string> dedent(std::vector<std::string> lines) {
  std::optional<std::string> margin;
  for (std::string& line : lines) {
    const std::size_t lead = line.find_first_not_of(" \t");
    if (lead == std::string::npos) {
      line.clear();
      continue;
    }
    const std::string_view indent(line.data(), lead);
    if (!margin) {
      margin = std::string(indent);
      continue;
    }
    // The margin shrinks to the prefix shared character by character, so a tab and a space do not
    // match each other. Indents of 4 and 8 spaces leave a margin of 4, and the deeper line keeps
    // 4.
    std::size_t k = 0;
    while (k < margin->size() && k < indent.size() && (*margin)[k] == indent[k]) ++k;
    margin->resize(k);
  }
  if (margin && !margin->empty())
    for (std::string& line : lines)
      if (!line.empty()) line.erase(0, margin->size());
  return lines;
}

// Signs that a right side works on a frame. filter_lines uses them to keep a line that assigns
// `data` from an aggregation.
bool any_of_markers(std::string_view s) {
  for (std::string_view m : {".groupby(", ".agg(", ".aggregate(", ".resample(", ".pivot(", ".apply("})
    if (contains(s, m)) return true;
  return false;
}

std::vector<std::string> filter_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  kept.reserve(lines.size());
  bool skip_mode = false;
  long paren_balance = 0;
  for (const std::string& line : lines) {
    if (skip_mode) {
      // The opening line's surplus is carried over and every further line is dropped, the one that
      // closes the statement included. The test is <= 0 because that line may close more than was
      // counted.
      paren_balance += bracket_count(line, true);
      if (paren_balance <= 0) {
        skip_mode = false;
        paren_balance = 0;
      }
      continue;
    }
    const std::string stripped = vx::py::strip(line);
    if (stripped.empty()) {
      kept.push_back(line);
      continue;
    }
    if (stripped == "fig.show()" || stripped.starts_with("fig.show(")) continue;
    if (stripped == "fig = go.Figure()" || stripped.starts_with("fig = go.Figure(")) continue;
    if (stripped.starts_with("import ") || stripped.starts_with("from ")) continue;
    const bool is_safe_operation = any_of_markers(stripped);
    // Drops statements that would replace the caller's `data` with built or loaded rows. data =
    // pd.DataFrame({ counts 2 open brackets, so lines are skipped until a line such as }) brings
    // the balance to 0. data = data.groupby('city').sum() stays.
    if (stripped.starts_with("data =") && !is_safe_operation &&
        (contains(stripped, "pd.DataFrame") || contains(stripped, "pd.read") || stripped.ends_with("{"))) {
      const long current_balance = bracket_count(line, true);
      if (current_balance > 0) {
        skip_mode = true;
        paren_balance = current_balance;
      }
      continue;
    }
    // A concat that builds a DataFrame without an aggregation call was already caught above, so
    // this branch is reached when such a call is on the line too. It is dropped all the same.
    if (stripped.starts_with("data = pd.concat") && contains(stripped, "pd.DataFrame")) {
      const long current_balance = bracket_count(line, false);
      if (current_balance > 0) {
        skip_mode = true;
        paren_balance = current_balance;
      }
      continue;
    }
    kept.push_back(line);
  }
  return kept;
}

// Per line: every "rgb((" becomes "rgb(" and then every "))" becomes ")" where both occur.
std::string doubled_colour_openers(const std::string& text) {
  if (!contains(text, "rgb((")) return text;
  std::vector<std::string> lines = split_lines(text);
  for (std::string& line : lines) {
    // Both parts are required on one line, so color='rgb((1,2,3))' becomes color='rgb(1,2,3)',
    // while a literal that continues on another line is left alone.
    if (contains(line, "rgb((") && contains(line, "))")) {
      replace_all(line, "rgb((", "rgb(");
      replace_all(line, "))", ")");
    }
  }
  return join_lines(lines);
}

// Applies the rules only to lines the predicate accepts, so the same argument on another line
// survives. The text is rebuilt with its line feeds unchanged.
void line_removals(std::string& text, const std::vector<Rewrite>& rules, const std::function<bool(std::string_view)>& applies) {
  std::vector<std::string> lines = split_lines(text);
  for (std::string& line : lines)
    if (applies(line))
      for (const Rewrite& r : rules) sub(line, r.re, r.repl);
  text = join_lines(lines);
}

// The closers of the brackets left open, the last opened first; strings and comments count.
std::string closing_needed(std::string_view text) {
  std::string stack;
  for (char c : text) {
    if (c == '(' || c == '[' || c == '{') {
      stack.push_back(c);
    } else if (c == ')' || c == ']' || c == '}') {
      const char opener = c == ')' ? '(' : c == ']' ? '[' : '{';
      // A closer that does not match the innermost open bracket is ignored. "f([1, 2" yields "])",
      // and "f(a]" yields ")".
      if (!stack.empty() && stack.back() == opener) stack.pop_back();
    }
  }
  std::string out;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) out.push_back(*it == '(' ? ')' : *it == '[' ? ']' : '}');
  return out;
}

bool parses(std::string_view code) { return vx::pybridge::check_python_syntax(code).ok; }

}  // namespace

std::string clean_plotly_code(std::string_view code_in) {
  if (code_in.empty()) return "";
  std::string code = vx::py::to_valid_utf8(code_in);
  // Only line feeds are removed at the front. The spaces of the first line must remain, since
  // dedent measures its indent.
  code.erase(0, code.find_first_not_of('\n') == std::string::npos ? code.size() : code.find_first_not_of('\n'));

  code = join_lines(filter_lines(dedent(split_lines(code))));
  code = doubled_colour_openers(code);
  for (const Rewrite& r : comparison_rewrites()) sub(code, r.re, r.repl);

  for (std::size_t i = 0; i < kHallucinatedVars.size(); ++i) {
    const NameRules& rules = name_rules()[i];
    try {
      // A name that the code assigns itself is a real variable and stays. Otherwise each
      // whole-word use becomes `data`. If a pattern hits its match limit, that name is passed over
      // and the text stays as it was.
      if (rules.assigned.search(code)) continue;
      code = rules.word.sub("data", code);
    } catch (const vx::text::RegexLimitError&) {
    }
  }

  for (const Rewrite& r : literal_rewrites()) sub(code, r.re, r.repl);

  if (contains(code, "go.Bar")) {
    // Lines with a heatmap, surface or contour keep the argument because those traces take a
    // colorscale. Lines that mention a marker keep it too, as a bar's marker can carry one.
    line_removals(code, colorscale_removals(), [](std::string_view line) {
      return contains(line, "colorscale=") && !contains(line, "go.Heatmap") && !contains(line, "go.Surface") &&
             !contains(line, "go.Contour") && !contains(line, "marker");
    });
  }
  if (contains(code, "font=dict")) {
    line_removals(code, weight_removals(), [](std::string_view line) {
      return contains(line, "font=dict(") || contains(line, "font=dict (");
    });
  }
  replace_all(code, "go.Scater(", "go.Scatter(");
  replace_all(code, "go.Slop(", "go.Slope(");
  // This must come last: the steps above add and remove brackets, so an earlier count would append
  // the wrong closers.
  code += closing_needed(code);
  return code;
}

std::string auto_fix_unclosed_paren(std::string_view code) {
  const vx::pybridge::SyntaxCheck check = vx::pybridge::check_python_syntax(code);
  if (check.ok) return std::string(code);
  const std::string& msg = check.full_text;
  // The tests rely on the wording of Python's own messages. Each call adds one closer, on a line
  // of its own so that a comment at the end of the code cannot swallow it. Deeper nesting relies
  // on the caller asking again.
  if (contains(msg, "'(' was never closed")) return std::string(code) + "\n)";
  if (contains(msg, "'[' was never closed")) return std::string(code) + "\n]";
  if (contains(msg, "'{' was never closed")) return std::string(code) + "\n}";
  if (contains(msg, "unmatched '}'") && contains(code, "}}")) {
    std::string out(code);
    replace_all(out, "}}", "}");
    return out;
  }
  std::vector<std::string> lines = split_lines(code);
  for (std::string& line : lines) {
    // Looks for an extra parenthesis after a colour literal: dict(color='rgb(1,2,3)')) loses its
    // last one.
    if (contains(line, "'))") && (contains(line, "'rgba(") || contains(line, "'rgb("))) {
      replace_all(line, "'))", "')");
    } else if (contains(line, "\"))") && (contains(line, "\"rgba(") || contains(line, "\"rgb("))) {
      replace_all(line, "\"))", "\")");
    }
  }
  std::string fixed_code = join_lines(lines);
  // This repair is a guess over many lines, so it is kept only if the result parses. The bracket
  // repairs above return unchecked and leave the check to the caller.
  if (fixed_code != code && parses(fixed_code)) return fixed_code;
  return std::string(code);
}

SyntaxValidation validate_python_syntax(std::string_view code_in) {
  constexpr int max_attempts = 5;
  std::string code(code_in);
  // Each round checks, then makes at most one repair. "f(g(h(1" takes three rounds to gain its
  // three closers and passes in the fourth.
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    const vx::pybridge::SyntaxCheck check = vx::pybridge::check_python_syntax(code);
    if (check.ok) return {true, std::nullopt, code};
    const std::string& msg = check.full_text;
    if (contains(msg, "unexpected indent")) {
      std::vector<std::string> lines = split_lines(code);
      // The reported line number counts from 1 and can be absent, so it is checked before it
      // becomes an index.
      if (check.lineno && *check.lineno >= 1 && *check.lineno <= static_cast<std::int64_t>(lines.size())) {
        std::string& line = lines[static_cast<std::size_t>(*check.lineno - 1)];
        // All leading white space goes at once.
        line = vx::py::lstrip(line);
        code = join_lines(lines);
        continue;
      }
    }
    if (contains(msg, "was never closed") || contains(msg, "unmatched") || contains(msg, "unexpected EOF")) {
      std::string fixed_code = auto_fix_unclosed_paren(code);
      // An unchanged text means there was no repair to make. Another round would give the same
      // error, so control falls through to the failure below.
      if (fixed_code != code) {
        code = std::move(fixed_code);
        continue;
      }
    }
    // The failure carries the code with the repairs made so far, and the message and line number
    // refer to that text, not to the input.
    return {false,
            "Python sözdizimi hatası (Satır " + (check.lineno ? std::to_string(*check.lineno) : std::string("None")) +
                "): " + msg,
            code};
  }
  // Every attempt ended in a repair: the last one is judged too.
  if (parses(code)) return {true, std::nullopt, code};
  return {false, "Otomatik düzeltme başarısız oldu.", code};
}

}  // namespace vx::charts::code
