// pivot, pivot_table, melt and transpose (see reshape.h).
#include "platform/frame/reshape.h"

#include "platform/frame/civil_time.h"
#include "platform/frame/convert.h"
#include "platform/frame/errors.h"
#include "platform/frame/factorize.h"
#include "platform/frame/sort.h"
#include "platform/frame/text_form.h"

#include <cmath>

namespace vx::frame {

namespace {

// Distinct values of a column in ascending order (a missing value first, labelled NaN, as
// the frame library's reshaping puts its code -1 first) and each row's rank.
struct SortedKeys {
  Column values;
  std::vector<std::int64_t> rank_of_row;  // -1 for a missing value when not kept
  std::size_t count = 0;
};

SortedKeys sorted_keys(const Column& col, bool keep_missing, std::optional<LabelType> type = std::nullopt) {
  const Factorized f = factorize(col, keep_missing);
  const Column uniq = missing_as_nan(col.take(f.first_rows));
  const Column* keys[] = {&uniq};
  const bool asc[] = {true};
  const std::vector<std::int64_t> order =
      argsort(keys, asc, NaPosition::first, MixedOrder::numbers_then_texts);
  std::vector<std::int64_t> rank(f.n_codes);
  for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = static_cast<std::int64_t>(r);
  SortedKeys out;
  out.values = to_label_type(uniq.take(order), type.value_or(label_type(uniq)));
  out.count = f.n_codes;
  out.rank_of_row.resize(f.codes.size());
  for (std::size_t i = 0; i < f.codes.size(); ++i)
    out.rank_of_row[i] = f.codes[i] < 0 ? -1 : rank[f.codes[i]];
  return out;
}

Frame spread(const SortedKeys& rows, const SortedKeys& cols, const Column& values) {
  const std::size_t nr = rows.count, nc = cols.count;
  std::vector<std::int64_t> cell(nr * nc, -1);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::int64_t r = rows.rank_of_row[i], c = cols.rank_of_row[i];
    if (r < 0 || c < 0) continue;
    std::int64_t& slot = cell[static_cast<std::size_t>(c) * nr + static_cast<std::size_t>(r)];
    if (slot >= 0) throw ValueError("Index contains duplicate entries, cannot reshape");
    slot = static_cast<std::int64_t>(i);
  }
  // One empty cell anywhere widens every column alike (the values are reshaped as one block).
  bool any_empty = false;
  for (std::int64_t k : cell) any_empty |= k < 0;
  const Column* source = &values;
  Column widened;
  if (any_empty && (values.type() == Type::int64 || values.type() == Type::boolean)) {
    widened = widen(values, values.type() == Type::int64 ? Type::float64 : Type::object);
    source = &widened;
  }
  const CellText names(cols.values);
  // A label's name is its own text form (a timestamp's str, not the column's common layout).
  auto name_of = [&](std::size_t c) {
    if (cols.values.type() != Type::datetime || cols.values.ints()[c] == kNaT) return names(c);
    std::string t;
    civil::append_timestamp(t, cols.values.ints()[c]);
    return t;
  };
  std::vector<std::pair<std::string, Column>> out;
  for (std::size_t c = 0; c < nc; ++c) {
    std::span<const std::int64_t> picks(cell.data() + c * nr, nr);
    out.emplace_back(name_of(c), source->take(picks));
  }
  Frame f = nc ? Frame::from_columns(std::move(out)) : Frame::of_rows(nr);
  return f.with_index(rows.values);
}

}  // namespace

Frame pivot(const Frame& df, const std::string& index, const std::string& columns,
            const std::string& values) {
  const SortedKeys rows = sorted_keys(df.column(index), true);
  const SortedKeys cols = sorted_keys(df.column(columns), true);
  return spread(rows, cols, df.column(values));
}

namespace {

// Floats that all lie within 1e-8 of an integer (after rounding them when `round`) become that
// int64 column, as the frame library's downcasts decide with numpy's allclose; else nullopt.
std::optional<Column> whole_numbers(const Column& c, bool round) {
  if (c.type() != Type::float64 || c.size() == 0) return std::nullopt;
  std::vector<std::int64_t> ints(c.size());
  for (std::size_t k = 0; k < c.size(); ++k) {
    const double v = c.floats()[k];
    // Every whole double in [-2^63, 2^63) is an int64, the smallest one included.
    if (!std::isfinite(v) || v < -9223372036854775808.0 || v >= 9223372036854775808.0) return std::nullopt;
    const double w = round ? std::nearbyint(v) : std::trunc(v);
    if (!(std::fabs(w - v) <= 1e-8)) return std::nullopt;
    ints[k] = static_cast<std::int64_t>(w);
  }
  return Column::int64(std::move(ints));
}

}  // namespace

