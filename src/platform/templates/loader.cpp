// Finding template files by name in the loader folders.
#include "platform/templates/loader.h"

#include <system_error>

namespace vx::templates::detail {

// Only a whole ".." part is refused, so "a..b" passes while "a/../b" gives nullopt.
std::optional<std::filesystem::path> template_path(std::string_view name) {
  std::filesystem::path out;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == ".." || part.find('\0') != std::string_view::npos) return std::nullopt;
    // Skipping empty parts also drops a leading slash: "/a//b" becomes a/b, which stays relative
    // when joined to a folder.
    if (!part.empty() && part != ".") out /= std::filesystem::path(std::string(part));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Names such as "", "/" and "." leave no part to look up.
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<FoundFile> find_template(const std::vector<std::filesystem::path>& folders, std::string_view name) {
  std::optional<std::filesystem::path> rel = template_path(name);
  if (!rel) return std::nullopt;
  for (const auto& folder : folders) {
    std::filesystem::path p = folder / *rel;
    std::error_code ec;
    // With the error code a missing file gives false instead of throwing, so the next folder is
    // tried.
    if (!std::filesystem::is_regular_file(p, ec)) continue;
    auto mtime = std::filesystem::last_write_time(p, ec);
    // The file may vanish between the two calls.
    if (ec) continue;
    return FoundFile{std::move(p), mtime};
  }
  return std::nullopt;
}

}  // namespace vx::templates::detail
