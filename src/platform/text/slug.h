// URL slugs: lower-case ASCII words joined by "-".
#pragma once

#include <string>
#include <string_view>

namespace vx::text {

// fold_ascii, lower case, every run of characters other than a-z and 0-9 becomes one "-",
// none at either end: "Satış Raporu 2024 (Q1)" -> "satis-raporu-2024-q1". May be empty.
std::string slugify(std::string_view text);

}  // namespace vx::text
