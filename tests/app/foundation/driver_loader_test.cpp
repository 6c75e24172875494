// Driver search path set-up, with the operating system's name given, so that the Windows branch
// runs on any machine.
#include "app/foundation/driver_loader.h"
#include "foundation_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx::foundation {
namespace {

using namespace vx::foundation::testing;

// Checks when driver_search_path answers with a new PATH, and that setup_drivers puts that answer
// into the process environment. The table builds a fresh tree for each case and passes the system
// name and the old PATH as arguments, so nothing global changes there. The second test does alter
// the real PATH and restores it in its last statement.
TEST(DriverSearchPath, Table) {
  struct Case {
    const char* name;
    const char* os;
    std::vector<std::string> entries;  // trailing "/" makes a directory
    std::optional<std::string> path;
    // False means the answer must be no value at all, not the old path handed back unchanged.
    bool changes;
  };
  const std::string pg = "static/db_drivers/windows/postgresql/";
  const Case cases[] = {
      {"Linux never changes PATH", "Linux", {pg + "libpq.dll", "static/db_drivers/linux/x.so"}, "/usr/bin", false},
      {"macOS never changes PATH", "Darwin", {"static/db_drivers/macos/postgresql/libpq.dylib"}, "/usr/bin", false},
      {"Windows without a windows folder", "Windows", {"static/db_drivers/linux/x.so"}, "C:\\W", false},
      {"Windows without a postgresql folder", "Windows", {"static/db_drivers/windows/"}, "C:\\W", false},
      {"Windows with an empty postgresql folder", "windows", {pg}, "C:\\W", false},
      {"Windows with a plain file named postgresql", "Windows", {"static/db_drivers/windows/postgresql"}, "C:\\W",
       false},
      {"Windows with libraries, any letter case", "WINDOWS", {pg + "libpq.dll"}, "C:\\W", true},
      {"a sub-folder is an entry too", "Windows", {pg + "bin/"}, "C:\\W", true},
      {"no PATH at all", "Windows", {pg + "libpq.dll"}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    TempDir t;
    for (const std::string& e : c.entries) {
      // back() needs a non-empty string, so no case may list an empty entry.
      if (e.back() == '/')
        fs::create_directories(t.path / e);
      else
        write_file(t.path / e, "");
    }
    std::optional<std::string> got = driver_search_path(t.str(), c.os, c.path);
    if (!c.changes) {
      EXPECT_FALSE(got.has_value()) << c.name;
      continue;
    }
    // A missing PATH counts as empty text here, so the last case expects the folder followed by a
    // bare ";".
    EXPECT_EQ(got, t / "static/db_drivers/windows/postgresql" + ";" + c.path.value_or("")) << c.name;
  }
}

TEST(SetupDrivers, ChangesTheProcessPathOnWindowsOnlyAndEachCallPrependsAgain) {
  TempDir t;
  write_file(t.path / "static/db_drivers/windows/postgresql/libpq.dll", "");
  write_file(t.path / "static/db_drivers/linux/libpq.so", "");
  // Copied into a string, because the pointer from getenv may go stale once PATH is set again.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setup_drivers(t.str());  // this machine's own system
  EXPECT_EQ(std::getenv("PATH"), saved);
  const std::string pg = t / "static/db_drivers/windows/postgresql";
  setup_drivers(t.str(), "Windows");
  setup_drivers(t.str(), "Windows");
  // The separator is ";" even on this machine, since it follows the system name given and not the
  // real one.
  EXPECT_EQ(std::string(std::getenv("PATH")), pg + ";" + pg + ";" + saved);
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace vx::foundation
