// Frame structure: column lookup and assignment, row selection, row index, sampling.
#include "platform/frame/frame.h"

#include "platform/frame/errors.h"
#include "platform/py/str.h"

#include <algorithm>
#include <random>

namespace vx::frame {

namespace {

// Holds a table as parallel lists of names and shared, immutable columns, plus a row count and an
// optional label column. Operations that return a Frame leave this one alone and share whatever
// columns they do not change; the setters swap column pointers in place, so other frames holding
// the old column are unaffected. Row selection goes through take or slice, which rebuild the
// columns and hand them to with_rows. Without a label column the labels are the positions 0, 1, 2
// and so on, and selections write them out once they no longer match.
void check_length(std::size_t got, std::size_t rows) {
  if (got != rows)
    throw ValueError("Length of values (" + std::to_string(got) + ") does not match length of index (" +
                     std::to_string(rows) + ")");
}

bool is_identity(std::span<const std::int64_t> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i] != static_cast<std::int64_t>(i)) return false;
  return true;
}

}  // namespace

Frame Frame::from_columns(std::vector<std::pair<std::string, Column>> columns) {
  Frame f;
  // The first column sets the row count that the others must match; an empty list gives a frame of
  // no rows.
  if (!columns.empty()) f.rows_ = columns.front().second.size();
  for (auto& [name, col] : columns) {
    if (col.size() != f.rows_) throw ValueError("All arrays must be of the same length");
    f.names_.push_back(std::move(name));
    f.cols_.push_back(std::make_shared<const Column>(std::move(col)));
  }
  return f;
}

// A nonzero n binds the columns added later to that length, although the frame has none yet.
Frame Frame::of_rows(std::size_t n) {
  Frame f;
  f.rows_ = n;
  return f;
}

std::vector<std::string_view> Frame::dtypes() const {
  std::vector<std::string_view> out;
  for (const auto& c : cols_) out.push_back(c->dtype());
  return out;
}

std::optional<std::size_t> Frame::find(std::string_view name) const noexcept {
  // With repeated names the first one wins.
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return i;
  return std::nullopt;
}

const Column& Frame::column(std::string_view name) const {
  const auto i = find(name);
  if (!i) throw missing_column(name);
  return *cols_[*i];
}

Column Frame::index() const {
  if (index_) return *index_;
  // Default labels are built anew on each call, so a loop should keep the result.
  std::vector<std::int64_t> labels(rows_);
  for (std::size_t i = 0; i < rows_; ++i) labels[i] = static_cast<std::int64_t>(i);
  return Column::int64(std::move(labels));
}

Frame Frame::with_index(Column labels) const {
  if (labels.size() != rows_)
    throw ValueError("Length mismatch: Expected axis has " + std::to_string(rows_) +
                     " elements, new values have " + std::to_string(labels.size()) + " elements");
  Frame f = *this;
  f.index_ = std::make_shared<const Column>(std::move(labels));
  return f;
}

Frame Frame::set_index(std::string_view name, bool keep) const {
  const auto i = find(name);
  if (!i) throw KeyError("\"None of [" + vx::py::repr(std::string(name)) + "] are in the columns\"");
  Frame f = *this;
  // The label column is shared with this frame, not copied, and stays alive when its entry is
  // removed from the new frame.
  f.index_ = cols_[*i];
  if (!keep) f.remove_column_at(*i);
  return f;
}

Frame Frame::reset_index(bool drop, std::string name) const {
  Frame f = *this;
  // The labels are read from this frame, default ones included, so without drop a frame that has
  // no label column gains a column 0, 1, 2 and so on.
  if (!drop) f.insert_column(0, std::move(name), index());
  f.index_.reset();
  return f;
}

Frame Frame::select(const std::vector<std::string>& names) const {
  std::vector<std::string> missing;
  Frame f;
  f.rows_ = rows_;
  f.index_ = index_;
  // Columns follow the order of the request, and a name asked for twice appears twice. Unknown
  // names are gathered first so that the error lists them all.
  for (const auto& n : names) {
    const auto i = find(n);
    if (!i) {
      missing.push_back(n);
      continue;
    }
    f.names_.push_back(n);
    f.cols_.push_back(cols_[*i]);
  }
  if (!missing.empty()) throw missing_columns(missing, " not in index");
  return f;
}

Frame Frame::drop(const std::vector<std::string>& names, bool ignore_missing) const {
  if (!ignore_missing) {
    std::vector<std::string> missing;
    for (const auto& n : names)
      if (!find(n)) missing.push_back(n);
    if (!missing.empty()) throw missing_columns(missing, " not found in axis");
  }
  Frame f;
  f.rows_ = rows_;
  f.index_ = index_;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // Compares by name, so repeated columns of a dropped name all go.
    if (std::find(names.begin(), names.end(), names_[i]) != names.end()) continue;
    f.names_.push_back(names_[i]);
    f.cols_.push_back(cols_[i]);
  }
  return f;
}

