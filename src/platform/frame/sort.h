// Stable multi-key sorting with a direction per key and missing values last (or first).
//
// Keys are turned into order-preserving unsigned codes (texts and JSON values by rank) and
// packed into as few 64-bit words as their ranges need, then radix sorted; equal rows keep
// their order in both directions.
#pragma once

#include "platform/frame/frame.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vx::frame {

struct SortKey {
  std::string column;
  bool ascending = true;
};

enum class NaPosition { last, first };

// Row positions in sorted order. Texts order by code point, JSON values by their kinds'
// natural order (numbers by value, texts by code point, false before true); numbers mixed
// with texts raise TypeError "'<' not supported between instances of 'str' and 'int'".
std::vector<std::int64_t> argsort(std::span<const Column* const> keys, std::span<const bool> ascending,
                                  NaPosition na = NaPosition::last);
std::vector<std::int64_t> argsort(const Frame& df, const std::vector<SortKey>& keys,
                                  NaPosition na = NaPosition::last);

// The rows in sorted order, labels kept. KeyError for an unknown column.
Frame sort_values(const Frame& df, const std::vector<SortKey>& keys, NaPosition na = NaPosition::last);
// The rows ordered by their labels.
Frame sort_index(const Frame& df, bool ascending = true);

}  // namespace vx::frame
