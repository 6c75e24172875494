// Temporary folders for tests: a fresh folder of its own under the system's temporary directory,
// removed with everything in it when the object goes.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vx::test_support {

class TempDir {
 public:
  // The folder is made by mkdtemp, so two tests (or two test binaries) never share one.
  explicit TempDir(std::string_view prefix = "vx-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path path;

  std::string str() const { return path.string(); }
  // The text of the folder joined with `name`, for code that keeps paths as texts.
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

}  // namespace vx::test_support
