// Drill-down hierarchy inference and validation.
#include "data/columns/hierarchy.h"

#include "data/columns/columns_data.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace vx::dashboards {

namespace {

// Normalised columns by lower-cased name (not trimmed); the later of two equal names wins.
class ColumnTable {
 public:
  // The map holds pointers into this object's own columns_, so columns_ is declared first, filled
  // first and must not change once the map is built; a table stays where it was constructed.
  explicit ColumnTable(const Json& columns_data) : columns_(normalize_columns_data(columns_data)) {
    for (const Json& c : columns_) by_name_[py::lower(py::str(c["name"]))] = &c;
  }
  // Expects a name that is already lower-cased, and gives nullptr for an unknown one. The pointer
  // lives as long as the table.
  const Json* find(const std::string& lowered) const {
    auto it = by_name_.find(lowered);
    return it == by_name_.end() ? nullptr : it->second;
  }
  const Json& columns() const { return columns_; }

 private:
  Json columns_;
  std::unordered_map<std::string, const Json*> by_name_;
};

// Fills in blank bounds so that inferred levels carry the same five keys as the ones
// validate_hierarchy_levels returns.
Json level(const Json& column, const char* type, const char* operation) {
  return {{"column", column}, {"type", type}, {"operation", operation}, {"min", ""}, {"max", ""}};
}

// A field read as text: Python's str() of the value, `fallback` when the field is missing.
std::string field_text(const Json& entry, const char* key, const char* fallback) {
  auto it = entry.find(key);
  return it == entry.end() ? std::string(fallback) : py::str(*it);
}

bool is_number_text(const std::string& text) {
  try {
    py::parse_float(text);
    return true;
  } catch (...) {
    return false;
  }
}

// Throws on text that is not a number, so callers ask is_number_text first.
double number_of(const std::string& text) { return py::parse_float(text); }

Json error(const char* code) { return Json{{"code", code}}; }

// A text column the store reads as dates: it takes the date operations as a date column does.
bool is_date_like(const Json& column) { return column.value("date_like", Json()) == true; }

bool is_date_operation(const std::string& operation) { return is_allowed_operation("date", operation); }

}  // namespace

bool is_allowed_operation(std::string_view type, std::string_view operation) {
  // Types and operations are compared exactly, so a caller with user input lower-cases it first. A
  // type outside the three keys allows nothing.
  static const std::unordered_map<std::string_view, std::set<std::string_view>> kOps = {
      {"date", {"year", "quarter", "month", "year-quarter", "year-month", "date"}},
      {"string", {"full", "first_letter", "first_2"}},
      {"number", {"value", "range"}},
  };
  auto it = kOps.find(type);
  return it != kOps.end() && it->second.count(operation) > 0;
}

// Tries three sources in turn and stops at the first that gives a level. The result is an empty
// array when none does.
Json infer_hierarchy_from_columns(const Json& columns_data) {
  const ColumnTable table(columns_data);
  Json levels = Json::array();
  // The levels follow this fixed order from coarse to fine, not the order of the column list: a
  // dataset listing std_month before std_year still gives std_year, then std_month.
  for (const char* name : {"std_year", "std_quarter", "std_month", "std_day"})
    if (const Json* c = table.find(name)) levels.push_back(level((*c)["name"], "string", "full"));
  // One calendar column is enough to end the search; date and location columns count only when all
  // four are absent.
  if (!levels.empty()) return levels;

  // The first match in list order wins, so a marked text column listed ahead of a real date column
  // is the one proposed.
  for (const Json& c : table.columns())
    if (c["type"] == "date" || is_date_like(c)) return Json::array({level(c["name"], "date", "year")});

  for (const char* name : {"std_country", "std_city"})
    if (const Json* c = table.find(name)) levels.push_back(level((*c)["name"], "string", "full"));
  return levels;
}

