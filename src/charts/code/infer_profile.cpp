// Column profile inference: kinds from the column types and a value sample, preferences from
// keyword weights of the names.
#include "charts/code/infer_profile.h"

#include "platform/frame/datetime_parse.h"
#include "platform/frame/text_form.h"
#include "platform/py/unicode.h"
#include "platform/py/utf8.h"

#include <algorithm>
#include <exception>
#include <numeric>

namespace vx::charts::code {
namespace {

using vx::frame::Column;
using vx::frame::Type;

// Weights add up across groups, but a group counts once however many of its words match.
// "std_date" earns 12 for "date" and 9 for itself, 21 in all, while "orderdate" matches two words
// of one group and earns 12.
const std::vector<KeywordGroup>& time_groups() {
  static const std::vector<KeywordGroup> g = {
      {12, {"saledate", "orderdate", "actiondate", "created_at", "date", "time", "timestamp"}},
      {9, {"std_date", "std_month", "std_year"}},
      {7, {"year", "month", "week", "day"}},
  };
  return g;
}

// Ranks number columns as measures; "total_sales" scores 12 + 8 = 20 and so comes ahead of a plain
// "sales" with 12.
const std::vector<KeywordGroup>& metric_groups() {
  static const std::vector<KeywordGroup> g = {
      {12, {"sellingprice", "price", "amount", "revenue", "sales", "cost", "profit"}},
      {8, {"total", "sum", "count", "qty", "quantity", "volume"}},
      {5, {"avg", "mean", "score", "value"}},
  };
  return g;
}

// Ranks the columns still held as categories once date-like texts have been moved out.
const std::vector<KeywordGroup>& series_groups() {
  static const std::vector<KeywordGroup> g = {
      {12, {"model", "make", "brand"}},
      {9, {"category", "segment", "class", "group", "type", "status"}},
      {8, {"country", "city", "region", "state"}},
      {7, {"color", "transmission", "fuel", "body", "trim"}},
  };
  return g;
}

// Deliberately short list for number columns only: an integer "year" can serve as a time axis, but
// a numeric "timestamp" matches none of these words and does not become a candidate.
const std::vector<std::string>& time_part_words() {
  static const std::vector<std::string> w = {"year", "month", "week", "day"};
  return w;
}

// The caller must pass an already lower-cased name, since the words are lower case and are
// compared as they are.
bool contains_any(const std::string& lowered, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& w) { return lowered.find(w) != std::string::npos; });
}

// Works on the bytes of one code point, so decimal digits of other scripts count as well as 0 to
// 9.
bool is_decimal_digit(std::string_view text, std::size_t begin, std::size_t end) {
  return vx::py::isdecimal(text.substr(begin, end - begin));
}

// Whether the text holds two to four decimal digits, one of "-/:." and one or two digits.
// Any run of at least two digits right before the separator holds such a match.
bool pattern_like(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> cps;  // byte ranges of the code points
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    vx::py::decode_utf8(text, i);
    // Forces progress if decoding consumed nothing, as the loop would otherwise never end.
    if (i == start) ++i;
    cps.emplace_back(start, i);
  }
  auto digit = [&](std::size_t k) { return is_decimal_digit(text, cps[k].first, cps[k].second); };
  // The bounds guarantee two code points before the separator and one after it. In "2024-01-05"
  // the "-" at index 4 has digits at 2, 3 and 5, so it matches. "1.5" does not, but "12.5" does,
  // which is why the caller also tries a real parse.
  for (std::size_t k = 2; k + 1 < cps.size(); ++k) {
    const auto [b, e] = cps[k];
    if (e - b != 1) continue;
    const char c = text[b];
    if (c != '-' && c != '/' && c != ':' && c != '.') continue;
    if (digit(k - 1) && digit(k - 2) && digit(k + 1)) return true;
  }
  return false;
}

