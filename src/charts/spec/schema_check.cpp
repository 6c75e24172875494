// Check of a metric spec against a table's columns.
#include "charts/spec/schema_check.h"

#include "charts/spec/metric_spec.h"
#include "charts/spec/vocabulary.h"
#include "platform/py/unicode.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace vx::charts {

namespace {

// Index of a frame's columns, built once per check and then only read. It holds copies of the
// names in the frame's own spelling: resolve turns a loosely written name into that spelling, and
// numeric expects the result of resolve.
class Columns {
 public:
  explicit Columns(const vx::frame::Frame& df) {
    const auto& names = df.columns();
    for (std::size_t i = 0; i < names.size(); ++i) {
      available_.insert(names[i]);
      // Of two names that differ only in letter case, the first one answers.
      by_lower_.emplace(py::lower(names[i]), names[i]);
      // Just these two types count as numeric. A column of any other type, booleans included, is
      // refused for sum, avg, min and max.
      const auto t = df.column_at(i).type();
      if (t == vx::frame::Type::int64 || t == vx::frame::Type::float64) numeric_.insert(names[i]);
    }
  }

  std::optional<std::string> resolve(const std::string& name) const {
    if (name.empty()) return std::nullopt;
    // The exact spelling is tried before the lower-cased one, so "Sales" and "sales" can both
    // exist and each resolves to itself. "SALES" then resolves to whichever of the two comes first
    // in the frame.
    if (available_.count(name)) return name;
    auto it = by_lower_.find(py::lower(name));
    if (it == by_lower_.end()) return std::nullopt;
    return it->second;
  }

  // Compares the exact spelling: for a column "Sales", asking with "sales" answers false, so pass
  // the resolved name.
  bool numeric(const std::string& resolved) const { return numeric_.count(resolved) != 0; }

 private:
  std::unordered_set<std::string> available_;
  std::unordered_map<std::string, std::string> by_lower_;
  std::unordered_set<std::string> numeric_;
};

std::string text_at(const Json& record, std::string_view key) {
  const Json& v = field(record, key);
  return v.is_string() ? v.get<std::string>() : _norm_text(v);
}

void check_filters(const Json& filters, const Columns& cols, std::vector<std::string>& problems,
                   const std::string& prefix) {
  // A missing list reads as null and is passed over, which makes filters optional at both levels.
  if (!filters.is_array()) return;
  for (const auto& f : filters) {
    const std::string column = text_at(f, "column");
    // A filter that names no column has nothing to look up and is skipped without a message.
    if (column.empty()) continue;
    // The prefix says where the filter sits: "Measure 2 filter " gives "Measure 2 filter column
    // 'region' not found in dataset."
    if (!cols.resolve(column)) problems.push_back(prefix + "column '" + column + "' not found in dataset.");
  }
}

}  // namespace

std::vector<std::string> validate_metric_spec_against_schema(const Json& spec, const vx::frame::Frame& df) {
  // Tested before normalising, because normalize_metric_spec hands back a copy of any value that
  // is not a record. A record without a usable measure becomes the empty record instead and ends
  // at the measures check below.
  if (!spec.is_object()) return {"Invalid spec format"};
  const Json canonical = normalize_metric_spec(spec);
  const Columns cols(df);
  std::vector<std::string> problems;

  const std::string x = text_at(canonical, "x_dimension");
  if (!x.empty() && !cols.resolve(x)) {
    problems.push_back("Column '" + x + "' (x_dimension) not found in dataset.");
  }
  const std::string breakout = text_at(canonical, "breakout_dimension");
  // A breakout equal to x apart from letter case is not looked up again, so one missing column
  // used for both is reported once.
  if (!breakout.empty() && py::lower(breakout) != py::lower(x) && !cols.resolve(breakout)) {
    problems.push_back("Column '" + breakout + "' (breakout_dimension) not found in dataset.");
  }
  check_filters(field(canonical, "base_filters"), cols, problems, "Filter ");

  const Json& measures = field(canonical, "measures");
  // For the empty record the checks above found nothing to look up, so this is then the sole
  // problem returned.
  if (!measures.is_array() || measures.empty()) {
    problems.push_back("No measures defined in chart spec.");
    return problems;
  }
  std::size_t n = 0;
  for (const auto& m : measures) {
    // Incremented before use, so messages count measures from 1.
    const std::string num = std::to_string(++n);
    const std::string column = text_at(m, "column");
    const std::string aggregation = text_at(m, "aggregation");
    // "*" stands for no particular column, so neither the lookup nor the type check applies to it.
    if (column != "*") {
      if (auto resolved = cols.resolve(column)) {
        // Looks up the type under the resolved spelling and reports that spelling too. Count and
        // count_distinct are not in the list and pass for a column of any type.
        if (!cols.numeric(*resolved) &&
            (aggregation == "sum" || aggregation == "min" || aggregation == "avg" || aggregation == "max")) {
          problems.push_back("Measure " + num + ": Aggregation '" + py::upper(aggregation) +
                             "' is not valid for non-numeric column '" + *resolved + "'.");
        }
      } else {
        problems.push_back("Measure " + num + " column '" + column + "' not found in dataset.");
      }
    }
    // Runs whatever happened to the measure's column, so one call reports column and filter
    // problems together.
    check_filters(field(m, "filters"), cols, problems, "Measure " + num + " filter ");
  }
  return problems;
}

}  // namespace vx::charts
