// Internal: template names to files inside the loader folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vx::templates::detail {

// "admin/users.html" -> admin/users.html; "." and empty parts are dropped. A name with a ".."
// part or a NUL byte gives nullopt: it can never leave the folders.
std::optional<std::filesystem::path> template_path(std::string_view name);

struct FoundFile {
  std::filesystem::path path;
  std::filesystem::file_time_type mtime;
};

// The first folder holding the template as a regular file.
std::optional<FoundFile> find_template(const std::vector<std::filesystem::path>& folders, std::string_view name);

}  // namespace vx::templates::detail
