// POSIX path texts.
#include "app/foundation/path_text.h"

#include "platform/os/path_segments.h"

#include <vector>

namespace vx::foundation {

// Works on the text of paths alone: the file system is not asked, links are not resolved and the
// named entry need not exist. abspath joins a relative path to the working directory and hands the
// result to normpath.
std::string join_path(std::string_view a, std::string_view b) {
  if (!b.empty() && b.front() == '/') return std::string(b);
  std::string out(a);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

std::string dirname(std::string_view p) {
  std::size_t i = p.rfind('/');
  // The slash is kept at first so that the root survives: "/a" gives "/", while "/a/b" gives "/a/"
  // and then "/a".
  std::string head(i == std::string_view::npos ? std::string_view() : p.substr(0, i + 1));
  if (!head.empty() && head.find_first_not_of('/') != std::string::npos) {
    while (!head.empty() && head.back() == '/') head.pop_back();
  }
  return head;
}

std::string basename(std::string_view p) {
  std::size_t i = p.rfind('/');
  return std::string(i == std::string_view::npos ? p : p.substr(i + 1));
}

std::string normpath(std::string_view p) {
  if (p.empty()) return ".";
  int initial_slashes = 0;
  if (p.front() == '/') initial_slashes = (p.size() >= 2 && p[1] == '/' && (p.size() < 3 || p[2] != '/')) ? 2 : 1;
  std::vector<std::string_view> comps;
  for (std::string_view comp : os::path_segments(p)) {
    // A ".." is kept only where no earlier part can cancel it: "../../a" stays whole, "a/../b"
    // becomes "b", and "/../a" becomes "/a".
    if (comp != ".." || (initial_slashes == 0 && comps.empty()) || (!comps.empty() && comps.back() == "..")) {
      comps.push_back(comp);
    } else if (!comps.empty()) {
      comps.pop_back();
    }
  }
  std::string out(static_cast<std::size_t>(initial_slashes), '/');
  for (std::size_t i = 0; i < comps.size(); ++i) {
    if (i) out.push_back('/');
    out.append(comps[i]);
  }
  return out.empty() ? "." : out;
}

std::string abspath(std::string_view p, std::string_view working_dir) {
  if (!p.empty() && p.front() == '/') return normpath(p);
  // An empty path gives the normalised working directory.
  return normpath(join_path(working_dir, p));
}

}  // namespace vx::foundation
