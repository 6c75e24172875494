// URL slugs: lower-case ASCII words joined by "-".
#include "platform/text/slug.h"

#include "platform/text/fold.h"

namespace vx::text {

std::string slugify(std::string_view text) {
  std::string folded = fold_ascii(text);
  std::string out;
  out.reserve(folded.size());
  bool gap = false;
  for (char c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // The dash waits until another kept character arrives, so a trailing run adds nothing, and
      // the empty check drops a leading one: "--a  b!" gives "a-b".
      if (gap && !out.empty()) out.push_back('-');
      gap = false;
      out.push_back(c);
    } else {
      gap = true;
    }
  }
  return out;
}

}  // namespace vx::text
