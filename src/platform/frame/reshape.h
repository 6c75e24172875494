// Reshaping: pivot (one cell per key pair), pivot_table (aggregated, with fill), melt (wide to
// long) and transpose.
#pragma once

#include "platform/frame/frame.h"
#include "platform/frame/group_by.h"

#include <optional>
#include <string>
#include <vector>

namespace vx::frame {

// Rows: the distinct values of `index` ascending (the row labels); columns: the distinct
// values of `columns` ascending, named by their text forms; a missing key is kept, first,
// labelled NaN; cells from `values`, missing where a pair does not occur. ValueError "Index
// contains duplicate entries, cannot reshape" when a pair occurs twice.
Frame pivot(const Frame& df, const std::string& index, const std::string& columns, const std::string& values);

// The same layout with the cells aggregated per pair (missing keys left out). Pairs whose
// aggregate is missing are left out, so rows and columns without any aggregate disappear;
// integer values whose aggregates are all whole (within 1e-8) stay int64. With fill_value,
// missing cells take it and float columns whose values all round to whole numbers (within
// 1e-8) become int64, as the frame library's pivot_table does.
Frame pivot_table(const Frame& df, const std::string& index, const std::string& columns,
                  const std::string& values, AggFunc aggfunc = AggFunc::mean,
                  std::optional<Scalar> fill_value = std::nullopt);

// Wide to long: the id columns repeated for each value column, then `var_name` (the value
// column's name) and `value_name` (its cells, in their common type: timestamps beside other
// values stay timestamps in an object column), value column by value column. Empty
// value_vars = every column that is not an id.
Frame melt(const Frame& df, const std::vector<std::string>& id_vars,
           const std::vector<std::string>& value_vars = {}, const std::string& var_name = "variable",
           const std::string& value_name = "value");

// Rows become columns (named by the text forms of the row labels) and columns rows
// (labelled by the column names); the cells keep their type when all columns share it,
// int64 with float64 gives float64, anything else object.
Frame transpose(const Frame& df);

}  // namespace vx::frame
