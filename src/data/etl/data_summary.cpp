// The data summary for AI context.
#include "data/etl/data_summary.h"

#include "platform/frame/stats.h"
#include "platform/frame/text_form.h"
#include "platform/frame/to_string.h"
#include "platform/py/format.h"
#include "platform/py/str.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <vector>

namespace vx::etl {
namespace {

using frame::Column;
using frame::Frame;
using frame::Type;

// These two types get statistics and skewness. Types that are neither numeric nor categorical
// appear only in the structure, the sample and the null ratios.
bool numeric(Type t) { return t == Type::int64 || t == Type::float64; }
bool categorical(Type t) { return t == Type::string || t == Type::object; }

// NaN is written out by hand, so its spelling does not depend on the format.
std::string fixed(double v, const char* spec) { return std::isnan(v) ? "NaN" : py::format_number(v, spec); }

std::string sample_table(const Frame& df, std::int64_t max_rows) {
  // The datetime columns are replaced by text in this sample, not in the caller's frame.
  Frame sample = df.head(max_rows);
  for (std::size_t i = 0; i < sample.num_columns(); ++i)
    if (sample.column_at(i).type() == Type::datetime) sample.set_column_at(i, frame::astype_str(sample.column_at(i)));
  frame::DisplayOptions options;
  options.index = false;
  return frame::to_string(sample, options);
}

// count, mean, std, min, 25%, 50%, 75%, max of each numeric column, as a table.
std::string statistics_table(const std::vector<std::string>& labels, const std::vector<std::array<double, 8>>& values) {
  // The input holds eight numbers per column while the frame is built by statistic, so the values
  // are transposed. `labels` and `values` must have the same order, as the labels become the row
  // index.
  std::vector<std::vector<double>> stats(8);
  for (const auto& v : values)
    for (int s = 0; s < 8; ++s) stats[s].push_back(v[s]);
  static const char* names[] = {"count", "mean", "std", "min", "25%", "50%", "75%", "max"};
  std::vector<std::pair<std::string, Column>> columns;
  for (int s = 0; s < 8; ++s) columns.emplace_back(names[s], Column::float64(stats[s]));
  Frame table = Frame::from_columns(std::move(columns)).with_index(Column::strings(labels));
  frame::DisplayOptions options;
  options.float_precision = 2;
  return frame::to_string(table, options);
}

// The five most frequent present values as a mapping literal, most frequent first.
std::string top_values(const std::vector<std::pair<json::Json, std::int64_t>>& top) {
  // Caps the list itself, since facts handed in by a caller may hold more than five. The values
  // appear in repr form, for example {'a': 3, 'b': 1}.
  std::string out = "{";
  for (std::size_t i = 0; i < top.size() && i < 5; ++i) {
    if (i) out += ", ";
    out += py::repr(top[i].first) + ": " + std::to_string(top[i].second);
  }
  return out + "}";
}

// The facts of a frame in memory.
SummaryFacts frame_facts(const Frame& df) {
  static const double qs[] = {0.25, 0.5, 0.75};
  SummaryFacts facts;
  facts.rows = static_cast<std::int64_t>(df.num_rows());
  facts.columns.resize(df.num_columns());
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    const Column& col = df.column_at(i);
    ColumnFacts& f = facts.columns[i];
    // Counted for every type, since the null ratios cover all columns.
    f.missing = static_cast<std::int64_t>(col.null_count());
    if (numeric(col.type())) {
      try {
        // A column without present values gets NaN throughout and a count of 0, and the deviation
        // needs at least two values. The statistics functions are not called below those sizes.
        const std::size_t n = frame::count(col);
        const std::vector<double> q = n ? frame::quantiles(col, qs) : std::vector<double>(3, NAN);
        auto as_double = [](const frame::Scalar& s) { return s.is_missing() ? NAN : s.to_double(); };
        // The order must match the names in statistics_table: count, mean, std, min, the three
        // quartiles, max.
        f.numbers = {static_cast<double>(n), n ? frame::mean(col) : NAN, n > 1 ? frame::stddev(col) : NAN,
                     n ? as_double(frame::min(col)) : NAN, q[0], q[1], q[2], n ? as_double(frame::max(col)) : NAN};
      } catch (const std::exception&) {
        f.numbers_failed = true;
      }
      // Kept apart from the block above, so that a failing skewness does not cost the column its
      // other numbers, or the reverse.
      try {
        f.skew = frame::skew(col);
      } catch (const std::exception&) {
        f.skew_failed = true;
      }
    }
    if (categorical(col.type())) {
      // One row per distinct value, so the row count is the number of unique values; column 0
      // holds the value and column 1 its count.
      const Frame counts = frame::value_counts(col, df.columns()[i]);
      f.unique = static_cast<std::int64_t>(counts.num_rows());
      for (std::size_t r = 0; r < std::min<std::size_t>(5, counts.num_rows()); ++r)
        f.top.emplace_back(counts.column_at(0).json_at(r), counts.column_at(1).json_at(r).get<std::int64_t>());
    }
  }
  return facts;
}

}  // namespace

