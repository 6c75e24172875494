// The request's own words: match forms, the family and time-grain keyword tables, filter values
// named in the request, and the column profiles the rule-based steps score against them.
#include "ai/interpret/chart_rules.h"

#include "charts/spec/metric_spec.h"
#include "platform/frame/text_form.h"
#include "platform/frame/types.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/regex.h"

#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace vx::ai::interpret {
namespace {

// The text form of a value; "" for a false one.
std::string text_form(const Json& value) {
  // False values include 0, false and empty containers as well as null, so a request of 0 is
  // treated like no request at all.
  if (!py::truthy(value)) return "";
  return value.is_string() ? value.get<std::string>() : py::str(value);
}

// Lower case by the default rules, with the capital dotted I read as a plain "i" (the default
// rules would add a combining dot that splits the word).
std::string lower_plain(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // 0xC4 0xB0 is the UTF-8 form of the capital dotted I. Both bytes are consumed together, and
    // the bounds check keeps a lone 0xC4 at the end from reading past the text.
    if (static_cast<unsigned char>(text[i]) == 0xC4 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB0) {
      s += 'i';
      ++i;
    } else {
      s += text[i];
    }
  }
  return py::lower(s);
}

// ç ğ ı ö ş ü as c g i o s u.
std::string fold_turkish(const std::string& text) {
  // Only small letters are listed, so the text has to be lower-cased before it is folded;
  // _normalize_match_text and the filter extraction both keep that order.
  static const std::array<std::pair<std::string_view, char>, 6> table{
      {{"\xC3\xA7", 'c'}, {"\xC4\x9F", 'g'}, {"\xC4\xB1", 'i'}, {"\xC3\xB6", 'o'}, {"\xC5\x9F", 's'}, {"\xC3\xBC", 'u'}}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool done = false;
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      for (const auto& [from, to] : table) {
        if (text.compare(i, from.size(), from) == 0) {
          out += to;
          i += from.size();
          done = true;
          break;
        }
      }
    }
    // Other multi-byte characters are copied unchanged, one byte at a time. It is squeeze that
    // later turns them into a gap.
    if (!done) out += text[i++];
  }
  return out;
}

// Every run of characters outside `keep` (and outside a-z, 0-9) and of white space becomes one
// space; the ends are trimmed.
std::string squeeze(const std::string& text, std::string_view keep) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    // The test works on bytes, so a letter outside a-z that was not folded breaks its word: "café"
    // becomes "caf".
    const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c != ' ' && keep.find(c) != std::string_view::npos);
    if (kept) {
      // The space is held back until the next kept character arrives. That is what trims both ends
      // and joins several separators into one: "product_line " becomes "product line" when `keep`
      // is empty.
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out += c;
    } else {
      gap = true;
    }
  }
  return out;
}

// The keyword tables are searched in this form, which is lower-cased but neither folded nor
// squeezed. That is why they list both spellings, such as "gunluk" and "günlük".
std::string request_text(const Json& message) { return lower_plain(py::strip(text_form(message))); }

bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

// One row of a keyword table; the grain table uses it too, with the grain in `family`.
struct FamilyRow {
  const char* family;
  std::vector<std::string_view> words;
};

// The order of the rows is the precedence, since first_row returns the first row with a hit.
// "scatter map of stores" must meet the map_scatter row before the plain scatter row. Words are
// matched as substrings, so short ones reach far, whereas bar and line ask for a phrase: "bar
// chart" is recognised, "bar" alone is not. Put a new family above any row whose words its own
// words contain.
const std::vector<FamilyRow>& family_hints() {
  static const std::vector<FamilyRow> rows{
      {"map_choropleth", {"choropleth", "choropleth harita"}},
      {"map_scatter", {"scatter map", "map scatter", "noktali harita", "noktalı harita"}},
      {"candlestick", {"candlestick"}},
      {"waterfall", {"waterfall"}},
      {"heatmap", {"heatmap"}},
      {"histogram", {"histogram"}},
      {"violin", {"violin"}},
      {"box", {"box plot", "boxplot", "box"}},
      {"sunburst", {"sunburst"}},
      {"treemap", {"treemap"}},
      {"funnel", {"funnel"}},
      {"radar", {"radar"}},
      {"gauge", {"gauge"}},
      {"combo", {"combo"}},
      {"bubble", {"bubble"}},
      {"scatter",
       {"scatter", "quadrant", "dort bolge", "dört bölge", "dort bolmeye", "dört bölmeye", "four region", "four regions"}},
      {"area", {"alan grafik", "alan grafigi", "area chart", "area graph", "area"}},
      {"pie", {"pasta grafik", "pie chart", "pie graph", "donut", "doughnut"}},
      {"bar", {"cubuk grafik", "çubuk grafik", "bar chart", "bar graph"}},
      {"line", {"cizgi grafik", "çizgi grafik", "line chart", "line graph"}},
  };
  return rows;
}

