// Answers made of files: downloads, the static folder, and the path and file-name rules that
// keep client-given names inside their folder.
#pragma once

#include "platform/web/response.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx::web {

struct SendFileOptions {
  std::string mimetype;        // guessed from the download name (or the file's name) when empty
  bool as_attachment = false;  // Content-Disposition "attachment" instead of "inline"
  std::string download_name;   // the name offered to the browser; the file's own name when empty
  bool conditional = true;     // ETag and Last-Modified, answered 304 when the client's copy is current
  std::optional<int> max_age;  // Cache-Control max-age in seconds; none gives "no-cache"
  std::string cache_control;   // the whole Cache-Control value, over max_age, when set
};

// The file at `path`, opened now and read while the answer is sent. A Content-Disposition
// header is added when as_attachment is set or a download name is given. Throws
// std::system_error when the file cannot be opened (a failure, not a 404).
Response send_file(const std::filesystem::path& path, const SendFileOptions& options = {});

// `data` as a download (options.download_name names it).
Response send_bytes(std::string data, const SendFileOptions& options);

// The file `relative` inside `directory`; HttpError 404 when the name leaves the folder (".."
// segments, absolute names, backslashes, symbolic links pointing outside) or no such regular
// file exists.
Response send_from_directory(const std::filesystem::path& directory, std::string_view relative,
                             const SendFileOptions& options = {});

// `directory` joined with the "/"-separated `relative`, or nullopt when `relative` is empty,
// absolute, holds a ".." segment, a backslash or a NUL. Symbolic links are not resolved here.
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& directory, std::string_view relative);

// True when `path` (resolved, existing) lies inside `directory` (resolved).
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& directory);

// A client-given file name reduced to a safe one: compatibility-decomposed, non-ASCII dropped,
// "/" as blank, blank runs as "_", only ASCII letters, digits, "_", "." and "-" kept, "." and
// "_" stripped at both ends. May be empty.
std::string secure_filename(std::string_view name);

// A Content-Disposition value: CR, LF, NUL, '"' and '\' in the name become "_"; a name that is
// not ASCII gets an ASCII fallback in `filename` and the full name in `filename*` (RFC 5987).
std::string content_disposition(std::string_view disposition, std::string_view filename);

// The name with compatibility decomposition applied and every non-ASCII character dropped.
std::string ascii_fold(std::string_view name);

}  // namespace vx::web
