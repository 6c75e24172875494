// concat, merge and drop_duplicates (see combine.h).
#include "platform/frame/combine.h"

#include "platform/frame/errors.h"
#include "platform/frame/factorize.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace vx::frame {

// Works column by column: for each name it notes what every frame contributes, settles a target
// type t, swaps absent or missing-only parts for filled ones, and lets concat_columns do the
// joining and any last widening. The frames' row labels are joined separately at the end.
Frame concat(std::span<const Frame> frames, bool ignore_index) {
  std::vector<std::string> names;
  std::unordered_map<std::string, std::size_t> seen;
  for (const Frame& f : frames)
    for (const auto& n : f.columns())
      if (seen.emplace(n, names.size()).second) names.push_back(n);
  std::size_t rows = 0;
  for (const Frame& f : frames) rows += f.num_rows();
  std::vector<std::pair<std::string, Column>> out;
  for (const auto& name : names) {
    Type like = Type::float64;
    for (const Frame& f : frames) {
      if (const auto i = f.find(name)) {
        like = f.column_at(*i).type();
        break;
      }
    }
    // As the frame library joins them: the type to fill with comes from the parts that are not
    // made only of missing values (integers and booleans always count, empty parts of other
    // types do not), from all parts when each is such; an absent column widens it to hold
    // missing values (int64 -> float64, bool -> object). Missing-only parts whose missing value
    // fits that type are filled with it (None kept for texts that start with None; a NaT part
    // beside numbers stays NaT), then all parts are joined in their common type.
    struct Unit {
      const Column* c;  // nullptr: the frame lacks the column
      std::size_t rows;
      bool na;
    };
    std::vector<Unit> units;
    bool any_absent = false;
    for (const Frame& f : frames) {
      const auto i = f.find(name);
      const Column* c = i ? &f.column_at(*i) : nullptr;
      // An int64 or boolean part with no rows would pass the test below, since 0 missing equals 0
      // rows. Excluding those two types here is what makes such a part still count for the type,
      // while an empty float64 part does not.
      const bool holds_na = c && c->type() != Type::int64 && c->type() != Type::boolean;
      units.push_back({c, f.num_rows(), !c || (holds_na && c->null_count() == c->size())});
      any_absent |= !c;
    }
    std::optional<Type> type;
    // The second pass runs only when the first found no type, that is, when each part is absent or
    // holds nothing but missing values.
    for (int pass = 0; pass < 2 && !type; ++pass)
      for (const Unit& u : units)
        if (u.c && (pass == 1 || !u.na)) type = type ? common_type(*type, u.c->type()) : u.c->type();
    Type t = type.value_or(like);
    // int64 and boolean have no missing value, so the rows of an absent column force the wider
    // type before anything is filled.
    if (any_absent && t == Type::int64) t = Type::float64;
    if (any_absent && t == Type::boolean) t = Type::object;
    // With an int64 or boolean target, missing-only parts go to concat_columns as they are. For
    // int64 [1, 2] beside float64 [NaN], t is int64, no fill is made, and the join itself widens
    // to float64.
    const bool fills_needed = !(t == Type::boolean || (t == Type::int64 && !any_absent));
    const bool t_object = t == Type::object || t == Type::string;
    auto fits = [&](const Unit& u) {
      if (!u.na) return false;
      if (!u.c) return true;
      if (u.c->type() == Type::datetime) return t == Type::datetime || t_object;
      if (u.c->type() == Type::object && t == Type::float64)
        for (std::size_t r = 0; r < u.c->size(); ++r)
          if (u.c->is_stamp(r)) return false;
      return true;
    };
    std::vector<Column> fills;
    // parts keeps pointers into fills, so fills must not reallocate while it grows; one slot per
    // unit is the most it can need.
    fills.reserve(units.size());
    std::vector<const Column*> parts;
    for (const Unit& u : units) {
      if (u.c && (!fills_needed || !fits(u))) {
        parts.push_back(u.c);
      } else {
        // The size test must come before null_kind(0), because an empty part has no row to look
        // at.
        const bool none = u.c && u.c->size() &&
                          (u.c->type() == Type::string || u.c->type() == Type::object) &&
                          u.c->null_kind(0) == NullKind::none;
        fills.push_back(Column::missing(t, u.rows, none ? NullKind::none : NullKind::nan));
        parts.push_back(&fills.back());
      }
    }
    out.emplace_back(name, concat_columns(parts));
  }
  // Frames without columns still have rows, and only the row count can carry them into the result.
  Frame result = names.empty() ? Frame::of_rows(rows) : Frame::from_columns(std::move(out));
  if (ignore_index) return result;
  std::vector<Column> labels;
  labels.reserve(frames.size());
  std::vector<const Column*> parts;
  // All labels are stored before a pointer to one is taken, as the next loop needs them at their
  // final addresses.
  for (const Frame& f : frames) labels.push_back(f.index());
  for (const Column& c : labels) parts.push_back(&c);
  return parts.empty() ? result : result.with_index(concat_columns(parts));
}

