// The statistics profile as prompt text.
#include "data/etl/statistics_prompt.h"

#include "data/etl/profile.h"
#include "platform/py/format.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <vector>

namespace vx::etl {
namespace {

// Renders a profile as a short block of prompt lines in one of two languages. The formatter picks
// a wording table, fills the count lines, then walks the columns once and sorts them into
// time-like, null-heavy and high-cardinality candidates. The two variability lists are taken
// ready-made from the profile, in the order they have there. A section without columns is dropped
// together with its label. Reading goes through lenient helpers, so a profile lacking some members
// still renders, with zeros for missing counts.
struct Texts {
  const char* head;
  const char* rows;
  const char* kinds;
  const char* ids;
  const char* time_label;
  const char* numeric_label;
  const char* categorical_label;
  const char* null_label;
  const char* cardinality_label;
  const char* score_word;
  bool percent_first;
  const char* distinct_word;
};

// Both tables are filled by position, so their values must follow the field order of Texts. A new
// field needs a value at the same place in each, or later wordings slide under the wrong label.
const Texts kEnglish{"DATASET PROFILE:", "- Rows: {r}, Columns: {c}, Sample size: {s}",
                     "- Numeric columns: {n}, Categorical columns: {k}", "- Identifier candidate columns: {i}",
                     "- Time-like columns: ", "- Highest-variance numeric columns: ", "- Most variable categorical columns: ",
                     "- Null-heavy columns: ", "- High-cardinality categorical columns: ", "score", false, "distinct ratio"};
const Texts kTurkish{"VERI SETI PROFILI:", "- Satır: {r}, Kolon: {c}, Örneklem: {s}",
                     "- Sayısal kolon: {n}, Kategorik kolon: {k}", "- Tanımlayıcı aday kolon: {i}",
                     "- Zaman benzeri kolonlar: ", "- Değişkenliği yüksek sayısal kolonlar: ",
                     "- Değişkenliği yüksek kategorik kolonlar: ", "- Boşluk oranı yüksek kolonlar: ",
                     "- Tekillik oranı yüksek kategorik kolonlar: ", "skor", true, "tekillik"};

// Replaces the first occurrence of the slot and returns a text without it unchanged. The 3 below
// is the length of a slot such as "{r}", so slot names must stay one letter long.
std::string fill(std::string text, const char* slot, std::int64_t value) {
  const auto at = text.find(slot);
  if (at != std::string::npos) text.replace(at, 3, std::to_string(value));
  return text;
}

// An absent key reads as null, which _to_int and _to_float turn into 0 and text_or_empty into "".
Json member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? Json() : *it;
}

Json list_member(const Json& stats, const char* key) {
  Json v = member(stats, key);
  return v.is_array() ? v : Json::array();
}

std::string text_or_empty(const Json& v) { return py::truthy(v) ? py::str(v) : ""; }

// A share of 0.256 gives "25.6%", or "%25.6" when the sign goes first, as Turkish writes it.
std::string percent(double share, bool first) {
  const std::string digits = py::format_number(_to_float(share) * 100, ".1f");
  return first ? "%" + digits : digits + "%";
}

// share holds the null or distinct ratio that the list is sorted by. Time-like columns leave it at
// 0 and use min and max instead.
struct Candidate {
  std::string name;
  double share = 0;
  Json min, max;
};

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out;
}

}  // namespace

