// Column-lookup errors in the text Python prints for a KeyError.
#include "platform/frame/errors.h"

#include "platform/py/str.h"

#include <limits>

namespace vx::frame {

__extension__ std::int64_t checked_span(__int128 ns) {
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  if (ns > most || ns < -most) throw ValueError("overflow in timedelta operation");
  return static_cast<std::int64_t>(ns);
}

KeyError missing_column(std::string_view name) { return KeyError(vx::py::repr(name)); }

KeyError missing_columns(const std::vector<std::string>& names, std::string_view tail) {
  std::string list = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) list += ", ";
    list += vx::py::repr(names[i]);
  }
  list += "]";
  list += tail;
  // Python prints a KeyError's text argument through repr().
  return KeyError(vx::py::repr(list));
}

}  // namespace vx::frame
