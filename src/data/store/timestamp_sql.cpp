// Timestamp coercion of date columns stored as dates, timestamps or text in common layouts, and
// the relative-date words of filters.
#include <array>

#include "data/store/query_building.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

namespace vx::store {
namespace {

// Order matters: month-first slashes win where they give a valid date; dots are day-first.
constexpr std::array<const char*, 11> kTimestampFormats = {
    "%Y-%m-%d %H:%M:%S", "%Y-%m-%d",          "%m/%d/%Y %H:%M:%S", "%m/%d/%Y %H:%M",
    "%m/%d/%Y",          "%d/%m/%Y %H:%M:%S", "%d/%m/%Y %H:%M",    "%d/%m/%Y",
    "%d.%m.%Y %H:%M:%S", "%d.%m.%Y %H:%M",    "%d.%m.%Y"};

struct RelativeWords {
  std::array<const char*, 3> words;
  const char* suffix;
};

constexpr std::array<RelativeWords, 3> kRelativeWords = {{
    {{"today", "bugün", "bugun"}, " AS DATE) = CURRENT_DATE"},
    {{"yesterday", "dün", "dun"}, " AS DATE) = CURRENT_DATE - INTERVAL 1 DAY"},
    {{"tomorrow", "yarın", "yarin"}, " AS DATE) = CURRENT_DATE + INTERVAL 1 DAY"},
}};

}  // namespace

std::string _coerce_timestamp_sql(std::string_view quoted_col) {
  const std::string col_text = "CAST(" + std::string(quoted_col) + " AS VARCHAR)";
  std::string out = "COALESCE(TRY_CAST(" + std::string(quoted_col) + " AS TIMESTAMP)";
  for (const char* format : kTimestampFormats) out += ", TRY_STRPTIME(" + col_text + ", '" + format + "')";
  out += ")";
  return out;
}

std::optional<std::string> _relative_date_clause(std::string_view quoted_col, const json::Json& raw_value) {
  const std::string token = py::truthy(raw_value) ? py::lower(py::strip(_value_text(raw_value))) : std::string();
  for (const auto& set : kRelativeWords)
    for (const char* word : set.words)
      if (token == word) return "CAST(" + _coerce_timestamp_sql(quoted_col) + set.suffix;
  return std::nullopt;
}

}  // namespace vx::store
