// The data summary for AI context.
#include "data/etl/data_summary.h"

#include "platform/frame/stats.h"
#include "platform/frame/text_form.h"
#include "platform/frame/to_string.h"
#include "platform/py/format.h"
#include "platform/py/str.h"

#include <cmath>
#include <exception>
#include <unordered_map>
#include <vector>

namespace vx::etl {
namespace {

using frame::Column;
using frame::Frame;
using frame::Type;

bool numeric(Type t) { return t == Type::int64 || t == Type::float64; }
bool categorical(Type t) { return t == Type::string || t == Type::object; }

std::string fixed(double v, const char* spec) { return std::isnan(v) ? "NaN" : py::format_number(v, spec); }

std::string sample_table(const Frame& df, std::int64_t max_rows) {
  Frame sample = df.head(max_rows);
  for (std::size_t i = 0; i < sample.num_columns(); ++i)
    if (sample.column_at(i).type() == Type::datetime) sample.set_column_at(i, frame::astype_str(sample.column_at(i)));
  frame::DisplayOptions options;
  options.index = false;
  return frame::to_string(sample, options);
}

std::string statistics_table(const Frame& df, const std::vector<std::size_t>& numeric_columns) {
  static const double qs[] = {0.25, 0.5, 0.75};
  std::vector<std::string> labels;
  std::vector<std::vector<double>> stats(8);
  for (std::size_t i : numeric_columns) {
    const Column& col = df.column_at(i);
    labels.push_back(df.columns()[i]);
    const std::size_t n = frame::count(col);
    const std::vector<double> q = n ? frame::quantiles(col, qs) : std::vector<double>(3, NAN);
    auto as_double = [](const frame::Scalar& s) { return s.is_missing() ? NAN : s.to_double(); };
    const double values[8] = {static_cast<double>(n), n ? frame::mean(col) : NAN,  n > 1 ? frame::stddev(col) : NAN,
                              n ? as_double(frame::min(col)) : NAN, q[0], q[1], q[2], n ? as_double(frame::max(col)) : NAN};
    for (int s = 0; s < 8; ++s) stats[s].push_back(values[s]);
  }
  static const char* names[] = {"count", "mean", "std", "min", "25%", "50%", "75%", "max"};
  std::vector<std::pair<std::string, Column>> columns;
  for (int s = 0; s < 8; ++s) columns.emplace_back(names[s], Column::float64(stats[s]));
  Frame table = Frame::from_columns(std::move(columns)).with_index(Column::strings(labels));
  frame::DisplayOptions options;
  options.float_precision = 2;
  return frame::to_string(table, options);
}

// The five most frequent present values as a mapping literal, most frequent first.
std::string top_values(const Frame& counts) {
  std::string out = "{";
  const std::size_t n = std::min<std::size_t>(5, counts.num_rows());
  const Column& values = counts.column_at(0);
  const Column& tallies = counts.column_at(1);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ", ";
    out += py::repr(values.json_at(i)) + ": " + py::str(tallies.json_at(i));
  }
  return out + "}";
}

}  // namespace

std::string get_data_summary(const Frame& df, std::int64_t max_rows) {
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
    try {
      parts.push_back(statistics_table(df, numeric_columns));
    } catch (const std::exception&) {
    }
    try {
      std::vector<std::string> notes;
      for (std::size_t i : numeric_columns) {
        const double s = frame::skew(df.column_at(i));
        if (std::isnan(s) || std::fabs(s) < 1) continue;
        const std::string direction = s > 0 ? "right-skewed" : "left-skewed";
        std::string note = "- " + df.columns()[i] + ": skew=" + fixed(s, ".1f") + " (" + direction;
        note += std::fabs(s) >= 2 ? ", consider histogram/log scale)" : ")";
        notes.push_back(std::move(note));
      }
      if (!notes.empty()) {
        std::string block = "\n### DISTRIBUTION SHAPE (skewness)";
        for (const auto& note : notes) block += "\n" + note;
        parts.push_back(block);
      }
    } catch (const std::exception&) {
    }
  }

  std::vector<std::string> null_lines;
  if (df.num_rows() > 0)
    for (std::size_t i = 0; i < df.num_columns(); ++i) {
      const std::size_t missing = df.column_at(i).null_count();
      if (missing == 0) continue;
      const double share = static_cast<double>(missing) / static_cast<double>(df.num_rows());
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
      const Frame counts = frame::value_counts(df.column_at(i), name);
      const std::size_t unique = counts.num_rows();
      if (unique <= 200) block += "\n- " + name + " (" + std::to_string(unique) + " unique): " + top_values(counts);
      else block += "\n- " + name + ": " + std::to_string(unique) + " unique values (high cardinality)";
    }
    parts.push_back(block);
  }

  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += "\n";
    out += parts[i];
  }
  return out;
}

}  // namespace vx::etl
