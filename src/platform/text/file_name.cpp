// Safe file names: a client-given name reduced to one harmless path component.
#include "platform/text/file_name.h"

#include "platform/text/fold.h"

namespace vx::text {

namespace {

// White space as Python's str.split() sees it within ASCII.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f'); }

bool is_kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

// Extensions longer than this are not worth keeping whole when the name is shortened.
constexpr std::size_t kMaxKeptExtension = 16;

}  // namespace

std::string safe_file_name(std::string_view text, std::string_view fallback) {
  std::string ascii = ascii_nfkd(text);
  // "/" becomes a blank, blanks join the words with "_", then only the kept characters remain.
  std::string name;
  name.reserve(ascii.size());
  bool gap = false;
  for (char c : ascii) {
    if (c == '/' || is_space(c)) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name.push_back('_');
    gap = false;
    name.push_back(c);
  }
  std::string kept;
  kept.reserve(name.size());
  for (char c : name)
    if (is_kept(c)) kept.push_back(c);
  std::size_t b = kept.find_first_not_of("._");
  if (b == std::string::npos) return std::string(fallback);
  std::size_t e = kept.find_last_not_of("._");
  kept = kept.substr(b, e - b + 1);

  if (kept.size() > kMaxSafeFileName) {
    std::size_t dot = kept.rfind('.');
    std::string ext;
    if (dot != std::string::npos && dot > 0 && kept.size() - dot <= kMaxKeptExtension) ext = kept.substr(dot);
    kept = kept.substr(0, kMaxSafeFileName - ext.size()) + ext;
  }
  return kept;
}

std::string download_file_name(std::string_view text, std::string_view fallback) {
  return safe_file_name(fold_ascii(text), fallback);
}

}  // namespace vx::text
