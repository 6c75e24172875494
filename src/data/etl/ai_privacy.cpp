// Identifier masking for AI.
#include "data/etl/ai_privacy.h"

#include "data/etl/identifier_columns.h"
#include "platform/frame/text_form.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/text/regex.h"

#include <cstdio>
#include <deque>
#include <set>
#include <unordered_map>

namespace vx::etl {
namespace {

using frame::Column;
using frame::Frame;
using frame::NullKind;
using frame::Type;
using vx::json::Json;

// Compiled on the first call and kept for the life of the process, as compiling per cell would be
// costly.
const vx::text::Regex& email_re() {
  static const vx::text::Regex re(EMAIL_RE);
  return re;
}
const vx::text::Regex& phone_re() {
  static const vx::text::Regex re(PHONE_RE);
  return re;
}

// Decides which columns are scanned for patterns and which ones count towards k in mask_plan.
bool text_like(Type t) { return t == Type::string || t == Type::object; }

// Whether the patterns can match at all: an e-mail needs "@", a phone number two digits (ASCII
// text with fewer cannot hold one; other text is always scanned).
bool may_hold_email(std::string_view s) { return s.find('@') != std::string_view::npos; }
// The phone pattern's \d also matches digits of other scripts, which are bytes of 0x80 and above
// in UTF-8. Such a byte therefore sends the text to the full scan.
bool may_hold_phone(std::string_view s) {
  int digits = 0;
  for (unsigned char c : s) {
    if (c >= 0x80) return true;
    if (c >= '0' && c <= '9' && ++digits >= 2) return true;
  }
  return false;
}

// Pads to at least four digits and does not cut longer numbers: 7 gives "IDCOL1_0007", 12345 gives
// "IDCOL1_12345".
std::string pseudonym(const std::string& prefix, std::size_t n) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%04zu", n);
  return prefix + "_" + digits;
}

// The cell texts of a column with their null kinds (present cells as Python's str()).
struct CellTexts {
  // Both vectors have one entry per row; the text of a missing cell is empty, so `nulls` must be
  // asked to tell it from an empty string.
  std::vector<std::string> text;
  std::vector<NullKind> nulls;
};

CellTexts cell_texts(const Column& col) {
  CellTexts out;
  const std::size_t n = col.size();
  out.text.resize(n);
  out.nulls.assign(n, NullKind::present);
  if (col.type() == Type::string) {
    for (std::size_t i = 0; i < n; ++i) {
      if (col.is_null(i)) out.nulls[i] = col.null_kind(i);
      else out.text[i] = std::string(col.str(i));
    }
    return out;
  }
  // Other types are converted as a whole column once. Object cells are turned into text one by one
  // below, so they need no converted column.
  const Column texts = col.type() == Type::object ? Column() : frame::astype_str(col);
  for (std::size_t i = 0; i < n; ++i) {
    if (col.is_null(i)) {
      // An object cell can be null while its kind says present. It is recorded as none, because
      // the masking loops look only at `nulls` and would otherwise mask it as text.
      out.nulls[i] = col.null_kind(i) == NullKind::present ? NullKind::none : col.null_kind(i);
    } else if (col.type() == Type::object) {
      const Json& v = col.objects()[i];
      out.text[i] = v.is_string() ? v.get<std::string>() : py::str(v);
    } else {
      out.text[i] = std::string(texts.str(i));
    }
  }
  return out;
}

Column string_column(CellTexts cells) {
  frame::StringArena arena;
  std::size_t bytes = 0;
  for (const auto& t : cells.text) bytes += t.size();
  arena.reserve(cells.text.size(), bytes);
  for (const auto& t : cells.text) arena.push_back(t);
  return Column::string(std::move(arena), std::move(cells.nulls));
}

// Object columns keep their type: texts as JSON strings, missing cells as null.
Column object_column(const CellTexts& cells) {
  std::vector<Json> values(cells.text.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = cells.nulls[i] == NullKind::present ? Json(cells.text[i]) : Json();
  return Column::object(std::move(values));
}

// Python's strip() on a view: the ASCII white space at the edges here, the rest (edges that are
// not ASCII) through py::strip.
std::string_view strip_view(std::string_view s, std::string& scratch) {
  // 0x1c to 0x1f are separators that Python's strip() removes too.
  auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); };
  while (!s.empty() && space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  // A non-ASCII byte at either edge may belong to a Unicode space, which the byte test cannot
  // tell, so py::strip decides.
  if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 || static_cast<unsigned char>(s.back()) >= 0x80)) {
    scratch = py::strip(s);
    // This view points into the caller's buffer and holds only until the next call that writes to
    // it.
    return scratch;
  }
  return s;
}

