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

// How object values that Python cannot order among themselves sort: strict raises TypeError
// "'<' not supported between instances of 'str' and 'int'" (sorting by one key); numbers
// then texts puts every value that is not a text first and the texts after, each part in its
// own order (sorting by several keys, group keys, pivot labels).
enum class MixedOrder { strict, numbers_then_texts };

// Row positions in sorted order. Texts order by code point, JSON values by their kinds'
// natural order (numbers and booleans by value, texts by code point, timestamps by instant).
std::vector<std::int64_t> argsort(std::span<const Column* const> keys, std::span<const bool> ascending,
                                  NaPosition na = NaPosition::last, MixedOrder mixed = MixedOrder::strict);
// One key sorts strictly, several keys with MixedOrder::numbers_then_texts.
std::vector<std::int64_t> argsort(const Frame& df, const std::vector<SortKey>& keys,
                                  NaPosition na = NaPosition::last);

// The rows in sorted order, labels kept. KeyError for an unknown column.
Frame sort_values(const Frame& df, const std::vector<SortKey>& keys, NaPosition na = NaPosition::last);
// The rows ordered by their labels.
Frame sort_index(const Frame& df, bool ascending = true);

}  // namespace vx::frame
