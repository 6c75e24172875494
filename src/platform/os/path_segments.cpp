// Splitting of path texts.
#include "platform/os/path_segments.h"

namespace vx::os {

// Cuts the text at each slash without asking the file system. After a trailing slash `start`
// equals the size, which gives a last empty part that is skipped.
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    out.push_back(part);
  }
  return out;
}

}  // namespace vx::os
