// Columns assembled row by row from several values (CASE branches, coalesce arguments, a
// window result and its default): each row takes its cell from one source, unchanged.
//
// The result is a column of general values. Where every cell that is taken has the same kind
// it is stored in that kind's column type instead (integers and flags only when no cell is
// missing), which keeps every text form, comparison and coercion as it would be for the
// general values. With number promotion, a decimal source (a real column or a real single
// value) makes every number taken real, the way the frame library's element-wise choice
// promotes them; whole numbers otherwise keep their kind (beside missing values and decimals
// of other cells too), and truth values are never made numbers.
#pragma once

#include "data/transform/dsl_value.h"

#include <cstdint>
#include <vector>

namespace vx::transform {

class ValueGather {
 public:
  explicit ValueGather(std::size_t rows) : rows_(rows, -1) {}

  // A source of cells; its id.
  int add(EvalValue value);
  // Row `row` takes its cell from `source` (-1: missing).
  void set(std::size_t row, int source) { rows_[row] = source; }
  int source_at(std::size_t row) const { return rows_[row]; }
  // The cell `source` holds at `row` is missing.
  bool missing(int source, std::size_t row) const;
  std::size_t size() const noexcept { return rows_.size(); }

  Column build(bool promote_numbers = false) const;

 private:
  std::vector<EvalValue> sources_;
  std::vector<std::int32_t> rows_;
};

}  // namespace vx::transform
