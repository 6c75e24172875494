// Data-shape profiles, chart-family scores, candidate ranking and the recommendation hint.
#include "dashboards/services/recommendation.h"

#include "platform/json/members.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::dashboards {
namespace {

// Turns column lists into counts and flags, scores eleven chart families from them, and uses the
// scores to rank existing chart candidates or to word a short hint. The order of this array is a
// contract: score_chart_family fills its scores by position, and build_recommendation_hint breaks
// ties by it. A family added here needs a starting score at the same index and the array sizes
// changed, and _infer_chart_family must return only names listed here.
constexpr std::array<const char*, 11> kFamilies = {"line",    "bar", "area",    "scatter", "heatmap", "violin",
                                                   "map",     "treemap", "radar", "3d",      "pie"};

template <typename Words>
bool contains_any(std::string_view text, const Words& words) {
  for (std::string_view w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

// Needed because a braced list cannot be deduced as the template's type. The explicit template
// argument selects the template above; without it this overload would be chosen again and call
// itself without end.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return contains_any<std::initializer_list<std::string_view>>(text, words);
}

// Missing and null counts are 0, and a float is cut towards zero. Any other type throws, which
// also ends the ranking that asked for the score.
std::int64_t count_of(const Json& profile, const char* key) {
  auto it = profile.find(key);
  if (it == profile.end() || it->is_null()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number()) return static_cast<std::int64_t>(it->get<double>());
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  throw py::TypeError("a profile count is not a number");
}

bool flag_of(const Json& profile, const char* key) {
  auto it = profile.find(key);
  return it != profile.end() && py::truthy(*it);
}

// No columns means no numbers, so the scores carry the deduction for data without numbers.
Json empty_profile() { return profile_from_columns(Json::array()); }

}  // namespace

// Words match anywhere in the type name, so "BIGINT" is a number and "datetime" a date. Number
// words are tested first and win when both kinds occur; null and unknown types are strings.
std::string _normalize_type(const Json& type_name) {
  const std::string text = type_name.is_null() ? std::string() : py::lower(py::strip(py::str(type_name)));
  if (contains_any(text, {"int", "float", "double", "decimal", "number"})) return "number";
  if (contains_any(text, {"date", "time", "timestamp"})) return "date";
  return "string";
}

Json profile_from_columns(const Json& columns_data) {
  std::int64_t total = 0, numbers = 0, dates = 0, strings = 0;
  bool has_geo = false;
  Json names = Json::array();
  std::set<std::string> lowered;
  if (columns_data.is_array()) {
    for (const Json& entry : columns_data) {
      std::string name;
      std::string type;
      if (entry.is_string()) {
        name = entry.get<std::string>();
        // A bare name carries no type and counts as a string column, as does a record without a
        // type.
        type = "string";
      } else if (entry.is_object()) {
        auto n = entry.find("name");
        name = n == entry.end() ? std::string() : py::str(*n);
        auto t = entry.find("type");
        type = t == entry.end() ? "string" : _normalize_type(*t);
      } else {
        // One bad entry abandons the whole profile rather than being skipped, so the counts cannot
        // quietly leave a column out.
        throw py::TypeError("a column entry is neither a name nor a record");
      }
      const std::string low = py::lower(name);
      ++total;
      names.push_back(name);
      if (type == "number")
        ++numbers;
      else if (type == "date")
        ++dates;
      else
        ++strings;
      // A part of the name is enough here: "ship_city" sets the flag.
      if (contains_any(low, {"country", "city", "region", "state", "lat", "lon", "latitude", "longitude", "ulke",
                             "şehir", "sehir"}))
        has_geo = true;
      lowered.insert(low);
    }
  }
  auto any_of = [&](std::initializer_list<const char*> wanted) {
    for (const char* w : wanted)
      if (lowered.count(w)) return true;
    return false;
  };
  // Unlike the geography test, this needs whole lower-cased names, and one from each group:
  // "country" with "city" counts, "country" with "ship_city" does not.
  const bool has_hierarchy =
      any_of({"country", "std_country", "ulke", "ülke"}) && any_of({"city", "std_city", "sehir", "şehir"});
  return Json{{"total", total},     {"numbers", numbers},     {"dates", dates},
              {"strings", strings}, {"has_geo", has_geo},     {"has_hierarchy", has_hierarchy},
              {"column_names", std::move(names)}};
}

Json score_chart_family(const Json& profile) {
  const std::int64_t numbers = count_of(profile, "numbers");
  const std::int64_t dates = count_of(profile, "dates");
  const std::int64_t strings = count_of(profile, "strings");
  const bool has_geo = flag_of(profile, "has_geo");
  const bool has_hierarchy = flag_of(profile, "has_hierarchy");

  // Starting scores in the order of kFamilies, so s[0] is line, s[1] bar and s[10] pie. With one
  // date, one string and two numbers, line reaches 65, bar 70, and area and scatter 55 each.
  std::array<std::int64_t, 11> s = {20, 35, 20, 20, 15, 10, 5, 12, 8, 6, 8};
  if (dates >= 1 && numbers >= 1) s[0] += 45;
  if (strings >= 1 && numbers >= 1) s[1] += 35;
  if (dates >= 1 && numbers >= 1) s[2] += 35;
  if (numbers >= 2) s[3] += 35;
  if (strings >= 2 && numbers >= 1) s[4] += 24;
  if (numbers >= 2) s[5] += 20;
  if (has_geo) s[6] += 55;
  if (strings >= 1 && numbers >= 1) s[7] += 20;
  if (has_hierarchy) s[7] += 18;
  if (strings >= 2 && numbers >= 1) s[8] += 15;
  if (numbers >= 3) s[9] += 30;
  if (strings > 8) s[10] -= 10;
  // Without a number column every family loses 25, so bar drops from 35 to 10 and line from 20 to
  // -5, which the clamp below raises to 0.
  if (numbers == 0)
    for (std::int64_t& v : s) v -= 25;

  Json out = Json::object();
  for (std::size_t i = 0; i < kFamilies.size(); ++i) out[kFamilies[i]] = std::clamp<std::int64_t>(s[i], 0, 100);
  return out;
}

std::string _infer_chart_family(const Json& chart_type, const Json& title) {
  // Null, empty and other false values add nothing; the space between the parts keeps a word from
  // forming across them.
  auto part = [](const Json& v) { return py::truthy(v) ? py::str(v) : std::string(); };
  const std::string text = py::lower(part(chart_type) + " " + part(title));
  // The first match wins, so order matters: "heatmap" and "treemap" both contain "map" and must be
  // tested before it. Likewise "3d scatter" is 3d. The views point at string literals, so they
  // outlive the static table.
  static const std::vector<std::pair<std::vector<std::string_view>, const char*>> tests = {
      {{"3d", "surface"}, "3d"},       {{"violin", "box"}, "violin"}, {{"heat"}, "heatmap"},
      {{"tree", "sunburst"}, "treemap"}, {{"map", "geo"}, "map"},     {{"radar", "polar"}, "radar"},
      {{"scatter", "bubble"}, "scatter"}, {{"line", "trend"}, "line"}, {{"area"}, "area"},
      {{"pie", "donut"}, "pie"},
  };
  for (const auto& [words, family] : tests)
    if (contains_any(text, words)) return family;
  return "bar";
}

Json rank_chart_candidates(const Json& candidates, const Json& etl_profiles) {
  static const std::set<std::string> creative = {"map", "heatmap", "radar", "3d", "violin"};
  std::vector<std::pair<std::int64_t, Json>> ranked;
  if (candidates.is_array()) {
    for (const Json& candidate : candidates) {
      if (!candidate.is_object()) throw py::TypeError("a chart candidate is not a record");
      auto e = candidate.find("etl_id");
      // Profiles are keyed by text, so a candidate's etl_id of 7 finds the profile under "7";
      // without an id the empty key is looked up.
      const std::string key = e == candidate.end() ? std::string() : py::str(*e);
      const Json* profile = nullptr;
      if (etl_profiles.is_object()) {
        auto p = etl_profiles.find(key);
        if (p != etl_profiles.end()) profile = &*p;
      }
      // A candidate without a profile is still ranked, with the low scores of an empty one: bar
      // gets 10.
      const Json scores = score_chart_family(profile ? *profile : empty_profile());
      const std::string family = _infer_chart_family(json::member_or_null(candidate, "chart_type"),
                                                     json::member_or_null(candidate, "title"));
      auto f = scores.find(family);
      const std::int64_t base = f == scores.end() ? 40 : f->get<std::int64_t>();
      // The families in `creative` get 8 extra after the first clamp, so a map scored 60 becomes
      // 68, and one scored 0 still gets 8. The second clamp keeps the sum within 100.
      const std::int64_t score = std::clamp<std::int64_t>(base + (creative.count(family) ? 8 : 0), 0, 100);
      // The input record stays untouched; the copy has both result fields overwritten if it
      // already held them.
      Json out = candidate;
      out["chart_family"] = family;
      out["suitability_score"] = score;
      ranked.emplace_back(score, std::move(out));
    }
  }
  // Highest score first; equal scores keep the order the candidates came in.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Json list = Json::array();
  for (auto& [score, record] : ranked) list.push_back(std::move(record));
  return list;
}

std::string build_recommendation_hint(const Json& profile, const std::string& lang, std::int64_t top_n) {
  const Json scores = score_chart_family(profile);
  std::vector<std::pair<std::string, std::int64_t>> pairs;
  // The lookup on a const object needs the key to exist, which holds because score_chart_family
  // writes every name in kFamilies.
  for (const char* family : kFamilies) pairs.emplace_back(family, scores[family].get<std::int64_t>());
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out = lang == "en" ? "Recommended chart families by data profile: "
                                 : "Veri profiline gore onerilen chart aileleri: ";
  // Zero and negative values are caught before the cast, which would turn -1 into a huge count.
  // The result is then only the leading text.
  const std::size_t n = top_n <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(top_n), pairs.size());
  // With the scores 70 for bar, 65 for line and 55 for both area and scatter, a top_n of 3 ends in
  // "bar:70, line:65, area:55", area winning the tie by its place in kFamilies.
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += pairs[i].first + ":" + std::to_string(pairs[i].second);
  }
  return out;
}

}  // namespace vx::dashboards