// The finest grain comes first, so "daily average per month" yields "day".
const std::vector<FamilyRow>& grain_hints() {
  static const std::vector<FamilyRow> rows{
      {"day", {"gunluk", "day by day", "günlük", "daily", "per day"}},
      {"week", {"haftalik", "weekly", "haftalık", "per week"}},
      {"month", {"aylik", "per month", "aylık", "monthly"}},
      {"quarter", {"çeyreklik", "quarterly", "per quarter", "ceyreklik"}},
      {"year", {"yearly", "yillik", "yıllık", "annual", "per year"}},
  };
  return rows;
}

std::string first_row(const std::vector<FamilyRow>& rows, const Json& message) {
  const std::string text = request_text(message);
  if (text.empty()) return "";
  for (const FamilyRow& row : rows)
    for (std::string_view word : row.words)
      if (contains(text, word)) return row.family;
  return "";
}

// Unlike text_form, this drops only null and missing members; a 0 or false is still written out.
std::string member_text(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : py::str(*it);
}

}  // namespace

// Gives the form in which requests, column names, aliases and cell values are compared: "Ürün_Adı"
// becomes "urun adi". The comparisons hold only if both sides have gone through here.
std::string _normalize_match_text(const Json& value) {
  const std::string text = lower_plain(py::strip(text_form(value)));
  if (text.empty()) return "";
  // Folding has to come before squeezing, which would treat the Turkish letters as separators:
  // "satış" would shrink to "sat" instead of becoming "satis".
  return squeeze(fold_turkish(text), "");
}

std::vector<std::string> _tokenize_match_text(const Json& value) {
  std::vector<std::string> out;
  for (const std::string& piece : py::split(_normalize_match_text(value), " "))
    if (!piece.empty()) out.push_back(piece);
  return out;
}

std::string _infer_chart_family_from_request(const Json& message) { return first_row(family_hints(), message); }
std::string _infer_time_grain_from_request(const Json& message) { return first_row(grain_hints(), message); }

// Lets the request's own words overrule the specification. The family replaces whatever was there,
// but the grain only fills an empty one: with "month" already set, a request for "weekly" changes
// neither the grain nor the role of the axis. A value that is not an object gives an empty object.
Json _apply_request_family_hint(const Json& metric_spec, const Json& message) {
  Json normalized = metric_spec.is_object() ? charts::normalize_metric_spec(metric_spec) : Json::object();
  if (!normalized.is_object() || normalized.empty()) return normalized;
  const std::string family = _infer_chart_family_from_request(message);
  if (!family.empty()) normalized["chart_family"] = family;
  const std::string grain = _infer_time_grain_from_request(message);
  // The request's grain makes a category axis a time axis. A grain already there that is the
  // requested one was put there by an earlier pass of this hint (the chart intent's grain,
  // merged into a specification that kept its category axis): the axis turns to time then too.
  const std::string had = py::lower(py::strip(member_text(normalized, "time_grain")));
  if (!grain.empty() && (had.empty() || had == grain)) {
    normalized["time_grain"] = grain;
    if (!member_text(normalized, "x_dimension").empty() && py::lower(py::strip(member_text(normalized, "x_role"))) != "time")
      normalized["x_role"] = "time";
  }
  // Normalised a second time because the hints have changed members since the first pass.
  return charts::normalize_metric_spec(normalized);
}

// --- filter values ------------------------------------------------------------------------------

