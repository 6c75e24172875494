// Reading columns back out of chart code text.
#include "charts/code/code_columns.h"

#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"
#include "platform/text/regex.h"

#include <map>
#include <optional>
#include <vector>

namespace vx::charts::code {
namespace {

using vx::text::Regex;

constexpr std::string_view kMarker = "# METRIC_COMPILER";
// Bounds the passes in aliases_of. Names assigned in text order are all found in one pass, but a
// chain written backwards gains one name a pass: for c = b, b = a, a = data, the passes add a,
// then b, then c.
constexpr int kAliasPasses = 5;

// Both fields are views into the scanned text, which must outlive them. The right side runs to the
// end of its line without the line feed, so a trailing comma or comment is still part of it.
struct Assignment {
  std::string_view lhs;
  std::string_view rhs;
};

// Only ASCII letters count here, so a name with an accented letter is not an identifier for any
// scan built on these two tests.
bool ident_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

// The end of the run of white space (line feeds included) that starts at `i`.
std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    // The decoder moves `next` past one whole character, and `i` follows only when that character
    // is white space. The result is therefore the first byte of a character, or the size of the
    // text.
    std::size_t next = i;
    if (!vx::py::is_space_char(vx::py::decode_utf8(s, next))) break;
    i = next;
  }
  return i;
}

std::size_t line_end(std::string_view s, std::size_t i) {
  const std::size_t nl = s.find('\n', i);
  return nl == std::string_view::npos ? s.size() : nl;
}

// The assignment lines: every match, in text order, of ^\s*([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(.+)$
// in multi-line mode, found by one linear scan. A failed attempt at a line start fails at every
// later line start inside the same run of white space, so the scan moves past the run.
std::vector<Assignment> assignments(std::string_view s) {
  std::vector<Assignment> out;
  std::size_t pos = 0;
  // `pos` may equal the size when the text ends in a line feed. That round finds nothing and
  // leaves through the missing next line feed.
  while (pos <= s.size()) {
    const std::size_t p = skip_space(s, pos);
    std::optional<Assignment> found;
    std::size_t match_end = 0;
    if (p < s.size() && ident_start(s[p])) {
      std::size_t q = p;
      while (q < s.size() && ident_char(s[q])) ++q;
      const std::size_t r = skip_space(s, q);
      if (r < s.size() && s[r] == '=') {
        // This skip may cross line feeds, so a value on a following line is still found: "a =\n
        // b" gives a and b. Keyword arguments on lines of their own, such as "x=x_vals,", are
        // collected as assignments too.
        const std::size_t t = skip_space(s, r + 1);
        if (t < s.size()) {
          match_end = line_end(s, t);
          found = Assignment{s.substr(p, q - p), s.substr(t, match_end - t)};
        } else {
          // White space to the end: `.+` takes the last character that is not a line feed.
          std::size_t last = std::string_view::npos;
          for (std::size_t i = r + 1; i < s.size();) {
            const std::size_t at = i;
            const char32_t cp = vx::py::decode_utf8(s, i);
            if (cp != U'\n') last = at;
          }
          // With only line feeds after "=" there is nothing for `.+` to take and no assignment is
          // recorded. With "a = \n" the right side is the single space.
          if (last != std::string_view::npos) {
            match_end = line_end(s, last);
            found = Assignment{s.substr(p, q - p), s.substr(last, match_end - last)};
          }
        }
      }
    }
    const std::size_t from = found ? match_end : p;
    if (found) out.push_back(*found);
    // The scan resumes at the next line feed after the match or the failed attempt, so a line
    // gives at most one assignment and no stretch is scanned as a new line start twice.
    const std::size_t nl = s.find('\n', from);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

// The maximal runs of word characters of a text that are identifiers (the only runs an alias
// name can equal; an alias mentioned "as a whole word" is exactly such a run).
std::vector<std::string> word_runs(std::string_view text) {
  static const Regex words(R"(\w+)");
  std::vector<std::string> out;
  try {
    for (const auto& m : words.finditer(text)) {
      const std::string_view w = m.group(0);
      // `\w` also takes non-ASCII letters, so "günlük" arrives as one run and is dropped whole.
      // Splitting on ASCII letters instead would yield pieces such as "nl" that could equal a
      // short alias.
      if (!ident_start(w[0])) continue;
      bool plain = true;
      for (char c : w) plain = plain && ident_char(c);
      if (plain) out.emplace_back(w);
    }
  } catch (const vx::text::RegexLimitError&) {
  }
  return out;
}

// Hitting the match limit reads as no match, so callers simply go on to their next pattern.
std::optional<std::string> search_group(const Regex& re, std::string_view text, int group = 1) {
  try {
    if (auto m = re.search(text)) return std::string(m->group(group));
  } catch (const vx::text::RegexLimitError&) {
  }
  return std::nullopt;
}

// The first match of `re` (a lookahead that captures the identifier as group 1 and the column
// as group 2 at every word boundary) whose identifier is an alias.
std::optional<std::string> first_alias_match(const Regex& re, std::string_view expr, const std::set<std::string>& aliases) {
  try {
    // The lookahead consumes nothing, so candidates may overlap. In np.data.price the first
    // candidate is np with data; np is no alias, and the next word boundary still offers data with
    // price.
    for (const auto& m : re.finditer(expr)) {
      if (aliases.count(std::string(m.group(1)))) return vx::py::strip(m.group(2));
    }
  } catch (const vx::text::RegexLimitError&) {
  }
  return std::nullopt;
}

std::map<std::string, std::string, std::less<>> var_to_col(const std::vector<Assignment>& assigns,
                                                          const std::set<std::string>& aliases) {
  std::map<std::string, std::string, std::less<>> out;
  for (const Assignment& a : assigns) {
    std::string col = _extract_col_from_expr(a.rhs, aliases);
    // A later assignment to the same name replaces the earlier column, but one that yields no
    // column leaves the earlier entry in place. After v = data['a'] and v = 3, v still maps to a.
    if (!col.empty()) out[std::string(a.lhs)] = std::move(col);
  }
  return out;
}

// The marked code's quoted fallback of runtime_x, else its first series_dim/time_dim literal.
std::optional<std::string> marked_x(std::string_view code) {
  static const Regex runtime_x(R"(runtime_x\s*=.*?else\s*["']([^"']+)["'])");
  static const Regex dims(R"((?:series_dim|time_dim)\s*=\s*["']([^"']+)["'])");
  // For runtime_x = 'day' if 'day' in data.columns else 'city' this gives city, the literal after
  // else. The dimension literals are tried only when that form is missing.
  if (auto c = search_group(runtime_x, code)) return c;
  return search_group(dims, code);
}

