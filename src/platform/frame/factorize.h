// Dense codes for the distinct values of columns, in order of first appearance: the basis of
// group-by, sorting of texts, distinct counts, duplicates and merges. Hashing works on the
// typed storage (no per-cell Json for typed columns).
#pragma once

#include "platform/frame/column.h"

#include <cstdint>
#include <span>
#include <vector>

namespace vx::frame {

// Codes are 32-bit: frames beyond two billion rows belong in the store, and half-size codes
// halve the memory traffic of every group-by.
using Code = std::int32_t;

struct Factorized {
  // Code per row: 0.. in order of first appearance; -1 for a missing value unless
  // missing values were kept, in which case they share one code of their own.
  std::vector<Code> codes;
  std::size_t n_codes = 0;
  // Row where each code first appears.
  std::vector<std::int64_t> first_rows;
};

// NaN, None and NaT count as one missing value. Floats compare by value (0.0 equals -0.0);
// object cells compare as Python compares them: numbers and booleans by value (1 equals 1.0
// and True), texts by content, timestamps by instant.
Factorized factorize(const Column& col, bool keep_missing = false);
// Codes of row tuples; without keep_missing a row with any missing value gets -1.
Factorized factorize(std::span<const Column* const> cols, bool keep_missing = false);

// The distinct values in order of first appearance (a missing value included once).
Column unique(const Column& col);
// Number of distinct values (missing values left out unless dropna is false).
std::size_t nunique(const Column& col, bool dropna = true);

// Dense codes of int64 keys already in [0, n_codes) combined pairwise; shared with group-by.
Factorized factorize_codes(std::span<const std::int64_t> keys);

}  // namespace vx::frame
