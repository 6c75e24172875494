// Row-by-row assembly of a column from several sources (see dsl_gather.h).
#include "data/transform/dsl_gather.h"

#include <cmath>
#include <limits>

namespace vx::transform {

using vx::frame::kNaT;

namespace {

// Assembles one column from cells picked row by row out of several sources. A caller adds its
// sources, keeps the ids they get, points rows at those ids, and calls build last. Build makes two
// passes: the first ORs the kind bits of the chosen cells into one set, the second copies the
// cells into the column type which that set allows. Kinds are single bits so that one comparison
// can tell "only integers" from a mixture, and 0 stands for a missing cell. Where no narrower type
// fits, the result holds general values.
constexpr unsigned kInt = 1, kBool = 2, kReal = 4, kText = 8, kTime = 16, kOther = 32;

unsigned kind_of(const Scalar& s) {
  switch (s.kind()) {
    case K::int64:
      return kInt;
    case K::boolean:
      return kBool;
    case K::float64:
      // NaN counts as missing, as NaT does below, so neither adds a kind to the set.
      return std::isnan(s.as_float()) ? 0 : kReal;
    case K::string:
      return kText;
    case K::datetime:
      return s.as_datetime() == kNaT ? 0 : kTime;
    case K::timedelta:
      return kOther;
    case K::object:
      return kOther;
    case K::null:
      return 0;
  }
  return 0;
}

// The order of the tests matters: whole numbers are numbers too, so int64_json has to come before
// is_number. 3 is kInt and 3.5 is kReal, and a number that int64_json does not accept is also
// kReal.
unsigned kind_of(const Json& v) {
  if (vx::frame::json_is_missing(v)) return 0;
  if (v.is_boolean()) return kBool;
  if (int64_json(v)) return kInt;
  if (v.is_number()) return kReal;
  if (v.is_string()) return kText;
  return kOther;
}

// Kind of the cell at `row` of a column (0: missing).
unsigned cell_kind(const Column& c, std::size_t row) {
  // Integer and flag columns have no way to mark a missing cell, so their answer does not depend
  // on the row. Time spans are kOther and therefore lead to general values.
  switch (c.type()) {
    case Type::int64:
      return kInt;
    case Type::boolean:
      return kBool;
    case Type::float64:
      return std::isnan(c.floats()[row]) ? 0 : kReal;
    case Type::string:
      return c.is_null(row) ? 0 : kText;
    case Type::datetime:
      return c.ints()[row] == kNaT ? 0 : kTime;
    case Type::timedelta:
      return c.ints()[row] == kNaT ? 0 : kOther;
    case Type::object:
      return kind_of(c.objects()[row]);
  }
  return kOther;
}

}  // namespace

int ValueGather::add(EvalValue value) {
  sources_.push_back(std::move(value));
  return static_cast<int>(sources_.size() - 1);
}

bool ValueGather::missing(int source, std::size_t row) const {
  // A row that was never set still holds -1, and counts as missing rather than indexing the
  // sources.
  if (source < 0) return true;
  const EvalValue& v = sources_[static_cast<std::size_t>(source)];
  if (!is_column(v)) return single(v).is_missing();
  return column_of(v).is_null(row);
}

// Leaves sources and rows untouched. Column sources are read at the gather's own row numbers, so
// each must have a cell for every row that points to it.
Column ValueGather::build(bool promote_numbers) const {
  const std::size_t n = rows_.size();
  // The kind of a single value is the same in all rows, so it is worked out once. Entries of
  // column sources stay 0 and are not read.
  std::vector<unsigned> single_kinds(sources_.size());
  for (std::size_t s = 0; s < sources_.size(); ++s)
    if (!is_column(sources_[s])) single_kinds[s] = kind_of(single(sources_[s]));

  unsigned kinds = 0;
  bool any_missing = false;
  for (std::size_t i = 0; i < n; ++i) {
    const int s = rows_[i];
    unsigned k = 0;
    if (s >= 0) {
      const EvalValue& v = sources_[static_cast<std::size_t>(s)];
      k = is_column(v) ? cell_kind(column_of(v), i) : single_kinds[static_cast<std::size_t>(s)];
    }
    // Missing cells leave no bit in the set, so they need this separate flag; integer and flag
    // columns are possible only without them.
    if (k == 0) any_missing = true;
    kinds |= k;
  }

  // A decimal source (a real column or a real single value) makes a number result decimal
  // whichever rows take it, so that a value's text form never depends on the other rows.
  bool decimal_source = false;
  // Looks at all sources added, not just those some row takes. A real column counts even if it
  // holds only NaN, but a single NaN has kind 0 and does not.
  for (std::size_t s = 0; s < sources_.size(); ++s)
    decimal_source = decimal_source || (is_column(sources_[s]) ? column_of(sources_[s]).type() == Type::float64
                                                               : single_kinds[s] == kReal);
  // Real, text and time columns can mark a missing cell, so their tests ignore any_missing. When
  // all cells are missing no kind is set and the general values remain.
  enum class Target { object, int64, boolean, real, text, time } target = Target::object;
  // Has to precede the integer test: with promotion, rows that all take 1 and 2 beside an unused
  // default of 0.5 must give 1.0 and 2.0. Without promotion, 1 beside 2.5 stays a mixture of
  // general values.
  if (promote_numbers && decimal_source && kinds != 0 && (kinds & ~(kInt | kReal)) == 0) target = Target::real;
  else if (kinds == kInt && !any_missing) target = Target::int64;
  else if (kinds == kBool && !any_missing) target = Target::boolean;
  else if (kinds == kReal) target = Target::real;
  else if (kinds == kText) target = Target::text;
  else if (kinds == kTime) target = Target::time;

  // The cell at row i as a Scalar-free number, for the number targets.
  const auto number = [&](std::size_t i, double& d, std::int64_t& iv) -> bool {
    const int s = rows_[i];
    // False tells the caller that the cell is missing; the real target then writes NaN.
    if (s < 0) return false;
    const EvalValue& v = sources_[static_cast<std::size_t>(s)];
    if (!is_column(v)) {
      const Scalar& x = single(v);
      if (x.is_missing()) return false;
      iv = x.kind() == K::boolean ? x.as_bool() : x.as_int();
      d = x.kind() == K::float64 ? x.as_float() : static_cast<double>(iv);
      return true;
    }
    const Column& c = column_of(v);
    switch (c.type()) {
      case Type::int64:
        iv = c.ints()[i];
        d = static_cast<double>(iv);
        return true;
      case Type::boolean:
        iv = c.bools()[i];
        d = static_cast<double>(iv);
        return true;
      case Type::float64:
        d = c.floats()[i];
        // The whole-number output is left alone here, because the integer and flag targets are
        // chosen only when no real cell is taken.
        return !std::isnan(d);
      case Type::object: {
        const Json& j = c.objects()[i];
        if (vx::frame::json_is_missing(j)) return false;
        if (j.is_boolean()) {
          iv = j.get<bool>();
          d = static_cast<double>(iv);
        } else if (int64_json(j)) {
          iv = j.get<std::int64_t>();
          d = static_cast<double>(iv);
        } else {
          d = j.get<double>();
        }
        return true;
      }
      default:
        // Reached for a missing cell of, say, a text column whose row sits among real numbers; it
        // becomes NaN.
        return false;
    }
  };

  switch (target) {
    case Target::int64: {
      std::vector<std::int64_t> out(n);
      double d = 0;
      // The returned flag can be ignored, since this target is chosen only when no cell is
      // missing.
      for (std::size_t i = 0; i < n; ++i) number(i, d, out[i]);
      return Column::int64(std::move(out));
    }
    case Target::boolean: {
      std::vector<std::uint8_t> out(n);
      double d = 0;
      std::int64_t iv = 0;
      for (std::size_t i = 0; i < n; ++i) {
        number(i, d, iv);
        out[i] = iv != 0;
      }
      return Column::boolean(std::move(out));
    }
    case Target::real: {
      std::vector<double> out(n);
      std::int64_t iv = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (!number(i, out[i], iv)) out[i] = kNaN;
      return Column::float64(std::move(out));
    }
    case Target::time: {
      std::vector<std::int64_t> out(n, kNaT);
      for (std::size_t i = 0; i < n; ++i) {
        const int s = rows_[i];
        if (s >= 0 && is_column(sources_[static_cast<std::size_t>(s)]))
          out[i] = column_of(sources_[static_cast<std::size_t>(s)]).ints()[i];
      }
      return Column::datetime(std::move(out));
    }
    case Target::text: {
      StringArena arena;
      // Stays empty until the first missing cell turns up, so a column without any carries no null
      // list.
      std::vector<NullKind> nulls;
      for (std::size_t i = 0; i < n; ++i) {
        const int s = rows_[i];
        std::string_view text;
        bool present = false;
        if (s >= 0) {
          const EvalValue& v = sources_[static_cast<std::size_t>(s)];
          if (!is_column(v)) {
            present = single(v).kind() == K::string;
            if (present) text = single(v).as_string();
          } else if (const Column& c = column_of(v); c.type() == Type::string) {
            present = !c.is_null(i);
            if (present) text = c.str(i);
          } else if (c.type() == Type::object && c.objects()[i].is_string()) {
            present = true;
            text = c.objects()[i].get_ref<const std::string&>();
          }
        }
        if (!present) {
          if (nulls.empty()) nulls.assign(n, NullKind::present);
          nulls[i] = NullKind::none;
        }
        // A missing row still adds an empty entry, which keeps arena positions equal to row
        // numbers.
        arena.push_back(present ? text : std::string_view());
      }
      return Column::string(std::move(arena), std::move(nulls));
    }
    case Target::object:
      break;
  }
  // General values: beside a decimal source the whole numbers are decimal too (truth values and
  // texts stay as they are), whichever other cells the rows take.
  const bool whole_as_real = promote_numbers && decimal_source;
  // Rows without a source keep the default Json, which is null.
  std::vector<Json> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int s = rows_[i];
    if (s < 0) continue;
    const EvalValue& v = sources_[static_cast<std::size_t>(s)];
    out[i] = is_column(v) ? column_of(v).json_at(i, false) : to_json(single(v));
    // Handles mixtures that cannot become a real column: the cells "x" and 3 beside a source of
    // 0.5 give "x" and 3.0.
    if (whole_as_real && int64_json(out[i])) out[i] = static_cast<double>(out[i].get<std::int64_t>());
  }
  return Column::object(std::move(out));
}

}  // namespace vx::transform
