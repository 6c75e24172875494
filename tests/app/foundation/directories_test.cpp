// Directory resolution: environment name, base and resource directories from fake executable
// paths in temporary trees, overrides, and the lines printed while settling.
#include "app/foundation/directories.h"
#include "app/foundation/migration.h"
#include "foundation_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vx::foundation {
namespace {

using namespace vx::foundation::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An unset variable and a blank one differ: unset gives "development", while "   " is trimmed to
// an empty name. Neither is production, which needs the whole word after trimming and
// lower-casing, so "production-1" does not count.
TEST(AppEnv, TrimmedLowerCasedAndOnlyTheExactWordIsProduction) {
  struct Case {
    std::optional<std::string> env;
    std::string app_env;
    bool production;
  };
  const Case cases[] = {
      {std::nullopt, "development", false},
      {"production", "production", true},
      {"  PrODucTION \t\n", "production", true},
      {"\xc2\xa0production\xe3\x80\x80", "production", true},  // Unicode blanks are trimmed too
      {"prod", "prod", false},
      {"production-1", "production-1", false},
      {"", "", false},
      {"   ", "", false},
      {"Staging", "staging", false},
  };
  for (const Case& c : cases) {
    StartupInputs in;
    in.vexorant_env = c.env;
    // The path does not exist, which shows that settling the directories does not need the
    // executable to be there.
    in.executable = "/nonexistent/vx/vexorant";
    Directories d = resolve_directories(in, [](const std::string&) {});
    EXPECT_EQ(d.APP_ENV, c.app_env) << c.env.value_or("<unset>");
    EXPECT_EQ(d.IS_PRODUCTION, c.production) << c.env.value_or("<unset>");
  }
}

// A tree of entries (a trailing "/" makes a directory, anything else a file) with the executable
// at `exe`. The trees are deep enough that no examined directory lies outside them.
struct TreeCase {
  const char* name;
  std::vector<std::string> entries;
  std::string exe;
  std::optional<std::string> base_override;
  std::optional<std::string> resource_override;
  std::string base;      // expected BASE_DIR relative to the tree ("" = the tree itself)
  std::string resource;  // expected RESOURCE_DIR relative to the tree
};

// The search looks at the executable's directory and at most three parents. From a/b/c/d/e it
// reaches a/b but not a. When the directory found is named bin, in any case, its parent is taken.
// Resources do not follow the search: without an override they stay beside the executable.
TEST(BaseDir, ResolutionTable) {
  const TreeCase cases[] = {
      {"no marker anywhere: the executable's directory", {}, "a/b/c/d/e/vexorant", {}, {}, "a/b/c/d/e", "a/b/c/d/e"},
      {"own directory holds defaults", {"a/b/c/d/e/defaults/"}, "a/b/c/d/e/vexorant", {}, {}, "a/b/c/d/e", "a/b/c/d/e"},
      {"marker three levels up is found", {"a/b/Run_Vexorant.sh"}, "a/b/c/d/e/vexorant", {}, {}, "a/b", "a/b/c/d/e"},
      {"marker four levels up is not found", {"a/Run_Vexorant.bat"}, "a/b/c/d/e/vexorant", {}, {}, "a/b/c/d/e",
       "a/b/c/d/e"},
      {"the nearest marker wins", {"a/b/config/", "a/b/c/d/defaults/"}, "a/b/c/d/e/vexorant", {}, {}, "a/b/c/d",
       "a/b/c/d/e"},
      {"a plain file named config counts", {"a/b/c/d/config"}, "a/b/c/d/e/vexorant", {}, {}, "a/b/c/d", "a/b/c/d/e"},
      {"a broken name does not count", {"a/b/c/d/e/Run_Vexorant.sh.txt"}, "a/b/c/d/e/vexorant", {}, {}, "a/b/c/d/e",
       "a/b/c/d/e"},
      {"executable in BIN: parent, markers inside ignored", {"a/b/c/BIN/config/", "a/b/c/BIN/defaults/"},
       "a/b/c/BIN/vexorant", {}, {}, "a/b/c", "a/b/c/BIN"},
      {"executable in bin without any marker", {}, "a/b/c/bin/vexorant", {}, {}, "a/b/c", "a/b/c/bin"},
      {"marker in an ancestor named Bin: its parent", {"a/b/Bin/Run_Vexorant.sh"}, "a/b/Bin/x/vexorant", {}, {},
       "a/b", "a/b/Bin/x"},
      {"base override wins and moves no resources", {"a/b/c/d/e/defaults/"}, "a/b/c/d/e/vexorant", "elsewhere/data",
       {}, "elsewhere/data", "a/b/c/d/e"},
      {"override of blanks is no override", {"a/b/config/"}, "a/b/c/vexorant", " \t ", "  ", "a/b", "a/b/c"},
      {"overrides are trimmed and normalised", {}, "a/b/c/vexorant", "  x//y/./z/../base/ ", "r/../res//", "x/y/base",
       "res"},
      {"override of a missing directory is accepted", {}, "a/b/c/vexorant", "no/such/dir", "no/res", "no/such/dir",
       "no/res"},
  };
  for (const TreeCase& c : cases) {
    // Each case gets its own tree, so markers made for one cannot be found by the next.
    TempDir t;
    for (const std::string& e : c.entries) {
      if (e.back() == '/')
        fs::create_directories(t.path / e);
      else
        write_file(t.path / e, "");
    }
    StartupInputs in;
    in.executable = t / c.exe;
    // Relative overrides are made absolute against the working directory.
    in.working_dir = t.str();
    // Overrides go in untouched, to be trimmed and normalised by the code under test. "
    // x//y/./z/../base/ " loses its blanks, the doubled slash, the dot and the pair z/.., which
    // leaves x/y/base under the working directory.
    in.vexorant_base_dir = c.base_override;
    in.vexorant_resource_dir = c.resource_override;
    Directories d = resolve_directories(in, [](const std::string&) {});
    const std::string base = c.base.empty() ? t.str() : t / c.base;
    EXPECT_EQ(d.BASE_DIR, base) << c.name;
    EXPECT_EQ(d.RESOURCE_DIR, t / c.resource) << c.name;
    // The two derived folders hang on different roots: config on the base, defaults on the
    // resources. Moving the base by an override therefore leaves the defaults where they are.
    EXPECT_EQ(d.CONFIG_DIR, base + "/config") << c.name;
    EXPECT_EQ(d.DEFAULTS_DIR, t / c.resource + "/defaults") << c.name;
    EXPECT_TRUE(d.is_compiled);
  }
}

TEST(BaseDir, OverridesThatAreNotUtf8KeepTheirBytes) {
  StartupInputs in;
  in.executable = "/nonexistent/vx/vexorant";
  in.working_dir = "/w";
  // The byte E9 followed by "/" is not valid UTF-8. Trimming must still remove the blank and the
  // tab at the ends without replacing or dropping that byte, since a file name on Linux may hold
  // it.
  in.vexorant_base_dir = " /srv/caf\xe9/data\t";
  in.vexorant_resource_dir = "\xa0/srv/r\xe9s";  // a Latin-1 byte, not a Unicode blank
  Directories d = resolve_directories(in, [](const std::string&) {});
  EXPECT_EQ(d.BASE_DIR, "/srv/caf\xe9/data");
  // A lone A0 is not the UTF-8 form of the no-break space, which is C2 A0, so it is not trimmed.
  // The path then does not begin with "/" and counts as relative, which puts it under /w.
  EXPECT_EQ(d.RESOURCE_DIR, "/w/\xa0/srv/r\xe9s");
}

TEST(BaseDir, SearchEndsAtTheFileSystemRoot) {
  // A marker in the root of the machine would be found by the search from /opt and turn the
  // expected answer into "/", so the test is skipped there.
  for (const char* m : {"/Run_Vexorant.bat", "/Run_Vexorant.sh", "/config", "/defaults"})
    if (fs::exists(m)) GTEST_SKIP() << m << " exists on this machine";
  StartupInputs in;
  // The parent of "/" is "/" itself, so the climb has to stop there and give the root as the
  // answer.
  in.executable = "/vexorant";
  EXPECT_EQ(get_actual_base_dir("", in), "/");
  in.executable = "/opt/vexorant";
  EXPECT_EQ(get_actual_base_dir("", in), "/opt");
}

TEST(BaseDir, RelativeExecutablePathIsMadeAbsolute) {
  TempDir t;
  StartupInputs in;
  // There is no folder sub in the tree, so "sub/.." has to be resolved from the text of the path
  // and not by asking the file system.
  in.executable = "./sub/../app/vexorant";
  in.working_dir = t.str();
  EXPECT_EQ(get_actual_base_dir("", in), t / "app");
}

TEST(Settle, PrintsItsLinesOutsideProductionAndNothingInProduction) {
  TempDir t;
  write_file(t.path / "users.json", "{}");
  StartupInputs in;
  in.executable = "/nonexistent/vx/vexorant";
  in.vexorant_base_dir = t.str();
  in.vexorant_resource_dir = t / "res";

  Capture dev;
  Directories d = resolve_directories(in, dev.sink());
  migrate_configs(d, dev.sink());
  // The exact order shows the steps: both directories are settled first, then the configuration
  // folder is made, and only then is users.json moved in from the base directory.
  EXPECT_THAT(dev.lines(), ElementsAre("DEBUG: BASE_DIR fixed to: " + t.str(),
                                       "DEBUG: RESOURCE_DIR set to: " + (t / "res"), "DEBUG: Starting migrate_configs",
                                       "DEBUG: Ensuring config dir: " + (t / "config"),
                                       "DEBUG: Created config directory: " + (t / "config"),
                                       "DEBUG: Migrating users.json...", "DEBUG: Migrated users.json successfully.",
                                       "DEBUG: Finished migrate_configs"));

  // A second tree is needed because users.json in the first has already been migrated, and a run
  // with nothing left to do would prove little about silence.
  TempDir t2;
  write_file(t2.path / "users.json", "{}");
  in.vexorant_base_dir = t2.str();
  in.vexorant_env = " PRODUCTION";
  Capture prod;
  Directories p = resolve_directories(in, prod.sink());
  migrate_configs(p, prod.sink());
  EXPECT_THAT(prod.lines(), IsEmpty());
  // An empty list of lines would also result if nothing had been done, so the migrated file is
  // checked as well.
  EXPECT_TRUE(fs::exists(t2.path / "config" / "users.json"));  // the work is done, silently
}

TEST(ConfigPath, JoinsWithoutTesting) {
  // Only CONFIG_DIR is filled in, because the join uses no other field. ".." stays in the result:
  // the path is neither normalised nor kept inside the folder.
  Directories d;
  d.CONFIG_DIR = "/base/config";
  EXPECT_EQ(get_config_path(d, "users.json"), "/base/config/users.json");
  EXPECT_EQ(get_config_path(d, "../x.json"), "/base/config/../x.json");
}

}  // namespace
}  // namespace vx::foundation
