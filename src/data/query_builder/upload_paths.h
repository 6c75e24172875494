// Paths named by requests for file data sources: accepted only as regular files inside the
// upload folders, after resolving links.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx::query_builder {

// The canonical path when `path` names a regular file inside BASE_DIR/DataSet/uploads or the
// older BASE_DIR/uploads; none otherwise (callers then answer their file-not-found text).
std::optional<std::filesystem::path> resolve_upload_path(std::string_view path, const std::filesystem::path& base_dir);
// The same against the settled BASE_DIR of the application.
std::optional<std::filesystem::path> resolve_upload_path(std::string_view path);

// `path`, its existing part resolved, lies inside one of the upload folders of BASE_DIR; the
// file itself need not exist.
bool lies_in_upload_folders(std::string_view path);

// The name a file was uploaded under, for messages: the stored file's name without the
// "<32 hex digits>_" the upload puts before it.
std::string uploaded_file_name(std::string_view path);

}  // namespace vx::query_builder
