// Driver library search path set-up.
#include "app/foundation/driver_loader.h"

#include "app/foundation/path_text.h"
#include "platform/os/files.h"

#include <cstdlib>
#include <filesystem>
#include <sys/utsname.h>
#include <system_error>

namespace vx::foundation {
namespace fs = std::filesystem;

namespace {
// Changes A to Z only, so the result does not depend on the process's locale.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
}  // namespace

std::string platform_system_name() {
  struct utsname u {};
  // An empty name is not "windows", so driver_search_path then leaves PATH alone.
  if (::uname(&u) != 0) return "";
  return u.sysname;
}

std::optional<std::string> driver_search_path(const std::string& app_root, std::string_view os_name,
                                              const std::optional<std::string>& current_path) {
  const std::string system = ascii_lower(os_name);
  // Any name other than the two tested, the empty one included, falls to "linux".
  const char* folder = system == "windows" ? "windows" : system == "darwin" ? "macos" : "linux";
  const std::string driver_dir = join_path(join_path(join_path(app_root, "static"), "db_drivers"), folder);
  std::error_code ec;
  if (!fs::exists(driver_dir, ec)) return std::nullopt;
  if (system != "windows") return std::nullopt;
  const std::string pg_dir = join_path(driver_dir, "postgresql");
  // A plain file or an unlistable folder holds no libraries that could be loaded.
  if (!fs::is_directory(pg_dir, ec)) return std::nullopt;
  // The error_code form reports an unlistable folder through ec; an iterator equal to the end one
  // means an empty folder.
  fs::directory_iterator it(pg_dir, ec);
  if (ec || it == fs::directory_iterator()) return std::nullopt;
  // With a current PATH of "C:/bin" the result ends in "postgresql;C:/bin"; with PATH unset it
  // ends in the semicolon.
  return pg_dir + ";" + current_path.value_or("");
}

void setup_drivers(const std::string& app_root, std::string_view os_name) {
  // setenv copies the text, so the local string may go afterwards. PATH is not searched for the
  // folder first, so a second call would add it again.
  if (auto path = driver_search_path(app_root, os_name, os::getenv("PATH"))) ::setenv("PATH", path->c_str(), 1);
}

void setup_drivers(const std::string& app_root) { setup_drivers(app_root, platform_system_name()); }

}  // namespace vx::foundation