std::string format_etl_statistics_for_prompt(const Json& stats, const Json& lang) {
  if (!stats.is_object()) return "";
  const Texts& t = lang.is_string() && lang.get<std::string>() == "en" ? kEnglish : kTurkish;
  std::vector<std::string> lines{t.head};
  std::string rows = fill(t.rows, "{r}", _to_int(member(stats, "row_count")));
  rows = fill(rows, "{c}", _to_int(member(stats, "column_count")));
  lines.push_back(fill(rows, "{s}", _to_int(member(stats, "sample_size"))));
  lines.push_back(fill(fill(t.kinds, "{n}", _to_int(member(stats, "numeric_column_count"))), "{k}",
                       _to_int(member(stats, "categorical_column_count"))));
  lines.push_back(fill(t.ids, "{i}", _to_int(member(stats, "identifier_candidate_count"))));

  std::vector<Candidate> time_like, null_heavy, high_cardinality;
  for (const Json& column : list_member(stats, "columns")) {
    if (!column.is_object()) continue;
    // Trimmed and lower-cased, so a kind written " Datetime" still matches the comparisons below.
    const std::string kind = py::lower(py::strip(text_or_empty(member(column, "semantic_type"))));
    const std::string name = py::strip(text_or_empty(member(column, "name")));
    if (name.empty()) continue;
    const double nulls = _to_float(member(column, "null_ratio"));
    const double distinct = _to_float(member(column, "distinct_ratio"));
    if (kind == "datetime") time_like.push_back({name, 0, member(column, "min"), member(column, "max")});
    // Both limits are inclusive: 20 empty cells in 100 sampled rows (0.2) already count as
    // null-heavy. The tests are independent, so one column can appear in several sections.
    if (nulls >= 0.2) null_heavy.push_back({name, nulls, {}, {}});
    if (kind == "categorical" && distinct >= 0.5) high_cardinality.push_back({name, distinct, {}, {}});
  }
  auto by_share = [](const Candidate& a, const Candidate& b) { return a.share > b.share; };
  // Stable sorting keeps equal shares in column order. time_like is left unsorted, so its first
  // three are the first in the frame.
  std::stable_sort(null_heavy.begin(), null_heavy.end(), by_share);
  std::stable_sort(high_cardinality.begin(), high_cardinality.end(), by_share);
  // Takes the list by value, so the cut is made on a copy.
  auto first3 = [](auto list) {
    if (list.size() > 3) list.resize(3);
    return list;
  };

  auto section = [&](const char* label, const std::vector<std::string>& items) {
    if (!items.empty()) lines.push_back(label + join(items));
  };
  std::vector<std::string> items;
  for (const Candidate& c : first3(time_like)) {
    // A datetime column without present values has null bounds in the profile and shows as "[- ->
    // -]".
    auto bound = [](const Json& v) { return py::truthy(v) ? py::str(v) : std::string("-"); };
    items.push_back(c.name + " [" + bound(c.min) + " -> " + bound(c.max) + "]");
  }
  section(t.time_label, items);

  // value_key must be the name under which top_by stored the measure ("std" or "score"), while
  // word is what the reader sees. An entry comes out like "price (std=12.5)".
  auto top_list = [&](const char* key, const char* value_key, const std::string& word) {
    std::vector<std::string> out;
    const Json list = list_member(stats, key);
    // The limit counts positions in the list, so an entry skipped for lack of a name is not
    // replaced by the fourth.
    for (std::size_t i = 0; i < list.size() && i < 3; ++i) {
      const Json& entry = list[i];
      if (!entry.is_object() || !py::truthy(member(entry, "name"))) continue;
      out.push_back(py::str(member(entry, "name")) + " (" + word + "=" + py::str(member(entry, value_key)) + ")");
    }
    return out;
  };
  section(t.numeric_label, top_list("top_numeric_by_std", "std", "std"));
  section(t.categorical_label, top_list("top_categorical_by_variability", "score", t.score_word));

  // items is shared by the sections and has to be emptied before each reuse, or the time-like
  // columns would show up again here.
  items.clear();
  for (const Candidate& c : first3(null_heavy)) items.push_back(c.name + " (null=" + percent(c.share, t.percent_first) + ")");
  section(t.null_label, items);
  items.clear();
  for (const Candidate& c : first3(high_cardinality))
    items.push_back(c.name + " (" + t.distinct_word + "=" + percent(c.share, t.percent_first) + ")");
  section(t.cardinality_label, items);

  std::string out;
  // Newlines go between lines only, so the block ends without one.
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace vx::etl