Frame pivot_table(const Frame& df, const std::string& index, const std::string& columns,
                  const std::string& values, AggFunc aggfunc, std::optional<Scalar> fill_value) {
  Frame grouped = group_by(df, {index, columns}, {{values, aggfunc, values}}).with_names({"i", "c", "v"});
  // Labels keep the type every value of their key gives them, also where no pair is left.
  const LabelType row_type = distinct_label_type(df.column(index));
  const LabelType col_type = distinct_label_type(df.column(columns));
  // Pairs whose aggregate is missing are dropped before reshaping, so rows and columns with
  // no aggregate at all disappear; integer values whose aggregates are all whole numbers
  // become integers again.
  const Column& agg = grouped.column_at(2);
  if (agg.has_nulls()) grouped = grouped.filter(std::span<const std::uint8_t>(notna(agg).bools()));
  if (df.column(values).type() == Type::int64)
    if (auto ints = whole_numbers(grouped.column_at(2), false)) grouped.set_column_at(2, std::move(*ints));
  Frame out = spread(sorted_keys(grouped.column_at(0), true, row_type),
                     sorted_keys(grouped.column_at(1), true, col_type), grouped.column_at(2));
  if (!fill_value) return out;
  // After filling, floats that round to whole numbers become integers and object columns take
  // the type of their values, column by column.
  for (std::size_t i = 0; i < out.num_columns(); ++i) {
    Column c = out.column_at(i).fillna(*fill_value);
    if (auto ints = whole_numbers(c, true)) c = std::move(*ints);
    if (c.type() == Type::object) c = infer_labels(c);
    out.set_column_at(i, std::move(c));
  }
  return out;
}

Frame melt(const Frame& df, const std::vector<std::string>& id_vars,
           const std::vector<std::string>& value_vars, const std::string& var_name,
           const std::string& value_name) {
  std::vector<std::string> vars = value_vars;
  for (const auto& id : id_vars) df.column(id);
  if (vars.empty()) {
    for (const auto& c : df.columns())
      if (std::find(id_vars.begin(), id_vars.end(), c) == id_vars.end()) vars.push_back(c);
  }
  const std::size_t n = df.num_rows(), k = vars.size();
  std::vector<std::int64_t> rep(n * k);
  for (std::size_t v = 0; v < k; ++v)
    for (std::size_t i = 0; i < n; ++i) rep[v * n + i] = static_cast<std::int64_t>(i);
  std::vector<std::pair<std::string, Column>> out;
  for (const auto& id : id_vars) out.emplace_back(id, df.column(id).take(rep));
  StringArena names;
  for (std::size_t v = 0; v < k; ++v)
    for (std::size_t i = 0; i < n; ++i) names.push_back(vars[v]);
  out.emplace_back(var_name, Column::string(std::move(names)));
  std::vector<const Column*> parts;
  for (const auto& v : vars) parts.push_back(&df.column(v));
  Column values = parts.empty() ? Column::object({}) : concat_columns(parts);
  // Timestamps beside nothing but missing values (empty texts count as such) make a datetime
  // column again, as the frame library's constructor infers it (not when all are NaT).
  if (values.has_stamps()) {
    bool only_stamps = true, any_time = false;
    for (std::size_t i = 0; i < values.size() && only_stamps; ++i) {
      any_time |= values.is_stamp(i) && values.stamp(i) != kNaT;
      const Json& v = values.objects()[i];
      only_stamps = values.is_stamp(i) || json_is_missing(v) ||
                    (v.is_string() && v.get_ref<const std::string&>().empty());
    }
    if (only_stamps && any_time) values = to_label_type(values, LabelType::datetime);
  }
  out.emplace_back(value_name, std::move(values));
  return Frame::from_columns(std::move(out));
}

Frame transpose(const Frame& df) {
  const std::size_t n = df.num_rows(), m = df.num_columns();
  Type t = m ? df.column_at(0).type() : Type::object;
  for (std::size_t c = 1; c < m; ++c) t = common_type(t, df.column_at(c).type());
  std::vector<Column> wide;
  for (std::size_t c = 0; c < m; ++c) wide.push_back(widen(df.column_at(c), t));
  const Column labels = df.index();
  const CellText label_text(labels);
  std::vector<std::pair<std::string, Column>> out;
  for (std::size_t r = 0; r < n; ++r) {
    std::vector<const Column*> cells;
    std::vector<Column> singles;
    singles.reserve(m);
    for (std::size_t c = 0; c < m; ++c) singles.push_back(wide[c].slice(r, r + 1));
    for (const Column& s : singles) cells.push_back(&s);
    out.emplace_back(label_text(r), cells.empty() ? Column::object({}) : concat_columns(cells));
  }
  Frame f = n ? Frame::from_columns(std::move(out)) : Frame::of_rows(m);
  return f.with_index(Column::strings(df.columns()));
}

}  // namespace vx::frame
