// Safe file names: a client-given name reduced to one harmless path component.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx::text {

// Longest name safe_file_name returns, in bytes; room is left for a prefix the caller adds
// (such as a 32-digit id and "_") within the usual 255-byte limit of a file name.
inline constexpr std::size_t kMaxSafeFileName = 120;

// The web framework's safe-file-name rule: NFKD with only ASCII kept (accents go, "ş" -> "s",
// the dotless "ı" disappears), "/" read as a blank, white-space runs -> "_", only ASCII letters,
// digits, "_", "." and "-" kept, "." and "_" stripped from both ends. The result is never "." or
// ".." and holds no separator. A result longer than kMaxSafeFileName is shortened before its
// extension. An empty result gives `fallback` unchanged.
std::string safe_file_name(std::string_view text, std::string_view fallback);

// The name a download is offered under: every letter folded to ASCII by its base letter first
// (the Turkish dotless "ı" as "i", so "Satış Özeti" -> "Satis_Ozeti"), then safe_file_name.
std::string download_file_name(std::string_view text, std::string_view fallback);

}  // namespace vx::text
