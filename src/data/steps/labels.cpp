// Label normalisation, the formula rewrite and the case-forgiving column look-up.
#include "data/steps/engine.h"

#include "platform/py/str.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace vx::steps {
namespace {

// Brings column labels and the names used in formulas to one form, and finds a column despite
// differing letter case. normalize_label defines that form, while rewrite_formula replaces source
// labels in a formula with the normalised ones it is given. The rewrite works on code points,
// because folding maps them one to one and positions in the folded and original text then agree.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(py::decode_utf8(s, i));
  return out;
}

// The simple lower-case mapping, with the dotless ı read as i.
char32_t fold(char32_t c) {
  if (c == U'ı') return U'i';
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

}  // namespace

std::string normalize_label(std::string_view label) {
  std::string s(label);
  // Replacing single bytes cannot damage UTF-8, whose multi-byte characters contain no ASCII
  // bytes. "Net Satış-2024" becomes "net_satış_2024".
  for (char& c : s)
    if (c == ' ' || c == '-' || c == '.') c = '_';
  return py::lower(s);
}

std::string rewrite_formula(std::string_view formula, const std::vector<std::pair<std::string, std::string>>& col_map) {
  struct Pair {
    std::u32string folded;
    std::size_t length;
    const std::string* normalised;
  };
  std::vector<Pair> pairs;
  for (const auto& [source, normalised] : col_map) {
    if (source == normalised) continue;
    std::u32string f = code_points(source);
    // An empty label would match everywhere with length 0, and the scan below would never advance.
    if (f.empty()) continue;
    for (char32_t& c : f) c = fold(c);
    const std::size_t n = f.size();
    pairs.push_back({std::move(f), n, &normalised});
  }
  // Longer labels go first so that "Net" cannot break up "Net Satış" before it is matched whole.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.length > b.length; });
  std::string current(formula);
  for (const Pair& p : pairs) {
    const std::u32string cps = code_points(current);
    std::u32string folded = cps;
    for (char32_t& c : folded) c = fold(c);
    std::string out;
    bool changed = false;
    std::size_t i = 0;
    while (i < cps.size()) {
      // The length test must come first, since std::equal reads as many code points as the label
      // has.
      if (i + p.length <= cps.size() && std::equal(p.folded.begin(), p.folded.end(), folded.begin() + static_cast<std::ptrdiff_t>(i))) {
        out += *p.normalised;
        i += p.length;
        changed = true;
      } else {
        // Unmatched text is copied from the unfolded code points and keeps its letter case.
        py::append_utf8(out, cps[i]);
        ++i;
      }
    }
    if (changed) current = std::move(out);
  }
  return current;
}

std::string get_real_column_name(const frame::Frame& df, const Json& col_name) {
  const std::string name = py::str(col_name);
  // An exact match wins, so "Ad" and "AD" can both be reached in one frame.
  if (df.has_column(name)) return name;
  const std::string lower = py::lower(name);
  for (const std::string& label : df.columns())
    if (py::lower(label) == lower) return label;
  return name;
}

}  // namespace vx::steps
