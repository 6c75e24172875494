// The data frame: ordered, named columns of equal length and an optional row index.
//
// Columns are shared between copies and never changed in place, so copying a frame, selecting
// or renaming columns costs nothing per row; operations that change cells build new columns.
// The row index is the default 0..n-1 unless set; filters, sorts and samples keep the labels
// of the rows they keep. Names may repeat (lookups then find the first).
#pragma once

#include "platform/frame/column.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::frame {

class Frame {
 public:
  Frame() = default;

  // ValueError "All arrays must be of the same length" when the lengths differ.
  static Frame from_columns(std::vector<std::pair<std::string, Column>> columns);
  // A frame of n rows and no columns (columns are then added with set_column).
  static Frame of_rows(std::size_t n);

  std::size_t num_rows() const noexcept { return rows_; }
  std::size_t num_columns() const noexcept { return names_.size(); }
  // True without rows or without columns.
  bool empty() const noexcept { return rows_ == 0 || names_.empty(); }

  const std::vector<std::string>& columns() const noexcept { return names_; }
  std::vector<std::string_view> dtypes() const;
  std::optional<std::size_t> find(std::string_view name) const noexcept;
  bool has_column(std::string_view name) const noexcept { return find(name).has_value(); }
  // KeyError 'name' when absent.
  const Column& column(std::string_view name) const;
  const Column& column_at(std::size_t i) const { return *cols_.at(i); }
  const std::shared_ptr<const Column>& column_ptr(std::size_t i) const { return cols_.at(i); }

  // Row labels: nullptr for the default 0..n-1.
  const std::shared_ptr<const Column>& index_ptr() const noexcept { return index_; }
  bool has_default_index() const noexcept { return !index_; }
  // The labels as a column (int64 0..n-1 for the default index).
  Column index() const;
  Frame with_index(Column labels) const;  // ValueError on a length mismatch
  // The column becomes the row index (removed from the columns unless keep).
  Frame set_index(std::string_view name, bool keep = false) const;
  // Back to 0..n-1; without drop the old labels become the first column, named `name`.
  Frame reset_index(bool drop = true, std::string name = "index") const;

  // Columns in the given order (repeats allowed). KeyError "['x'] not in index".
  Frame select(const std::vector<std::string>& names) const;
  // Without the named columns (every column of each name). KeyError "['x'] not found in
  // axis" unless ignore_missing.
  Frame drop(const std::vector<std::string>& names, bool ignore_missing = false) const;
  // Renames by mapping (old -> new); names not in the mapping stay.
  Frame rename(const std::vector<std::pair<std::string, std::string>>& mapping) const;
  Frame rename(const std::function<std::string(std::string_view)>& fn) const;
  // All names at once (ValueError on a count mismatch).
  Frame with_names(std::vector<std::string> names) const;

  // df[name] = col: replaces the first column of that name where it stands, else appends.
  // ValueError "Length of values (3) does not match length of index (2)".
  void set_column(std::string_view name, Column col);
  void set_column_at(std::size_t i, Column col);
  void insert_column(std::size_t pos, std::string name, Column col);
  void remove_column_at(std::size_t i);

  // Rows where mask is 1 (ValueError "Item wrong length 3 instead of 2." on a length
  // mismatch). A bool column, or an object column of booleans, serves as the mask.
  Frame filter(std::span<const std::uint8_t> mask) const;
  Frame filter(const Column& mask) const;
  // Rows by position, with their labels (no negative positions).
  Frame take(std::span<const std::int64_t> rows) const;
  // The first n rows (n < 0: all but the last -n), the last n rows, rows [begin, end).
  Frame head(std::int64_t n = 5) const;
  Frame tail(std::int64_t n = 5) const;
  Frame slice(std::size_t begin, std::size_t end) const;
  // n rows drawn without replacement by the seeded generator the frame library uses
  // (Mersenne Twister permutation), in drawing order, with their labels. ValueError when
  // n exceeds the rows.
  Frame sample(std::size_t n, std::uint32_t seed) const;

  // Same names, column types, cells and row labels.
  bool equals(const Frame& other) const;

 private:
  std::vector<std::string> names_;
  std::vector<std::shared_ptr<const Column>> cols_;
  std::size_t rows_ = 0;
  std::shared_ptr<const Column> index_;

  Frame with_rows(std::vector<std::shared_ptr<const Column>> cols, std::size_t rows,
                  std::shared_ptr<const Column> index) const;
};

// Positions 0..n-1 in the order numpy's legacy RandomState(seed).permutation(n) gives.
std::vector<std::int64_t> seeded_permutation(std::size_t n, std::uint32_t seed);

}  // namespace vx::frame