std::string get_data_summary(const Frame& df, std::int64_t max_rows) { return get_data_summary(df, frame_facts(df), max_rows); }

// Names, types and the sample come from `df`, the figures from `facts`. Both are read by column
// position, so `facts.columns` needs an entry for each column of `df`, in the same order.
std::string get_data_summary(const Frame& df, const SummaryFacts& facts, std::int64_t max_rows) {
  std::vector<std::string> parts;
  parts.push_back("### DATA STRUCTURE");
  std::string structure;
  const auto dtypes = df.dtypes();
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    if (i) structure += "\n";
    structure += "- " + df.columns()[i] + " (" + std::string(dtypes[i]) + ")";
  }
  parts.push_back(structure);
  parts.push_back("\n### SAMPLE DATA (First " + std::to_string(max_rows) + " rows)");
  // A sample that cannot be rendered leaves its error text in this place, and the sections after
  // it are still written.
  try {
    parts.push_back(sample_table(df, max_rows));
  } catch (const std::exception& e) {
    parts.push_back("(Error generating sample: " + std::string(e.what()) + ")");
  }

  std::vector<std::size_t> numeric_columns, categorical_columns;
  for (std::size_t i = 0; i < df.num_columns(); ++i) {
    if (numeric(df.column_at(i).type())) numeric_columns.push_back(i);
    if (categorical(df.column_at(i).type())) categorical_columns.push_back(i);
  }
  if (!numeric_columns.empty()) {
    parts.push_back("\n### NUMERIC STATISTICS");
    std::vector<std::string> labels;
    std::vector<std::array<double, 8>> values;
    bool failed = false;
    for (std::size_t i : numeric_columns) {
      // One failed column leaves out the whole table, as its numbers are not usable beside the
      // others.
      failed = failed || facts.columns[i].numbers_failed;
      labels.push_back(df.columns()[i]);
      values.push_back(facts.columns[i].numbers);
    }
    if (!failed) {
      try {
        parts.push_back(statistics_table(labels, values));
      } catch (const std::exception&) {
      }
    }
    std::vector<std::string> notes;
    bool skew_failed = false;
    for (std::size_t i : numeric_columns) {
      // A single failure drops the complete skewness section, including notes already gathered.
      if (facts.columns[i].skew_failed) {
        skew_failed = true;
        break;
      }
      const double s = facts.columns[i].skew;
      // Undefined or mild skewness gets no note. 1.4 reads "skew=1.4 (right-skewed)", and -2.3
      // reads "skew=-2.3 (left-skewed, consider histogram/log scale)".
      if (std::isnan(s) || std::fabs(s) < 1) continue;
      const std::string direction = s > 0 ? "right-skewed" : "left-skewed";
      std::string note = "- " + df.columns()[i] + ": skew=" + fixed(s, ".1f") + " (" + direction;
      note += std::fabs(s) >= 2 ? ", consider histogram/log scale)" : ")";
      notes.push_back(std::move(note));
    }
    if (!notes.empty() && !skew_failed) {
      std::string block = "\n### DISTRIBUTION SHAPE (skewness)";
      for (const auto& note : notes) block += "\n" + note;
      parts.push_back(block);
    }
  }

  std::vector<std::string> null_lines;
  // Keeps the division below away from zero rows.
  if (facts.rows > 0)
    for (std::size_t i = 0; i < df.num_columns(); ++i) {
      const std::int64_t missing = facts.columns[i].missing;
      if (missing == 0) continue;
      // The share is taken of the rows in `facts`, not of the frame: 3 missing of 8 rows reads
      // "37.5% null".
      const double share = static_cast<double>(missing) / static_cast<double>(facts.rows);
      null_lines.push_back("- " + df.columns()[i] + ": " + fixed(share * 100, ".1f") + "% null");
    }
  if (!null_lines.empty()) {
    std::string block = "\n### NULL RATIOS";
    for (const auto& line : null_lines) block += "\n" + line;
    parts.push_back(block);
  }

  if (!categorical_columns.empty()) {
    std::string block = "\n### CATEGORICAL SUMMARY (Top values)";
    for (std::size_t i : categorical_columns) {
      const std::string& name = df.columns()[i];
      const std::int64_t unique = facts.columns[i].unique;
      // Up to 200 distinct values the top ones are listed; from 201 on only the number is given,
      // which keeps identifiers and free text from filling the summary.
      if (unique <= 200) block += "\n- " + name + " (" + std::to_string(unique) + " unique): " + top_values(facts.columns[i].top);
      else block += "\n- " + name + ": " + std::to_string(unique) + " unique values (high cardinality)";
    }
    parts.push_back(block);
  }

  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Most headings start with a line break of their own, which together with this one leaves an
    // empty line before the section.
    if (i) out += "\n";
    out += parts[i];
  }
  return out;
}

}  // namespace vx::etl
