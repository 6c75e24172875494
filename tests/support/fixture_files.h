// Fixture writers: a file written whole (its folders made first) or removed, in one call.
#pragma once

#include "platform/json/json.h"
#include "platform/os/files.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vx::test_support {

// Creates `path` (parents included) holding `content`, replacing what was there.
inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  os::atomic_write_file(path, content);
}

// Writes the file, or removes it when `content` is nullopt (a missing file is no failure).
inline void put_file(const std::filesystem::path& path, const std::optional<std::string>& content) {
  if (!content) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return;
  }
  write_file(path, *content);
}

// `value` as indented JSON text.
inline void write_json_file(const std::filesystem::path& path, const vx::json::Json& value) {
  write_file(path, value.dump(2));
}

}  // namespace vx::test_support
