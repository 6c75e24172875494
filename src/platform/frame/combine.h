// Combining frames: row concatenation, key merges and duplicate removal.
#pragma once

#include "platform/frame/frame.h"

#include <span>
#include <string>
#include <vector>

namespace vx::frame {

// Rows of all frames in order. Columns: the union in order of first appearance; a frame
// without a column contributes missing values; types widen (int64 + float64 -> float64,
// mixed -> object), where parts holding only missing values take no part in the type, as in
// the frame library. Row labels are kept unless ignore_index.
Frame concat(std::span<const Frame> frames, bool ignore_index = false);

enum class MergeHow { left, inner };

// Rows of `left` joined to every row of `right` with equal keys (missing keys match each
// other), right matches in right's order. left: left's row order, unmatched rows get missing
// right values; inner: rows grouped by key, keys in order of first appearance in left. Columns: left's,
// then right's non-key columns; names both sides have get "_x" / "_y". Rows labelled
// 0..n-1. KeyError for a key either side lacks.
Frame merge(const Frame& left, const Frame& right, const std::vector<std::string>& on,
            MergeHow how = MergeHow::left);

// The values lined up with `target` labels: for each target label the value whose label in
// `labels` equals it, missing where there is none (types widen as for take). ValueError
// "cannot reindex on an axis with duplicate labels" when `labels` repeat.
Column reindex(const Column& values, const Column& labels, const Column& target);

enum class Keep { first, last, none };

// Rows whose values in `subset` (empty = all columns) repeat an earlier (first) / later
// (last) row are removed; none removes every repeated row. Labels are kept.
Frame drop_duplicates(const Frame& df, const std::vector<std::string>& subset = {}, Keep keep = Keep::first);

}  // namespace vx::frame
