// The one median of every benchmark, the C++ ones and (through the `median` command built from
// this header) the shell scripts: the middle value of an odd count, the mean of the two middle
// values of an even one; 0 for none.
#pragma once

#include <algorithm>
#include <vector>

namespace vx::bench {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[middle];
  if (values.size() % 2) return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + middle);
  return (lower + upper) / 2;
}

}  // namespace vx::bench
