// Text column operations (see str_ops.h).
#include "platform/frame/str_ops.h"

#include "platform/frame/errors.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/regex.h"

namespace vx::frame {

namespace {

// Calls f(i, text) for every present text; other cells are missing.
template <class F>
void each_text(const Column& col, F&& f) {
  if (col.type() == Type::string) {
    for (std::size_t i = 0; i < col.size(); ++i)
      if (!col.is_null(i)) f(i, col.str(i));
    return;
  }
  if (col.type() == Type::object) {
    for (std::size_t i = 0; i < col.size(); ++i) {
      const Json& v = col.objects()[i];
      if (v.is_string() && !col.is_stamp(i)) f(i, std::string_view(v.get_ref<const std::string&>()));
    }
    return;
  }
  // Reached by column type alone, so an empty int64 column throws as well.
  throw vx::py::Error("Can only use .str accessor with string values!");
}

// Builds a text column of the same length from f's result for each present text. Cells that
// each_text skips keep an empty string in out, so rows stay aligned and the null marks tell
// missing from empty.
template <class F>
Column map_text(const Column& col, F&& f) {
  const std::size_t n = col.size();
  std::vector<std::string> out(n);
  std::vector<NullKind> nulls(n, NullKind::nan);
  each_text(col, [&](std::size_t i, std::string_view s) {
    out[i] = f(s);
    nulls[i] = NullKind::present;
  });
  // A text column passes on its own kind of missing value, so None stays None. In an object column
  // everything skipped stays nan: "a", 3, null gives a text, nan, nan.
  for (std::size_t i = 0; i < n; ++i)
    if (nulls[i] != NullKind::present && col.type() == Type::string) nulls[i] = col.null_kind(i);
  StringArena a;
  for (const auto& s : out) a.push_back(s);
  return Column::string(std::move(a), std::move(nulls));
}

// Cells start at 0 and f runs only on present texts, which is how missing cells come out false
// with no null marks.
template <class F>
Column test_text(const Column& col, F&& f) {
  std::vector<std::uint8_t> out(col.size(), 0);
  each_text(col, [&](std::size_t i, std::string_view s) { out[i] = f(s); });
  return Column::boolean(std::move(out));
}

}  // namespace

Column str_strip(const Column& col) {
  return map_text(col, [](std::string_view s) { return vx::py::strip(s); });
}
Column str_lower(const Column& col) {
  return map_text(col, [](std::string_view s) { return vx::py::lower(s); });
}
Column str_upper(const Column& col) {
  return map_text(col, [](std::string_view s) { return vx::py::upper(s); });
}

Column str_replace(const Column& col, std::string_view from, std::string_view to) {
  return map_text(col, [&](std::string_view s) {
    // Handled apart because find with an empty needle matches at pos without moving on, so the
    // loop below would never end. "ab" with "-" gives "-a-b-"; an empty text gives just "-".
    if (from.empty()) {
      // Python inserts the replacement between every code point and at both ends.
      std::string out(to);
      for (std::size_t i = 0; i < s.size();) {
        // Steps over UTF-8 continuation bytes (10xxxxxx), so the replacement never lands inside a
        // multi-byte character.
        std::size_t j = i + 1;
        while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
        out.append(s.substr(i, j - i));
        out.append(to);
        i = j;
      }
      return out;
    }
    std::string out;
    std::size_t pos = 0;
    while (true) {
      const std::size_t hit = s.find(from, pos);
      if (hit == std::string_view::npos) break;
      out.append(s.substr(pos, hit - pos));
      out.append(to);
      // Resumes after the match in the source text, so matches don't overlap and inserted text
      // isn't searched again: "aaa" with "aa" to "b" gives "ba".
      pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
  });
}

Column str_slice(const Column& col, std::optional<std::int64_t> start, std::optional<std::int64_t> stop) {
  return map_text(col, [&](std::string_view s) { return vx::py::slice(s, start, stop); });
}

Column str_len(const Column& col) {
  // Lengths are gathered as doubles with NaN for missing, ready to be returned as they are if a
  // gap turns up.
  std::vector<double> out(col.size(), std::numeric_limits<double>::quiet_NaN());
  bool missing = false;
  std::vector<std::uint8_t> seen(col.size(), 0);
  each_text(col, [&](std::size_t i, std::string_view s) {
    out[i] = static_cast<double>(vx::py::len_code_points(s));
    seen[i] = 1;
  });
  for (auto v : seen) missing |= !v;
  if (missing) return Column::float64(std::move(out));
  std::vector<std::int64_t> ints(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) ints[i] = static_cast<std::int64_t>(out[i]);
  return Column::int64(std::move(ints));
}

Column str_contains(const Column& col, std::string_view pattern, bool regex, bool case_sensitive) {
  if (regex) {
    // Compiled once for the column, before any cell is read, so a bad pattern fails even when no
    // text is present.
    const vx::text::Regex re(pattern, case_sensitive ? vx::text::NOFLAG : vx::text::IGNORECASE);
    return test_text(col, [&](std::string_view s) { return re.search(s).has_value(); });
  }
  if (case_sensitive)
    return test_text(col, [&](std::string_view s) { return s.find(pattern) != std::string_view::npos; });
  // Pattern and cell must go through the same folding for the byte search to match.
  const std::string folded = vx::py::casefold(pattern);
  return test_text(col,
                   [&](std::string_view s) { return vx::py::casefold(s).find(folded) != std::string::npos; });
}

Column str_startswith(const Column& col, std::string_view prefix) {
  return test_text(col, [&](std::string_view s) { return s.substr(0, prefix.size()) == prefix; });
}

Column str_endswith(const Column& col, std::string_view suffix) {
  return test_text(col, [&](std::string_view s) {
    // The size test must come first: with a shorter text the subtraction would wrap around and
    // substr would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
  });
}

}  // namespace vx::frame