std::set<std::string> aliases_of(const std::vector<Assignment>& assigns) {
  std::set<std::string> aliases{"data"};
  std::vector<std::vector<std::string>> runs(assigns.size());
  // The right sides do not change between passes, so their words are extracted once and each pass
  // costs only set lookups.
  for (std::size_t i = 0; i < assigns.size(); ++i) runs[i] = word_runs(assigns[i].rhs);
  for (int pass = 0; pass < kAliasPasses; ++pass) {
    bool changed = false;
    for (std::size_t i = 0; i < assigns.size(); ++i) {
      const std::string lhs(assigns[i].lhs);
      if (aliases.count(lhs)) continue;
      for (const std::string& w : runs[i]) {
        if (aliases.count(w)) {
          aliases.insert(lhs);
          changed = true;
          break;
        }
      }
    }
    // A pass that adds no name cannot help a later one, so the loop may stop early.
    if (!changed) break;
  }
  return aliases;
}

}  // namespace

std::set<std::string> _collect_df_aliases(std::string_view src) {
  // `text` holds the text that the assignments view, so it has to live until the set, which owns
  // its strings, has been built.
  const vx::py::ValidUtf8 text(src);
  return aliases_of(assignments(text.view()));
}

std::string _extract_col_from_expr(std::string_view expr_in, const std::set<std::string>& aliases) {
  if (expr_in.empty()) return "";
  const std::string expr = vx::py::strip(vx::py::to_valid_utf8(expr_in));
  static const Regex alias_single(R"(\b(?=([A-Za-z_][A-Za-z0-9_]*)\s*\[\s*'([^']+)'\s*\]))");
  static const Regex alias_double(R"re(\b(?=([A-Za-z_][A-Za-z0-9_]*)\s*\[\s*"([^"]+)"\s*\]))re");
  static const Regex alias_attr(R"(\b(?=([A-Za-z_][A-Za-z0-9_]*)\.([A-Za-z_][A-Za-z0-9_]*)\b))");
  // The kind of pattern outranks position: data["a"] + data['b'] gives b, because single-quoted
  // subscripts are tried over the whole expression first.
  for (const Regex* re : {&alias_single, &alias_double, &alias_attr})
    if (auto c = first_alias_match(*re, expr, aliases)) return *c;
  static const Regex any_single(R"([A-Za-z_][A-Za-z0-9_]*\s*\[\s*'([^']+)'\s*\])");
  static const Regex any_double(R"re([A-Za-z_][A-Za-z0-9_]*\s*\[\s*"([^"]+)"\s*\])re");
  static const Regex any_attr(R"([A-Za-z_][A-Za-z0-9_]*\.([A-Za-z_][A-Za-z0-9_]*)\b)");
  for (const Regex* re : {&any_single, &any_double, &any_attr})
    if (auto c = search_group(*re, expr)) return vx::py::strip(*c);
  static const Regex literal(R"(['"]([^'"]+)['"])");
  try {
    // The full match accepts one literal and nothing around it: 'city' gives city, while 'a' + 'b'
    // gives nothing. This is how a line such as metric_col = 'sales' enters the map of var_to_col.
    if (auto m = literal.fullmatch(expr)) return vx::py::strip(m->group(1));
  } catch (const vx::text::RegexLimitError&) {
  }
  return "";
}

std::string _extract_axis_from_code(std::string_view code_in, std::string_view axis_in) {
  if (code_in.empty()) return "";
  const vx::py::ValidUtf8 valid(code_in);
  const std::string_view code = valid.view();
  // The marker is only a shortcut. When its patterns miss, or the axis is not exactly "x" or "y"
  // as passed in, control falls through to the general rules below.
  if (code.find(kMarker) != std::string_view::npos) {
    if (axis_in == "x") {
      if (auto c = marked_x(code)) return *c;
    } else if (axis_in == "y") {
      static const Regex metric(R"(metric_col\s*=\s*["']([^"']+)["'])");
      if (auto c = search_group(metric, code)) return *c;
    }
  }
  const std::string axis = vx::py::lower(vx::py::strip(axis_in));
  if (axis != "x" && axis != "y") return "";

  const std::vector<Assignment> assigns = assignments(code);
  const std::set<std::string> aliases = aliases_of(assigns);
  const auto columns = var_to_col(assigns, aliases);

  // The capture stops at the first comma, closing parenthesis or line feed, so
  // x=work[key].astype(str), is read as work[key].astype(str without its last parenthesis. The
  // leading \b keeps names such as max= from matching.
  static const Regex x_arg(R"(\bx\s*=\s*([^,\)\n]+))");
  static const Regex y_arg(R"(\by\s*=\s*([^,\)\n]+))");
  static const Regex names_arg(R"(\bnames\s*=\s*([^,\)\n]+))");
  static const Regex groupby_list_single(R"(groupby\(\s*\[\s*'([^']+)'\s*\]\s*\))");
  static const Regex groupby_list_double(R"re(groupby\(\s*\[\s*"([^"]+)"\s*\]\s*\))re");
  static const Regex groupby_single(R"(groupby\(\s*'([^']+)'\s*\))");
  static const Regex groupby_double(R"re(groupby\(\s*"([^"]+)"\s*\))re");
  std::vector<const Regex*> patterns;
  if (axis == "x") {
    patterns = {&x_arg, &names_arg, &groupby_list_single, &groupby_list_double, &groupby_single, &groupby_double};
  } else {
    patterns = {&y_arg};
  }
  for (const Regex* re : patterns) {
    const std::optional<std::string> capture = search_group(*re, code);
    if (!capture) continue;
    const std::string expr = vx::py::strip(*capture);
    // The whole expression is tried as a variable name before it is read as an expression. With
    // x_vals = data['city'].tolist() and x=x_vals, the map already holds x_vals with city. A
    // pattern that matches but names no column passes on to the next pattern.
    if (auto it = columns.find(expr); it != columns.end()) return it->second;
    std::string col = _extract_col_from_expr(expr, aliases);
    if (!col.empty()) return col;
  }
  return "";
}

std::string _extract_customdata_column_from_code(std::string_view code_in) {
  if (code_in.empty()) return "";
  const vx::py::ValidUtf8 valid(code_in);
  const std::string_view code = valid.view();
  if (code.find(kMarker) != std::string_view::npos)
    if (auto c = marked_x(code)) return *c;

  const std::vector<Assignment> assigns = assignments(code);
  const std::set<std::string> aliases = aliases_of(assigns);
  const auto columns = var_to_col(assigns, aliases);

  static const Regex customdata(R"(\bcustomdata\s*=\s*([^,\)\n]+))");
  const std::optional<std::string> capture = search_group(customdata, code);
  if (!capture) return "";
  const std::string expr = vx::py::strip(*capture);
  static const Regex key_subscript(R"([A-Za-z_][A-Za-z0-9_]*\s*\[\s*([A-Za-z_][A-Za-z0-9_]*)\s*\])");
  // The expression rules read quoted keys and attributes, not a variable used as a key, so that
  // form is resolved here first. With key = 'city', the argument customdata=data[key] finds key
  // and returns city. An unknown key goes on to the two lookups below.
  if (auto key_var = search_group(key_subscript, expr))
    if (auto it = columns.find(*key_var); it != columns.end()) return it->second;
  if (auto it = columns.find(expr); it != columns.end()) return it->second;
  return _extract_col_from_expr(expr, aliases);
}

}  // namespace vx::charts::code
