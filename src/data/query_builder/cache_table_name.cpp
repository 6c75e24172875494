// Table naming for the file source cache.
#include "data/query_builder/cache_table_name.h"

#include "platform/text/fold.h"

#include <algorithm>
#include <filesystem>

namespace vx::query_builder {

namespace {

// Counts characters, not bytes, by leaving out UTF-8 continuation bytes (10xxxxxx): "ş" takes two
// bytes and counts once.
std::size_t char_count(std::string_view s) noexcept {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

namespace {

// fold_letters is the only difference between the two public names: "2024 Satış" gives
// "t_2024_Satis" with it and "t_2024_Sat__" without. An empty start gives an empty name.
std::string table_name_of(std::string_view start, bool fold_letters) {
  std::string out;
  out.reserve(start.size() + 2);
  for (std::size_t i = 0; i < start.size();) {
    const unsigned char c = static_cast<unsigned char>(start[i]);
    if (c < 0x80) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      out.push_back(keep ? static_cast<char>(c) : '_');
      ++i;
      continue;
    }
    // A letter with an ASCII form gives that form ("ş" -> "s", "ı" -> "i", "ß" -> "ss"); any
    // other character one "_", not one per byte.
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // Stops at the first byte that is not a continuation byte, so a cut sequence does not swallow
    // the ASCII character after it.
    std::size_t j = 1;
    while (j < len && i + j < start.size() && (static_cast<unsigned char>(start[i + j]) & 0xC0) == 0x80) ++j;
    const std::string folded = fold_letters ? text::fold_ascii(start.substr(i, j)) : std::string();
    const bool letters = !folded.empty() && std::all_of(folded.begin(), folded.end(), [](char f) {
      return (f >= 'a' && f <= 'z') || (f >= 'A' && f <= 'Z') || (f >= '0' && f <= '9');
    });
    out += letters ? folded : std::string("_");
    i += j;
  }
  // Tested on the finished name, so a leading digit that came from folding gets the prefix too.
  if (!out.empty() && out.front() >= '0' && out.front() <= '9') out.insert(0, "t_");
  return out;
}

}  // namespace

std::string cache_table_name(std::string_view start) { return table_name_of(start, true); }

std::string earlier_cache_table_name(std::string_view start) { return table_name_of(start, false); }

std::string csv_table_start(std::string_view path) {
  std::string stem = std::filesystem::path(std::string(path)).stem().string();
  const std::size_t us = stem.find('_');
  // Only the part before the first "_" is measured: "report_2024" keeps its name, since "report"
  // has 6 characters, while 32 characters followed by "_sales" leave "sales". The length alone
  // decides, not which characters they are.
  if (us != std::string::npos && char_count(std::string_view(stem).substr(0, us)) == 32) stem.erase(0, us + 1);
  return stem;
}

}  // namespace vx::query_builder