Frame Frame::rename(const std::vector<std::pair<std::string, std::string>>& mapping) const {
  Frame f = *this;
  for (auto& n : f.names_) {
    for (const auto& [from, to] : mapping) {
      if (n == from) {
        n = to;
        // Stops at the first match so that renames do not chain: with a to b and b to c, column a
        // becomes b, not c.
        break;
      }
    }
  }
  return f;
}

Frame Frame::rename(const std::function<std::string(std::string_view)>& fn) const {
  Frame f = *this;
  for (auto& n : f.names_) n = fn(n);
  return f;
}

Frame Frame::with_names(std::vector<std::string> names) const {
  if (names.size() != names_.size())
    throw ValueError("Length mismatch: Expected axis has " + std::to_string(names_.size()) +
                     " elements, new values have " + std::to_string(names.size()) + " elements");
  Frame f = *this;
  f.names_ = std::move(names);
  return f;
}

void Frame::set_column(std::string_view name, Column col) {
  // A frame built empty takes the length of its first column.
  if (names_.empty() && rows_ == 0 && !index_) rows_ = col.size();
  check_length(col.size(), rows_);
  // Replacing keeps the column's position; a new name goes to the end.
  if (const auto i = find(name)) {
    cols_[*i] = std::make_shared<const Column>(std::move(col));
    return;
  }
  names_.emplace_back(name);
  cols_.push_back(std::make_shared<const Column>(std::move(col)));
}

void Frame::set_column_at(std::size_t i, Column col) {
  check_length(col.size(), rows_);
  // A position past the last column throws std::out_of_range.
  cols_.at(i) = std::make_shared<const Column>(std::move(col));
}

void Frame::insert_column(std::size_t pos, std::string name, Column col) {
  if (names_.empty() && rows_ == 0 && !index_) rows_ = col.size();
  check_length(col.size(), rows_);
  // pos equal to the number of columns is allowed and appends.
  if (pos > names_.size()) throw ValueError("insert position out of range");
  names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(name));
  cols_.insert(cols_.begin() + static_cast<std::ptrdiff_t>(pos),
               std::make_shared<const Column>(std::move(col)));
}

void Frame::remove_column_at(std::size_t i) {
  // i must be a valid position. The row count stays, even when the last column goes.
  names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i));
  cols_.erase(cols_.begin() + static_cast<std::ptrdiff_t>(i));
}

Frame Frame::with_rows(std::vector<std::shared_ptr<const Column>> cols, std::size_t rows,
                       std::shared_ptr<const Column> index) const {
  // Callers supply one column per name, each of the given length; a null index means default
  // labels.
  Frame f;
  f.names_ = names_;
  f.cols_ = std::move(cols);
  f.rows_ = rows;
  f.index_ = std::move(index);
  return f;
}

Frame Frame::take(std::span<const std::int64_t> rows) const {
  // All positions are checked before any column is touched. Negative ones are refused, not counted
  // from the end.
  for (std::int64_t r : rows)
    if (r < 0 || r >= static_cast<std::int64_t>(rows_))
      throw std::out_of_range("positional indexer is out-of-bounds");
  // Taking all rows in their order returns a frame that shares the columns, with no cell copied.
  if (rows.size() == rows_ && is_identity(rows)) return *this;
  std::vector<std::shared_ptr<const Column>> cols;
  cols.reserve(cols_.size());
  for (const auto& c : cols_) cols.push_back(std::make_shared<const Column>(c->take(rows)));
  std::shared_ptr<const Column> idx;
  if (index_) {
    idx = std::make_shared<const Column>(index_->take(rows));
  } else {
    // Rows keep their old labels: taking positions 5 and 2 of a frame with default labels gives
    // labels 5 and 2.
    idx = std::make_shared<const Column>(Column::int64({rows.begin(), rows.end()}));
  }
  return with_rows(std::move(cols), rows.size(), std::move(idx));
}

Frame Frame::filter(std::span<const std::uint8_t> mask) const {
  if (mask.size() != rows_)
    throw ValueError("Item wrong length " + std::to_string(mask.size()) + " instead of " +
                     std::to_string(rows_) + ".");
  std::vector<std::int64_t> rows;
  rows.reserve(rows_);
  for (std::size_t i = 0; i < rows_; ++i)
    if (mask[i]) rows.push_back(static_cast<std::int64_t>(i));
  return take(rows);
}