// Text columns are read in place: keys and unchanged cells are views into the column's own text.
Column mask_text_series(const Column& col, const std::string& prefix) {
  const std::size_t n = col.size();
  // Maps a trimmed text to its index in `names`. The keys are views into the column or into
  // owned_keys, so both must outlive the map.
  std::unordered_map<std::string_view, std::size_t> seen;
  std::vector<std::string> names;
  std::deque<std::string> owned_keys;  // keys that strip_view had to rebuild (stable addresses)
  frame::StringArena arena;
  arena.reserve(n, n * (prefix.size() + 6));
  std::vector<NullKind> nulls(n, NullKind::present);
  std::string scratch;
  for (std::size_t i = 0; i < n; ++i) {
    if (col.is_null(i)) {
      nulls[i] = col.null_kind(i);
      arena.push_back("");
      continue;
    }
    const std::string_view cell = col.str(i);
    std::string_view key = strip_view(cell, scratch);
    // Blank cells keep their text and use up no number.
    if (key.empty()) {
      arena.push_back(cell);
      continue;
    }
    auto it = seen.find(key);
    if (it == seen.end()) {
      // The next cell may overwrite `scratch`, so a key held there is copied before the map keeps
      // it. A deque does not move its elements when it grows at the end, as a vector would.
      if (key.data() == scratch.data()) key = owned_keys.emplace_back(scratch);
      names.push_back(pseudonym(prefix, names.size() + 1));
      it = seen.emplace(key, names.size() - 1).first;
    }
    // With prefix "IDCOL1", the cells " A1", "B2", "A1 " come out as IDCOL1_0001, IDCOL1_0002,
    // IDCOL1_0001.
    arena.push_back(names[it->second]);
  }
  return Column::string(std::move(arena), std::move(nulls));
}

Column mask_text_inline(const Column& col) {
  const std::size_t n = col.size();
  frame::StringArena arena;
  arena.reserve(n, col.text().size() == 0 ? 0 : n * 16);
  std::vector<NullKind> nulls(n, NullKind::present);
  for (std::size_t i = 0; i < n; ++i) {
    if (col.is_null(i)) {
      nulls[i] = col.null_kind(i);
      arena.push_back("");
      continue;
    }
    const std::string_view cell = col.str(i);
    // The cheap byte tests spare most plain cells the regular expressions; a cell that fails both
    // is copied as it is.
    if (!may_hold_email(cell) && !may_hold_phone(cell)) arena.push_back(cell);
    else arena.push_back(_mask_inline_patterns(cell));
  }
  return Column::string(std::move(arena), std::move(nulls));
}

// String columns take the in-place route. The others are turned into text first and follow the
// same rules for trimming, blanks and numbering.
Column mask_series(const Column& col, const std::string& prefix) {
  if (col.type() == Type::string) return mask_text_series(col, prefix);
  CellTexts cells = cell_texts(col);
  std::unordered_map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < cells.text.size(); ++i) {
    if (cells.nulls[i] != NullKind::present) continue;
    std::string key = py::strip(cells.text[i]);
    if (key.empty()) continue;  // an empty or all-blank text stays as given
    // The size is read before the insertion, so the first key gets 1 and numbers have no gaps; a
    // key already present keeps its number.
    auto [it, added] = seen.try_emplace(std::move(key), seen.size() + 1);
    cells.text[i] = pseudonym(prefix, it->second);
  }
  // Object columns stay object columns; any other type, such as an extra column of numbers,
  // becomes a string column because pseudonyms are text.
  return col.type() == Type::object ? object_column(cells) : string_column(std::move(cells));
}

// mask_plan sends only text-like columns here, so the route through cell_texts serves object
// columns.
Column mask_inline(const Column& col) {
  if (col.type() == Type::string) return mask_text_inline(col);
  CellTexts cells = cell_texts(col);
  for (std::size_t i = 0; i < cells.text.size(); ++i)
    if (cells.nulls[i] == NullKind::present) cells.text[i] = _mask_inline_patterns(cells.text[i]);
  return col.type() == Type::object ? object_column(cells) : string_column(std::move(cells));
}

}  // namespace

std::string _mask_inline_patterns(std::string_view value) {
  std::string out(value);
  if (may_hold_email(out)) out = email_re().sub("[email_masked]", out);
  if (may_hold_phone(out)) out = phone_re().sub("[phone_masked]", out);
  return out;
}

// Decides per position and touches no cell, so it can be used without masking. Pseudonyms take
// precedence over patterns, and a frame without rows gets a plan of the right length that does
// nothing.
std::vector<ColumnMask> mask_plan(const Frame& df, const std::vector<std::string>& extra_columns) {
  std::vector<ColumnMask> plan(df.num_columns());
  if (df.num_rows() == 0) return plan;
  std::set<std::string> targets;
  for (const std::string& name : detect_identifier_columns(df)) targets.insert(name);
  std::set<std::string> extra;
  for (const std::string& name : extra_columns)
    if (!py::strip(name).empty()) extra.insert(name);
  targets.insert(extra.begin(), extra.end());

  std::size_t k = 0;
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const std::string& name = df.columns()[i];
    if (!text_like(df.column_at(i).type()) && !extra.count(name)) continue;
    // Counts the text-like columns that are not identifiers as well: with a plain text column, a
    // number column and an identifier column, the last gets "IDCOL2".
    ++k;
    if (targets.count(name)) plan[i] = {ColumnMask::Kind::pseudonym, "IDCOL" + std::to_string(k)};
    else plan[i] = {ColumnMask::Kind::inline_patterns, ""};
  }
  return plan;
}

Frame mask_identifier_values_for_ai(const Frame& df, const std::vector<std::string>& extra_columns) {
  if (df.num_rows() == 0) return df;
  // Cells are read from `df` and written to the copy, so the caller's frame keeps its values.
  Frame out = df;
  const std::vector<ColumnMask> plan = mask_plan(df, extra_columns);
  // The plan is matched by position rather than by name, so columns that share a name are each
  // handled.
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    if (plan[i].kind == ColumnMask::Kind::pseudonym) out.set_column_at(i, mask_series(df.column_at(i), plan[i].prefix));
    else if (plan[i].kind == ColumnMask::Kind::inline_patterns) out.set_column_at(i, mask_inline(df.column_at(i)));
  }
  return out;
}

}  // namespace vx::etl