// Problems of the list as a whole return at once with no levels. Problems of single entries are
// collected, so one call reports them all, and the entries that pass are still normalised beside
// the errors.
Json validate_hierarchy_levels(const Json& columns_data, const Json& levels) {
  const ColumnTable table(columns_data);
  if (!levels.is_array() || levels.empty())
    return {{"valid", false}, {"errors", Json::array({error("empty_levels")})}, {"levels", Json::array()}};
  // Ten levels pass and eleven are refused as a whole, without looking at the entries.
  if (levels.size() > MAX_HIERARCHY_LEVELS) {
    Json e = error("too_many_levels");
    e["max"] = MAX_HIERARCHY_LEVELS;
    return {{"valid", false}, {"errors", Json::array({std::move(e)})}, {"levels", Json::array()}};
  }

  Json errors = Json::array();
  Json normalized = Json::array();
  std::set<std::pair<std::string, std::string>> pairs;
  std::int64_t index = 0;
  for (const Json& entry : levels) {
    // Counted before any check, so refused entries keep their place: a fault in the third entry
    // reports index 3 whatever became of the first two.
    ++index;
    // Appends the record and hands back a reference into `errors`, so that the caller can add the
    // fields of its code. Use the reference before the next call, which may move the records.
    auto fail = [&](const char* code) -> Json& {
      Json e = error(code);
      e["index"] = index;
      errors.push_back(std::move(e));
      return errors.back();
    };
    if (!entry.is_object()) {
      fail("invalid_level_format");
      continue;
    }
    const std::string column = py::strip(field_text(entry, "column", ""));
    if (column.empty()) {
      fail("column_required");
      continue;
    }
    const Json* found = table.find(py::lower(column));
    if (found == nullptr) {
      fail("column_not_found")["column"] = column;
      continue;
    }
    const std::string op = py::lower(py::strip(field_text(entry, "operation", "")));
    std::string real_type = py::lower(field_text(*found, "type", "string"));
    // A text column holding dates is a date column for a date operation, a text one otherwise.
    const bool dated_text = real_type == "string" && is_date_like(*found);
    auto type_it = entry.find("type");
    const bool typed = type_it != entry.end() && py::truthy(*type_it);
    // An absent or empty type is filled in from the column. For a date-like text column the
    // operation decides: "year" selects "date", while "full" selects "string".
    const std::string selected_type = typed ? py::lower(py::str(*type_it))
                                            : dated_text && is_date_operation(op) ? std::string("date") : real_type;
    // Lets a date-like column pass the mismatch check below, also when the entry names "date"
    // itself.
    if (dated_text && selected_type == "date") real_type = "date";
    if (selected_type != "date" && selected_type != "string" && selected_type != "number") {
      fail("invalid_type")["type"] = selected_type;
      continue;
    }
    // Tested against the selected type before the mismatch check, so the order decides the code:
    // on a number column, type "string" with "range" gives unsupported_op, and with "full" gives
    // type_mismatch.
    if (!is_allowed_operation(selected_type, op)) {
      Json& e = fail("unsupported_op");
      e["op"] = op;
      e["type"] = selected_type;
      continue;
    }
    if (selected_type != real_type) {
      Json& e = fail("type_mismatch");
      e["column"] = column;
      e["real_type"] = real_type;
      e["selected_type"] = selected_type;
      continue;
    }
    // These checks do not skip the entry: both bounds can be reported in one pass, and the entry
    // still takes part in the duplicate check. An empty bound is accepted, equal bounds pass, and
    // "5" with "3" gives min_gt_max.
    if (selected_type == "number" && op == "range") {
      const std::string lo = py::strip(field_text(entry, "min", ""));
      const std::string hi = py::strip(field_text(entry, "max", ""));
      const bool lo_number = !lo.empty() && is_number_text(lo);
      const bool hi_number = !hi.empty() && is_number_text(hi);
      if (!lo.empty() && !lo_number) fail("min_not_numeric");
      if (!hi.empty() && !hi_number) fail("max_not_numeric");
      if (lo_number && hi_number && number_of(lo) > number_of(hi)) fail("min_gt_max");
    }
    // Entries refused above are not recorded, so a later correct entry is no duplicate of a faulty
    // one. Case is ignored: "City" and "city" with "full" collide, but the same column with
    // another operation is fine.
    if (!pairs.emplace(py::lower(column), op).second) {
      Json& e = fail("duplicate_pair");
      e["column"] = column;
      e["op"] = op;
      continue;
    }
    auto bound = [&](const char* key) -> Json {
      auto it = entry.find(key);
      return it != entry.end() && py::truthy(*it) ? Json(py::str(*it)) : Json("");
    };
    // Takes the name as the column list spells it, not as the entry typed it.
    normalized.push_back({{"column", (*found)["name"]},
                          {"type", selected_type},
                          {"operation", op},
                          {"min", bound("min")},
                          {"max", bound("max")}});
  }
  // Read before `errors` is moved into the result.
  const bool valid = errors.empty();
  return {{"valid", valid}, {"errors", std::move(errors)}, {"levels", std::move(normalized)}};
}

}  // namespace vx::dashboards