Frame Frame::filter(const Column& mask) const {
  if (mask.type() == Type::boolean) return filter(std::span<const std::uint8_t>(mask.bools()));
  if (mask.type() == Type::object) {
    std::vector<std::uint8_t> m(mask.size());
    for (std::size_t i = 0; i < mask.size(); ++i) {
      const Json& v = mask.objects()[i];
      // A null cell is neither true nor false, so it raises an error instead of dropping its row.
      if (!v.is_boolean()) throw ValueError("Cannot mask with non-boolean array containing NA / NaN values");
      m[i] = v.get<bool>();
    }
    return filter(std::span<const std::uint8_t>(m));
  }
  throw TypeError("a boolean column is needed to filter rows, not " + std::string(mask.dtype()));
}

Frame Frame::slice(std::size_t begin, std::size_t end) const {
  // end is clamped first and begin then to it, so a range past the data gives an empty frame, not
  // an error.
  end = std::min(end, rows_);
  begin = std::min(begin, end);
  if (begin == 0 && end == rows_) return *this;
  std::vector<std::shared_ptr<const Column>> cols;
  for (const auto& c : cols_) cols.push_back(std::make_shared<const Column>(c->slice(begin, end)));
  std::shared_ptr<const Column> idx;
  if (index_) {
    idx = std::make_shared<const Column>(index_->slice(begin, end));
  } else if (begin != 0) {
    // slice(3, 5) must keep labels 3 and 4. A slice from row 0 needs none written, as its default
    // labels already match.
    std::vector<std::int64_t> labels(end - begin);
    for (std::size_t i = begin; i < end; ++i) labels[i - begin] = static_cast<std::int64_t>(i);
    idx = std::make_shared<const Column>(Column::int64(std::move(labels)));
  }
  return with_rows(std::move(cols), end - begin, std::move(idx));
}

Frame Frame::head(std::int64_t n) const {
  const auto rows = static_cast<std::int64_t>(rows_);
  // A negative n leaves out the last rows: of 10 rows, -3 keeps 7 and -20 keeps none.
  const std::int64_t end = n >= 0 ? std::min(n, rows) : std::max<std::int64_t>(0, rows + n);
  return slice(0, static_cast<std::size_t>(end));
}

Frame Frame::tail(std::int64_t n) const {
  const auto rows = static_cast<std::int64_t>(rows_);
  // Needs its own case, since the formula below would start at row 0 and return the whole frame.
  if (n == 0) return slice(rows_, rows_);
  // Of 10 rows, 3 starts at row 7, while -3 skips the first three and starts at row 3.
  const std::int64_t begin = n > 0 ? std::max<std::int64_t>(0, rows - n) : std::min(-n, rows);
  return slice(static_cast<std::size_t>(begin), rows_);
}

std::vector<std::int64_t> seeded_permutation(std::size_t n, std::uint32_t seed) {
  std::vector<std::int64_t> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::int64_t>(i);
  std::mt19937 gen(seed);
  // A Fisher-Yates shuffle from the last position down to 1. The number and order of draws decide
  // the result, so changing either changes what a seed yields.
  for (std::size_t i = n; i-- > 1;) {
    // Smallest all-ones mask covering i, then rejection sampling, as numpy's random_interval.
    std::uint64_t mask = i;
    // The shifts copy the top set bit into all lower ones: i = 10 becomes 15.
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    mask |= mask >> 32;
    std::uint64_t j;
    if (i <= 0xffffffffULL) {
      // With i = 10, draws of 11 to 15 are thrown away and repeated; a remainder would favour the
      // low positions.
      do {
        j = static_cast<std::uint64_t>(gen()) & mask;
      } while (j > i);
    } else {
      do {
        // Two draws, the high half first.
        const std::uint64_t hi = gen(), lo = gen();
        j = ((hi << 32) | lo) & mask;
      } while (j > i);
    }
    std::swap(p[i], p[j]);
  }
  return p;
}

Frame Frame::sample(std::size_t n, std::uint32_t seed) const {
  if (n > rows_) throw ValueError("Cannot take a larger sample than population when 'replace=False'");
  std::vector<std::int64_t> p = seeded_permutation(rows_, seed);
  // The sample is the front of a shuffle of all rows, so with one seed a sample of 3 is the start
  // of a sample of 5. Rows come in shuffled order and keep their labels.
  p.resize(n);
  return take(p);
}

bool Frame::equals(const Frame& o) const {
  if (names_ != o.names_ || rows_ != o.rows_) return false;
  for (std::size_t i = 0; i < cols_.size(); ++i)
    if (!cols_[i]->equals(*o.cols_[i])) return false;
  // Compared through index(), so a frame without stored labels takes part with its labels 0, 1, 2
  // and so on.
  return index().equals(o.index());
}

}  // namespace vx::frame
