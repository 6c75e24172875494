// The file name of a dataset download.
#pragma once

#include <string>
#include <string_view>

namespace vx::datastudio {

// The dataset name folded to ASCII by base letter ("Satış" -> "Satis"), then reduced to letters and
// digits, blanks, hyphens and underscores, trailing white space removed (may be empty).
std::string export_safe_name(std::string_view name);

}  // namespace vx::datastudio
