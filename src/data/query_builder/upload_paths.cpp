// Containment test of request paths against the upload folders, on resolved paths.
#include "data/query_builder/upload_paths.h"

#include "app/foundation/directories.h"

#include <system_error>

namespace vx::query_builder {

namespace {

// Accepts a requested path only if its resolved form lies below an upload folder. The requested
// path is resolved before the comparison and the folder during it, so links and ".." are gone from
// both sides. One entry point demands an existing regular file, the other also takes a file that
// is not there yet.
bool inside(const std::filesystem::path& file, const std::filesystem::path& dir) {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(dir, ec);
  if (ec) return false;
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    // Whole components are compared, not text: /base/uploads_old/a.csv fails against
    // /base/uploads, where a plain prefix test would pass.
    if (f == file.end() || *f != *r) return false;
  }
  // A path equal to the folder itself has no component left and is refused.
  return f != file.end();
}

}  // namespace

std::optional<std::filesystem::path> resolve_upload_path(std::string_view path, const std::filesystem::path& base_dir) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(std::filesystem::path(path), ec);
  if (ec || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  if (inside(file, base_dir / "DataSet" / "uploads") || inside(file, base_dir / "uploads")) return file;
  return std::nullopt;
}

bool lies_in_upload_folders(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
  if (ec) return false;
  const std::filesystem::path base = vx::foundation::directories().BASE_DIR;
  return inside(file, base / "DataSet" / "uploads") || inside(file, base / "uploads");
}

std::optional<std::filesystem::path> resolve_upload_path(std::string_view path) {
  return resolve_upload_path(path, vx::foundation::directories().BASE_DIR);
}

std::string uploaded_file_name(std::string_view path) {
  std::string name = std::filesystem::path(path).filename().string();
  const std::size_t cut = name.find('_');
  // Both tests together mean exactly 32 lower-case hex digits before the first "_"; "my_data.csv"
  // has its cut at 2 and keeps its full name.
  if (cut == 32 && name.find_first_not_of("0123456789abcdef") == cut) name.erase(0, cut + 1);
  return name;
}

}  // namespace vx::query_builder