std::vector<std::string> _extract_filter_values_from_request(const Json& message, const std::vector<std::string>& aliases) {
  // These markers end a filter value. They are compared with folded, lower-case text, so a new one
  // must be written that way, and its leading space keeps it from cutting inside a word. " grafig"
  // catches the inflected forms of the Turkish word.
  static const std::array<std::string_view, 15> stop_words{" kayitlari", " kayitlar", " records", " record", " create ",
                                                           " chart",     " graph",     " grafik",  " grafig", " olarak",
                                                           " kirilim",   " kiriliminda", " by ",   " icin ",  " for "};
  // "=" and "," must survive the squeeze, because the pattern below looks for the one and the
  // split uses the other.
  const std::string normalized_message = squeeze(fold_turkish(lower_plain(py::strip(text_form(message)))), "=,._-");
  if (normalized_message.empty()) return {};
  for (const std::string& alias : aliases) {
    const std::string normalized_alias = _normalize_match_text(alias);
    if (normalized_alias.empty()) continue;
    // The alias has to be followed directly by an equals sign, so "status is shipped" yields
    // nothing. The group takes the rest of the request and is shortened below. For "status =
    // shipped or cancelled records by month" it holds "shipped or cancelled records by month"; "
    // records" is the earliest marker, and the split of "shipped or cancelled" gives the two
    // values.
    const auto found = text::search("\\b" + text::escape(normalized_alias) + "\\b\\s*=\\s*(.+)", normalized_message);
    if (!found) continue;
    std::string value_part(found->group(1));
    std::size_t cutoff = value_part.size();
    // find returns npos for a marker that is not there. That is the largest size_t, so std::min
    // leaves the cutoff as it was.
    for (std::string_view marker : stop_words) cutoff = std::min(cutoff, value_part.find(marker));
    value_part = py::strip(value_part.substr(0, cutoff));
    if (value_part.empty()) continue;
    std::vector<std::string> values;
    // The joining words need white space on both sides, so a value that merely contains "or" or
    // "ve" stays in one piece.
    for (const auto& piece : text::split("\\s+(?:and|ve|or|veya)\\s+|,", value_part)) {
      if (!piece) continue;
      std::string cleaned = py::strip(*piece, " .:-_");
      if (!cleaned.empty()) values.push_back(std::move(cleaned));
    }
    // The first alias that yields a value decides; an alias with nothing usable after its equals
    // sign passes the turn to the next one.
    if (!values.empty()) return values;
  }
  return {};
}

std::vector<std::string> _resolve_filter_values_for_column(const frame::Frame* df, const std::string& column_name,
                                                           const std::vector<std::string>& raw_values) {
  if (column_name.empty() || raw_values.empty()) return {};
  std::vector<std::string> unique_values;
  // Without a frame or such a column the map stays empty, and the request's values come back
  // merely trimmed.
  if (df && df->has_column(column_name)) {
    const frame::Column& column = df->column(column_name);
    const frame::CellText cell(column);
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < column.size(); ++i) {
      if (column.is_null(i)) continue;
      std::string value = cell(i);
      if (seen.insert(value).second) unique_values.push_back(std::move(value));
    }
  }
  std::unordered_map<std::string, std::string> normalized_value_map;
  // Only the first 1000 distinct values, in row order, can be matched; a request value that names
  // a later one keeps its own spelling. emplace leaves an existing key alone, so of "Shipped" and
  // "SHIPPED" the one that appears first in the data stands for both.
  for (std::size_t i = 0; i < unique_values.size() && i < 1000; ++i) {
    const std::string key = _normalize_match_text(unique_values[i]);
    if (!key.empty()) normalized_value_map.emplace(key, unique_values[i]);
  }
  std::vector<std::string> resolved;
  for (const std::string& item : raw_values) {
    const std::string key = _normalize_match_text(item);
    if (key.empty()) continue;
    auto it = normalized_value_map.find(key);
    // Gives the spelling used in the data where there is one: "shipped" becomes "Shipped", so that
    // a filter built from it can equal the cell. Unknown values are kept rather than dropped.
    resolved.push_back(it != normalized_value_map.end() ? it->second : py::strip(item));
  }
  return resolved;
}

// --- column profiles ----------------------------------------------------------------------------