bool looks_like_dates(const Column& col) {
  const vx::frame::CellText cell(col);
  std::vector<std::string> sample;
  // Takes the first 300 non-null cells, so nulls neither count against the column nor use up the
  // sample.
  for (std::size_t i = 0; i < col.size() && sample.size() < 300; ++i)
    if (!col.is_null(i)) sample.push_back(cell(i));
  if (sample.empty()) return false;
  const auto matched = std::count_if(sample.begin(), sample.end(), [](const std::string& s) { return pattern_like(s); });
  // The shape test is the cheap one and spares ordinary text columns the parse; of 10 values at
  // least 4 must match.
  if (static_cast<double>(matched) / static_cast<double>(sample.size()) < 0.4) return false;
  try {
    vx::frame::ToDatetimeOptions options;
    // Unparsable values become NaT instead of raising an error, so the loop below can count the
    // successes; 7 of 10 are enough.
    options.errors = vx::frame::Errors::coerce;
    const Column parsed = vx::frame::to_datetime(Column::strings(sample), options);
    std::size_t ok = 0;
    for (std::int64_t ns : parsed.ints())
      if (ns != vx::frame::kNaT) ++ok;
    return static_cast<double>(ok) / static_cast<double>(sample.size()) >= 0.7;
  } catch (const std::exception&) {
    // A parse that fails as a whole leaves the column a category rather than stopping the
    // inference.
    return false;
  }
}

}  // namespace

std::vector<std::string> _rank(const std::vector<std::string>& cols_in, const std::vector<KeywordGroup>& keyword_groups) {
  std::vector<std::pair<double, std::size_t>> scored;
  scored.reserve(cols_in.size());
  for (std::size_t i = 0; i < cols_in.size(); ++i) {
    const std::string lowered = vx::py::lower(cols_in[i]);
    double score = 0;
    for (const auto& [weight, words] : keyword_groups)
      if (contains_any(lowered, words)) score += weight;
    // Weights are whole numbers, so this penalty only breaks ties unless columns stand about 1000
    // positions or more apart; among equal matches the earlier column wins.
    score -= static_cast<double>(i) * 0.001;
    scored.emplace_back(score, i);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  out.reserve(scored.size());
  for (const auto& [score, i] : scored) out.push_back(cols_in[i]);
  return out;
}

// Sorts every column into one kind first, then moves date-like texts, and ranks last, because the
// rankings read the final lists.
ColumnProfile infer_profile(const vx::frame::Frame& df) {
  ColumnProfile p;
  p.all = df.columns();
  std::vector<std::string> parsed_dt_candidates;
  for (std::size_t i = 0; i < p.all.size(); ++i) {
    const Column& col = df.column_at(i);
    const std::string& name = p.all[i];
    if (vx::frame::is_numeric(col.type())) {
      p.num.push_back(name);
    } else if (col.type() == Type::datetime) {
      p.dt.push_back(name);
    } else {
      p.cat.push_back(name);
      if ((col.type() == Type::string || col.type() == Type::object) && looks_like_dates(col))
        parsed_dt_candidates.push_back(name);
    }
  }
  // Runs after the loop so that true date-time columns come before parsed texts in dt. Removing
  // the name from cat keeps a date column from also being offered as a series.
  for (const std::string& name : parsed_dt_candidates) {
    if (std::find(p.dt.begin(), p.dt.end(), name) == p.dt.end()) p.dt.push_back(name);
    if (auto it = std::find(p.cat.begin(), p.cat.end(), name); it != p.cat.end()) p.cat.erase(it);
  }
  // Number columns added here also stay in num, so "year" can appear in both time_pref and
  // metric_pref.
  std::vector<std::string> time_candidates = p.dt;
  for (const std::string& name : p.num)
    if (contains_any(vx::py::lower(name), time_part_words())) time_candidates.push_back(name);
  p.time_pref = _rank(time_candidates, time_groups());
  // Ranking reorders and drops nothing: a name without any keyword is still listed, further down.
  p.metric_pref = _rank(p.num, metric_groups());
  p.series_pref = _rank(p.cat, series_groups());
  return p;
}

}  // namespace vx::charts::code
