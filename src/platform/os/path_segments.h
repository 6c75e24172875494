// The one lexical splitting of "/"-separated path texts that the path checks build on: the
// normalisation of directory names and the containment of client-given relative names.
#pragma once

#include <string_view>
#include <vector>

namespace vx::os {

// The parts of `path` between "/" separators in order, with empty parts (doubled, leading and
// trailing separators) and "." parts left out; ".." parts are kept for the caller to judge.
// "a//./b/../c/" gives {"a", "b", "..", "c"}. The views point into `path`.
std::vector<std::string_view> path_segments(std::string_view path);

}  // namespace vx::os