std::vector<RequestColumnProfile> _build_fallback_column_profiles(const frame::Frame* df) {
  std::vector<RequestColumnProfile> profiles;
  if (!df) return profiles;
  for (std::size_t i = 0; i < df->num_columns(); ++i) {
    RequestColumnProfile p;
    p.name = df->columns()[i];
    p.normalized_name = _normalize_match_text(p.name);
    for (std::string& token : _tokenize_match_text(p.name)) p.tokens.insert(std::move(token));
    const frame::Type type = df->column_at(i).type();
    p.is_numeric = frame::is_numeric(type);
    p.is_datetime = type == frame::Type::datetime;
    // Categorical means neither numeric nor datetime, so exactly one of the three flags is set. A
    // date kept in a text column counts as a category.
    p.is_categorical = !p.is_numeric && !p.is_datetime;
    profiles.push_back(std::move(p));
  }
  return profiles;
}

// Returns -1 when a required type is missing, which differs from 0 for a column of the right type
// that matches nothing. Each alias adds its points separately. A column "Country" gets 60 + 28 +
// 24 + 10 = 122 from the alias "country"; "Sales Amount" gets 28 + 24 + 10 = 62 from "amount", the
// same again from "sales", and 2 for being numeric, 126 in all. "ulke" and "ülke" share one form,
// so both score.
int _score_column_profile(const RequestColumnProfile& profile, const std::vector<std::string>& aliases,
                          ProfileRequirements requirements) {
  if (requirements.require_numeric && !profile.is_numeric) return -1;
  if (requirements.require_datetime && !profile.is_datetime) return -1;
  if (requirements.require_categorical && !profile.is_categorical) return -1;
  int score = 0;
  for (const std::string& alias : aliases) {
    const std::string form = _normalize_match_text(alias);
    if (form.empty()) continue;
    const std::vector<std::string> words = py::split(form, " ");
    if (profile.normalized_name == form) score += 60;
    // This is a substring test, so the alias also counts inside a longer word, where the token
    // tests below fail.
    if (contains(profile.normalized_name, form)) score += 28;
    bool all = true, any = false;
    for (const std::string& w : words) {
      const bool in = profile.tokens.count(w) != 0;
      all = all && in;
      any = any || in;
    }
    if (all) score += 24;
    if (any) score += 10;
  }
  // The type bonus breaks near ties, but it also means that a datetime or numeric column never
  // scores 0. Callers set min_score with that in mind.
  if (profile.is_datetime) score += 4;
  if (profile.is_numeric) score += 2;
  return score;
}

const RequestColumnProfile* _pick_best_profile(const std::vector<RequestColumnProfile>& profiles,
                                               const std::vector<std::string>& aliases, ProfileRequirements requirements,
                                               const std::vector<std::string>& exclude, int min_score) {
  const std::set<std::string> excluded(exclude.begin(), exclude.end());
  const RequestColumnProfile* choice = nullptr;
  // Starting one below min_score lets a score of exactly min_score win, and the strict comparison
  // below keeps the earlier column on a tie.
  int best = min_score - 1;
  for (const RequestColumnProfile& p : profiles) {
    if (excluded.count(p.name)) continue;
    const int score = _score_column_profile(p, aliases, requirements);
    // The second test matters when min_score is 0 or less: a column of the wrong type scores -1
    // and must still not be chosen.
    if (score > best && score >= 0) {
      best = score;
      // The result points into the caller's `profiles`, so it is valid only while that vector
      // lives unchanged.
      choice = &p;
    }
  }
  return choice;
}

std::string _first_existing_column(const Json& columns_lower_map, const std::vector<Json>& candidates) {
  if (!columns_lower_map.is_object()) return "";
  for (const Json& candidate : candidates) {
    // Candidates are lower-cased before the lookup, so the map's keys have to be in lower case.
    // The first candidate found wins, which makes their order a preference.
    const std::string key = py::lower(py::strip(text_form(candidate)));
    if (key.empty()) continue;
    auto it = columns_lower_map.find(key);
    if (it != columns_lower_map.end()) return it->is_string() ? it->get<std::string>() : py::str(*it);
  }
  return "";
}

}  // namespace vx::ai::interpret
