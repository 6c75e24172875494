// Resolution of the process's directories and their process-wide publication.
#include "app/foundation/directories.h"

#include "app/foundation/migration.h"
#include "app/foundation/path_text.h"
#include "platform/py/utf8.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/os/files.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace vx::foundation {
namespace fs = std::filesystem;

namespace {

// An override trimmed as text; a value that is not UTF-8 keeps its bytes and loses only ASCII
// blanks, so that a path in another encoding still names the same directory.
std::string trim_path(std::string_view s) {
  // Valid UTF-8 takes the same trim as the environment name; the byte-wise path below is for other
  // encodings.
  if (py::is_valid_utf8(s)) return py::strip(s);
  // The ASCII characters that Python's str.strip takes as whitespace, including the four
  // separators 0x1c to 0x1f.
  const char* blanks = " \t\n\v\f\r\x1c\x1d\x1e\x1f";
  const std::size_t b = s.find_first_not_of(blanks);
  // A value of blanks alone becomes empty, which resolve_directories treats like an unset
  // variable.
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(blanks) - b + 1));
}

// With the error_code overload a path that cannot be examined counts as absent instead of
// throwing, so the marker search simply goes on upwards.
bool entry_exists(const std::string& p) {
  std::error_code ec;
  return fs::exists(fs::path(p), ec);
}

bool named_bin(std::string_view dir) { return py::lower(basename(dir)) == "bin"; }

// Only existence is tested, so a plain file named "config" marks a root just as a folder does.
constexpr std::array<const char*, 4> ROOT_MARKERS = {"Run_Vexorant.bat", "Run_Vexorant.sh", "config",
                                                     "defaults"};

// Null until init publishes the values. The release store there pairs with the acquire load in
// directories(), so a thread that sees the pointer also sees the complete object behind it.
std::atomic<const Directories*> g_directories{nullptr};
// Not atomic itself: init replaces it before it stores g_directories, so a thread that has got a
// result from directories() reads the final sink.
PrintSink g_print = stdout_sink();

}  // namespace

StartupInputs startup_inputs_from_process() {
  StartupInputs in;
  in.vexorant_env = os::getenv("VEXORANT_ENV");
  in.vexorant_base_dir = os::getenv("VEXORANT_BASE_DIR");
  in.vexorant_resource_dir = os::getenv("VEXORANT_RESOURCE_DIR");
  in.executable = os::executable_path().string();
  std::error_code ec;
  // If the working directory cannot be read, this gives an empty string rather than an exception.
  in.working_dir = fs::current_path(ec).string();
  return in;
}

std::string app_env_from(const std::optional<std::string>& vexorant_env) {
  if (!vexorant_env) return "development";
  // A variable that is set but blank gives "", which is neither "development" nor "production"; "
  // Production " gives "production".
  return py::lower(py::strip(*vexorant_env));
}

std::string get_actual_base_dir(std::string_view base_dir_override, const StartupInputs& in) {
  if (!base_dir_override.empty()) return abspath(base_dir_override, in.working_dir);
  const std::string current_dir = dirname(abspath(in.executable, in.working_dir));
  // Tested before any marker: /opt/app/bin/vx gives /opt/app even when no marker exists there.
  if (named_bin(current_dir)) return dirname(current_dir);
  std::string search_dir = current_dir;
  // Step 0 is the executable's own directory. For /a/b/c/d/vx the steps test /a/b/c/d, /a/b/c,
  // /a/b and /a.
  for (int step = 0; step < 4; ++step) {
    for (const char* marker : ROOT_MARKERS) {
      // A directory higher up can be a "bin" too: with the executable in /opt/app/bin/tools and a
      // marker in /opt/app/bin, the result is /opt/app.
      if (entry_exists(join_path(search_dir, marker)))
        return named_bin(search_dir) ? dirname(search_dir) : search_dir;
    }
    std::string parent = dirname(search_dir);
    // The parent of the file system root is the root itself, so the climb ends here rather than
    // testing it again.
    if (parent == search_dir) break;
    search_dir = std::move(parent);
  }
  return current_dir;
}

Directories resolve_directories(const StartupInputs& in, const PrintSink& print) {
  Directories d;
  d.APP_ENV = app_env_from(in.vexorant_env);
  // An exact match: any other name, "prod" included, gets the DEBUG lines.
  d.IS_PRODUCTION = d.APP_ENV == "production";
  d.BASE_DIR_OVERRIDE = in.vexorant_base_dir ? trim_path(*in.vexorant_base_dir) : "";
  d.RESOURCE_DIR_OVERRIDE = in.vexorant_resource_dir ? trim_path(*in.vexorant_resource_dir) : "";

  d.BASE_DIR = get_actual_base_dir(d.BASE_DIR_OVERRIDE, in);
  if (!d.IS_PRODUCTION) print("DEBUG: BASE_DIR fixed to: " + d.BASE_DIR);

  // No self-unpacking build exists, so the resources of an installed build lie beside the
  // executable, also when BASE_DIR is the parent of a "bin" directory.
  if (!d.RESOURCE_DIR_OVERRIDE.empty())
    d.RESOURCE_DIR = abspath(d.RESOURCE_DIR_OVERRIDE, in.working_dir);
  else
    d.RESOURCE_DIR = dirname(abspath(in.executable, in.working_dir));
  if (!d.IS_PRODUCTION) print("DEBUG: RESOURCE_DIR set to: " + d.RESOURCE_DIR);

  // The two folders hang on different roots. For /opt/app/bin/vx without overrides, CONFIG_DIR is
  // /opt/app/config but DEFAULTS_DIR is /opt/app/bin/defaults.
  d.CONFIG_DIR = join_path(d.BASE_DIR, "config");
  d.DEFAULTS_DIR = join_path(d.RESOURCE_DIR, "defaults");
  return d;
}

void init(const StartupInputs& in, PrintSink print, const std::function<void(const Directories&)>& before_changes) {
  static std::atomic<bool> started{false};
  // The flag is set before any work, so an init that throws later on cannot be tried again either.
  if (started.exchange(true)) throw std::logic_error("the directories are already settled");
  auto d = std::make_unique<Directories>(resolve_directories(in, print));
  // Nothing is published yet: the callback must use its argument, as directories() still throws
  // here.
  if (before_changes) before_changes(*d);
  g_print = std::move(print);
  g_directories.store(d.release(), std::memory_order_release);  // lives for the process
  // Runs last because directories() needs the stored pointer. If the migration throws, the
  // published values stay in place.
  migrate_configs(directories(), g_print);
}

const Directories& directories() {
  const Directories* d = g_directories.load(std::memory_order_acquire);
  if (!d) throw std::logic_error("the directories are not settled yet");
  return *d;
}

const PrintSink& print_sink() { return g_print; }

std::string get_config_path(const Directories& dirs, std::string_view file_name) {
  return join_path(dirs.CONFIG_DIR, file_name);
}

std::string get_config_path(std::string_view file_name) { return get_config_path(directories(), file_name); }

}  // namespace vx::foundation
