// Column reductions and descriptive statistics, missing values skipped, with the frame
// library's numerics (pairwise float sums, linear-interpolated quantiles, adjusted skewness).
#pragma once

#include "platform/frame/frame.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vx::frame {

// Present values.
std::size_t count(const Column& col);
// int64 and bool sum to an int64 scalar, float64 to a float (0 when there is no value),
// timedelta to a time span; TypeError for other types.
Scalar sum(const Column& col);
// NaN when there is no value (stddev/variance: fewer than ddof + 1 values). Numeric only.
double mean(const Column& col);
double variance(const Column& col, int ddof = 1);
double stddev(const Column& col, int ddof = 1);
double median(const Column& col);
// Smallest / largest present value in the column's type; a missing scalar when none.
Scalar min(const Column& col);
Scalar max(const Column& col);

// Quantile q in [0, 1] by linear interpolation between the closest ranks; NaN without values.
double quantile(const Column& col, double q);
std::vector<double> quantiles(const Column& col, std::span<const double> qs);

// Adjusted Fisher-Pearson sample skewness; NaN below three values, 0 when all are equal.
double skew(const Column& col);
// Pearson correlation of two columns over the rows where neither is missing (a row holding
// ±inf makes it NaN, unlike the matrix below); NaN below two such rows or without spread;
// never outside [-1, 1].
double corr(const Column& a, const Column& b);
// Correlation matrix of the numeric columns (row labels = column names), symmetric; rows
// where a pair is not finite (missing or ±inf) are left out of that pair.
Frame corr(const Frame& df);

// Per numeric (int64, float64) column: count, mean, std, min, 25%, 50%, 75%, max as rows
// labelled by those names. A frame without numeric columns is described per column by
// count, unique, top, freq.
Frame describe(const Frame& df);

struct ValueCountsOptions {
  bool dropna = true;
  bool normalize = false;  // shares ("proportion") instead of counts ("count")
  bool sort = true;        // by count, largest first; ties keep first appearance
  bool ascending = false;
};
// Two columns: the distinct values (named like `name`) and "count" (or "proportion").
Frame value_counts(const Column& col, const std::string& name, const ValueCountsOptions& options = {});

// numpy's pairwise summation of doubles (as ndarray.sum adds a contiguous array, starting
// from 0.0).
double pairwise_sum(const double* a, std::size_t n);

}  // namespace vx::frame
