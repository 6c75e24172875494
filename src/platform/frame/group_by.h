// Group-by: rows partitioned by the values of key columns, and per-group aggregates.
//
// Groups are formed by hashing the typed keys once; aggregates then run as one pass over the
// rows per value column. By default (as the frame library does) groups come sorted by key
// (an object key puts numbers before texts when Python cannot order them together) and rows
// with a missing key are left out; with sort false groups keep the order of their first row,
// and with dropna false missing keys form groups of their own, labelled NaN.
#pragma once

#include "platform/frame/factorize.h"
#include "platform/frame/frame.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vx::frame {

enum class AggFunc { sum, mean, min, max, count, size, nunique, first, last, median, std, var };

// "sum", "mean", ...; ValueError for an unknown name.
AggFunc agg_func(std::string_view name);

struct GroupByOptions {
  bool sort = true;
  bool dropna = true;
};

struct Aggregation {
  std::string column;  // ignored for size
  AggFunc func;
  std::string name;  // output column; empty = `column` (or "size")
};

class GroupBy {
 public:
  // KeyError for an unknown key column.
  GroupBy(const Frame& df, const std::vector<std::string>& keys, GroupByOptions options = {});
  GroupBy(std::span<const Column* const> keys, GroupByOptions options = {});

  std::size_t ngroups() const noexcept { return ngroups_; }
  // Group of each row (-1: left out for a missing key).
  const std::vector<Code>& codes() const;
  // First row of each group, in group order.
  const std::vector<std::int64_t>& first_rows() const noexcept { return first_rows_; }
  // Rows of each group in row order: rows(g) = ordered_rows()[offsets()[g] .. offsets()[g+1]).
  const std::vector<std::int64_t>& ordered_rows() const;
  const std::vector<std::int64_t>& offsets() const;

  // The key values of each group (one row per group), named as the keys.
  Frame keys() const;
  // One value per group.
  //   sum: int64 for int64/bool, float64 (Kahan) for float64, concatenated text for strings,
  //        Python's + over object values; a group without values sums to 0 (so a text
  //        column with such a group gives an object column).
  //   mean, median, std, var (n - 1): float64 over present values, NaN when there are none
  //        (std/var need two). Over date-times mean and median give date-times (std and var
  //        raise TypeError); over object columns the values are taken as floats (numbers and
  //        truth values; a text raises).
  //   min, max: the column's type (texts by code point); missing when no value.
  //   count: present values (int64); size: rows (int64); nunique: distinct present values.
  //   first, last: the first / last present value of the group (None for a text or object
  //        group without one).
  // TypeError when the function does not apply to the column type.
  Column aggregate(const Column& values, AggFunc func) const;
  // Keys as leading columns, then one column per aggregation (rows labelled 0..g-1).
  Frame agg(const Frame& df, const std::vector<Aggregation>& aggs) const;

 private:
  void build(std::span<const Column* const> keys, GroupByOptions options);
  // Aggregates run over the codes of first appearance; when groups are sorted, the few
  // per-group results are permuted afterwards instead of recoding every row.
  Column in_group_order(Column raw) const;
  Column aggregate_raw(const Column& values, AggFunc func) const;
  Column median(const Column& values) const;
  Column two_pass_variance(const Column& floats) const;
  Frame keys_;
  std::vector<Code> raw_codes_;
  std::vector<std::int64_t> order_;   // group position -> raw code; empty when unsorted
  std::vector<std::int64_t> pos_of_;  // raw code -> group position
  std::vector<std::int64_t> first_rows_;
  std::size_t ngroups_ = 0;
  mutable std::vector<Code> codes_;
  mutable std::vector<std::int64_t> ordered_rows_, offsets_;
};

// df.groupby(keys).agg(...) with the keys as leading columns.
Frame group_by(const Frame& df, const std::vector<std::string>& keys, const std::vector<Aggregation>& aggs,
               GroupByOptions options = {});

}  // namespace vx::frame
