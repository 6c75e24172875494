// ASCII folding of Unicode text through compatibility decomposition (NFKD), for slugs and search.
#pragma once

#include <string>
#include <string_view>

namespace vx::text {

// NFKD, then only the ASCII characters kept: accents and other combining marks go, ligatures and
// compatibility forms become their letters ("ﬁ" -> "fi"), characters without an ASCII form are
// dropped. Ill-formed UTF-8 bytes are dropped too.
std::string ascii_nfkd(std::string_view text);

// ascii_nfkd with the Turkish dotless ı (which has no decomposition) read as "i", so Turkish text
// folds completely: "Işık Güneş Çiçek Öykü İz" -> "Isik Gunes Cicek Oyku Iz".
std::string fold_ascii(std::string_view text);

}  // namespace vx::text