// Both sides' keys are stacked, left rows first, and factorized together, so equal keys share a
// code and right row j has its code at nl + j. Right rows are then bucketed by code, and each left
// row is paired with its whole bucket. A key found twice in left and three times in right gives
// six rows.
Frame merge(const Frame& left, const Frame& right, const std::vector<std::string>& on, MergeHow how) {
  if (on.empty()) throw ValueError("No common columns to perform merge on");
  const std::size_t nl = left.num_rows(), nr = right.num_rows();
  std::vector<Column> joint;
  joint.reserve(on.size());
  for (const auto& k : on) {
    // Joining each key pair brings both sides to a common type first, so an int64 key can meet a
    // float64 one.
    const Column* parts[] = {&left.column(k), &right.column(k)};
    joint.push_back(concat_columns(parts));
  }
  std::vector<const Column*> keys;
  for (const Column& c : joint) keys.push_back(&c);
  const Factorized f = factorize(keys, true);
  // Right rows per key code, in right's order.
  std::vector<std::int64_t> start(f.n_codes + 1, 0);
  // Counts go one slot too far right so that the running sum turns them into bucket starts. Right
  // codes [1, 0, 1] give [0, 1, 2], then [0, 1, 3]: code 0 owns slot 0, code 1 slots 1 and 2.
  for (std::size_t j = 0; j < nr; ++j) ++start[f.codes[nl + j] + 1];
  for (std::size_t c = 0; c < f.n_codes; ++c) start[c + 1] += start[c];
  // at is a moving write position per code; start must stay unchanged, as the pairing loop below
  // reads its bounds.
  std::vector<std::int64_t> by_code(nr), at(start.begin(), start.end() - 1);
  for (std::size_t j = 0; j < nr; ++j) by_code[at[f.codes[nl + j]]++] = static_cast<std::int64_t>(j);
  // Left rows in order; an inner join groups them by key, keys in order of first appearance.
  std::vector<std::int64_t> left_order(nl);
  for (std::size_t i = 0; i < nl; ++i) left_order[i] = static_cast<std::int64_t>(i);
  if (how == MergeHow::inner)
    std::stable_sort(left_order.begin(), left_order.end(),
                     [&](std::int64_t a, std::int64_t b) { return f.codes[a] < f.codes[b]; });
  std::vector<std::int64_t> lrows, rrows;
  lrows.reserve(nl);
  rrows.reserve(nl);
  for (const std::int64_t li : left_order) {
    const auto i = static_cast<std::size_t>(li);
    const Code c = f.codes[i];
    const std::int64_t b = start[c], e = start[c + 1];
    if (b == e) {
      if (how == MergeHow::left) {
        lrows.push_back(static_cast<std::int64_t>(i));
        // A row of -1 makes take() produce a missing value, which can also widen the right
        // column's type.
        rrows.push_back(-1);
      }
      continue;
    }
    for (std::int64_t k = b; k < e; ++k) {
      lrows.push_back(static_cast<std::int64_t>(i));
      rrows.push_back(by_code[k]);
    }
  }
  auto is_key = [&](const std::string& n) { return std::find(on.begin(), on.end(), n) != on.end(); };
  std::vector<std::pair<std::string, Column>> out;
  for (std::size_t c = 0; c < left.num_columns(); ++c) {
    const std::string& n = left.columns()[c];
    const bool clash = !is_key(n) && right.has_column(n);
    out.emplace_back(clash ? n + "_x" : n, left.column_at(c).take(lrows));
  }
  for (std::size_t c = 0; c < right.num_columns(); ++c) {
    const std::string& n = right.columns()[c];
    if (is_key(n)) continue;
    const bool clash = left.has_column(n);
    out.emplace_back(clash ? n + "_y" : n, right.column_at(c).take(rrows));
  }
  if (out.empty()) return Frame::of_rows(lrows.size());
  return Frame::from_columns(std::move(out));
}

// Labels and targets are factorized as one column, so target j has its code at n + j. For labels
// [a, b] and target [b, c, b] the rows become [1, -1, 1], and take() turns -1 into a missing
// value. Only labels must be unique; targets may repeat.
Column reindex(const Column& values, const Column& labels, const Column& target) {
  if (values.size() != labels.size()) throw ValueError("values and labels differ in length");
  const Column* parts[] = {&labels, &target};
  const Column joint = concat_columns(parts);
  const Factorized f = factorize(joint, true);
  const std::size_t n = labels.size();
  std::vector<std::int64_t> row_of(f.n_codes, -1);
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t& r = row_of[f.codes[i]];
    if (r >= 0) throw ValueError("cannot reindex on an axis with duplicate labels");
    r = static_cast<std::int64_t>(i);
  }
  std::vector<std::int64_t> rows(target.size());
  for (std::size_t j = 0; j < target.size(); ++j) rows[j] = row_of[f.codes[n + j]];
  return values.take(rows);
}

// Rows with equal values share a code, and one mask entry per surviving row keeps the frame's own
// order through filter().
Frame drop_duplicates(const Frame& df, const std::vector<std::string>& subset, Keep keep) {
  std::vector<const Column*> cols;
  if (subset.empty()) {
    for (std::size_t i = 0; i < df.num_columns(); ++i) cols.push_back(&df.column_at(i));
  } else {
    for (const auto& s : subset) cols.push_back(&df.column(s));
  }
  if (cols.empty()) return df;
  const Factorized f = factorize(cols, true);
  const std::size_t n = df.num_rows();
  std::vector<std::uint8_t> mask(n, 0);
  if (keep == Keep::first) {
    for (std::int64_t r : f.first_rows) mask[r] = 1;
  } else {
    // For codes [0, 1, 0], last is [2, 1] and seen is [2, 1]: Keep::last keeps rows 1 and 2,
    // Keep::none only row 1. When a code was seen once, its last row is its only row.
    std::vector<std::int64_t> last(f.n_codes, -1), seen(f.n_codes, 0);
    for (std::size_t i = 0; i < n; ++i) {
      last[f.codes[i]] = static_cast<std::int64_t>(i);
      ++seen[f.codes[i]];
    }
    for (std::size_t c = 0; c < f.n_codes; ++c)
      if (keep == Keep::last || seen[c] == 1) mask[last[c]] = 1;
  }
  return df.filter(std::span<const std::uint8_t>(mask));
}

}  // namespace vx::frame
