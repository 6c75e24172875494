// Creation of the configuration directory and the move of legacy configuration files.
#include "app/foundation/migration.h"
#include "foundation_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace vx::foundation {
namespace {

using namespace vx::foundation::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Runs ensure_config_dir and migrate_configs on temporary trees and compares the files and the
// exact printed lines, whose order shows the order of the work. migrate_configs sees to the folder
// first and then goes through its table of legacy names. Failures are printed and not thrown, so
// they show only in the lines and in files left where they were. dirs_at sets the base and the
// configuration folder separately, which lets one test put them on different file systems.
Directories dirs_at(const fs::path& base, const fs::path& config) {
  Directories d;
  d.APP_ENV = "development";
  d.BASE_DIR = base.string();
  d.CONFIG_DIR = config.string();
  return d;
}

TEST(EnsureConfigDir, CreatesMissingParentsAndLeavesAnyExistingEntryAlone) {
  TempDir t;
  Capture c;
  const fs::path deep = t.path / "x" / "y" / "config";
  ensure_config_dir(dirs_at(t.path, deep), c.sink());
  EXPECT_TRUE(fs::is_directory(deep));
  // take also empties the capture, so each step below is compared with its own lines only.
  EXPECT_THAT(c.take(), ElementsAre("DEBUG: Ensuring config dir: " + deep.string(),
                                    "DEBUG: Created config directory: " + deep.string()));

  ensure_config_dir(dirs_at(t.path, deep), c.sink());
  EXPECT_THAT(c.take(), ElementsAre("DEBUG: Ensuring config dir: " + deep.string()));

  // A plain file of that name is an existing entry too: nothing is created, nothing reported.
  write_file(t.path / "config", "");
  ensure_config_dir(dirs_at(t.path, t.path / "config"), c.sink());
  EXPECT_TRUE(fs::is_regular_file(t.path / "config"));
  EXPECT_THAT(c.take(), ElementsAre("DEBUG: Ensuring config dir: " + (t / "config")));
}

TEST(EnsureConfigDir, FailureIsReportedOnlyOutsideProductionAndNeverThrown) {
  TempDir t;
  write_file(t.path / "file", "");
  // The parent is a plain file, so creating the folder fails whatever rights the test runs with.
  Directories d = dirs_at(t.path, t.path / "file" / "config");
  Capture c;
  ensure_config_dir(d, c.sink());
  // Only the start is compared, because the rest of the line is the error's own text.
  EXPECT_THAT(c.take(), ElementsAre("DEBUG: Ensuring config dir: " + d.CONFIG_DIR,
                                    StartsWith("DEBUG: Error creating config directory: ")));
  // The same failure again: in production it leaves no line, and an exception would still fail the
  // test.
  d.IS_PRODUCTION = true;
  ensure_config_dir(d, c.sink());
  EXPECT_THAT(c.take(), IsEmpty());
}

TEST(MigrateConfigs, MovesOnlyLegacyFilesInTableOrderAndNeverOverwrites) {
  TempDir t;
  // Created in an order other than the table's, to show the table's order is followed.
  write_file(t.path / "users.json", "users-old");
  write_file(t.path / "ai_settings.json", "ai-old");
  write_file(t.path / "db_config.json", "db-old");
  write_file(t.path / "erp_apps.json", "not legacy");
  // This name now exists in the old and the new place, which is the case that must not be
  // overwritten.
  write_file(t.path / "config" / "db_config.json", "db-new");
  Capture c;
  const Directories d = dirs_at(t.path, t.path / "config");
  migrate_configs(d, c.sink());
  // Two names leave no line: db_config.json already has a target, and erp_apps.json is not in the
  // table. ai_settings.json comes before users.json although it was created after it.
  EXPECT_THAT(c.lines(), ElementsAre("DEBUG: Starting migrate_configs", "DEBUG: Ensuring config dir: " + d.CONFIG_DIR,
                                     "DEBUG: Migrating ai_settings.json...",
                                     "DEBUG: Migrated ai_settings.json successfully.",
                                     "DEBUG: Migrating users.json...", "DEBUG: Migrated users.json successfully.",
                                     "DEBUG: Finished migrate_configs"));
  EXPECT_EQ(os::read_file(t.path / "config" / "users.json"), "users-old");
  EXPECT_EQ(os::read_file(t.path / "config" / "ai_settings.json"), "ai-old");
  EXPECT_FALSE(fs::exists(t.path / "users.json"));
  // Present in both places: both stay as they were.
  EXPECT_EQ(os::read_file(t.path / "db_config.json"), "db-old");
  EXPECT_EQ(os::read_file(t.path / "config" / "db_config.json"), "db-new");
  EXPECT_TRUE(fs::exists(t.path / "erp_apps.json"));
  EXPECT_FALSE(fs::exists(t.path / "config" / "erp_apps.json"));
}

TEST(MigrateConfigs, AFailedMoveIsReportedAndTheOtherNamesStillProcessed) {
  TempDir t;
  // A plain file named config stops every move into it.
  write_file(t.path / "config", "");
  write_file(t.path / "alarms.json", "a");
  write_file(t.path / "users.json", "u");
  Capture c;
  // An entry named config exists, so the first step reports no error; the trouble appears only
  // when a file is moved. The error for alarms.json must not keep users.json from being tried.
  migrate_configs(dirs_at(t.path, t.path / "config"), c.sink());
  EXPECT_THAT(c.lines(),
              ElementsAre("DEBUG: Starting migrate_configs", "DEBUG: Ensuring config dir: " + (t / "config"),
                          "DEBUG: Migrating alarms.json...", StartsWith("DEBUG: Error migrating alarms.json: "),
                          "DEBUG: Migrating users.json...", StartsWith("DEBUG: Error migrating users.json: "),
                          "DEBUG: Finished migrate_configs"));
  // A failed move has to leave the source whole, or the only copy of the settings would be gone.
  EXPECT_EQ(os::read_file(t.path / "alarms.json"), "a");
  EXPECT_EQ(os::read_file(t.path / "users.json"), "u");
}

TEST(MigrateConfigs, AcrossFileSystemsCopiesTimesAndPermissionBits) {
  TempDir t;
  // The random part keeps runs at the same time from sharing a folder in /dev/shm.
  const fs::path other = fs::path("/dev/shm") / ("vx-foundation-" + os::random_hex(6));
  struct stat a {}, b {};
  // A rename works only within one file system, so the move has to copy the file and remove the
  // source. With equal device numbers that path would not be taken, and the test is skipped.
  if (::stat(t.path.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  fs::create_directories(other);
  write_file(t.path / "smtp_config.json", "smtp");
  fs::permissions(t.path / "smtp_config.json", fs::perms::owner_read | fs::perms::owner_write);
  // Access and modification time are set far in the past, so a copy stamped with the current time
  // would be noticed.
  struct utimbuf times {1000000000, 1000000000};
  ASSERT_EQ(::utime((t.path / "smtp_config.json").c_str(), &times), 0);

  Capture c;
  migrate_configs(dirs_at(t.path, other / "config"), c.sink());
  const fs::path moved = other / "config" / "smtp_config.json";
  EXPECT_EQ(os::read_file(moved), "smtp");
  EXPECT_FALSE(fs::exists(t.path / "smtp_config.json"));
  struct stat m {};
  ASSERT_EQ(::stat(moved.c_str(), &m), 0);
  // The mask removes the file-type bits, leaving the permissions set above.
  EXPECT_EQ(m.st_mode & 0777, 0600u);
  EXPECT_EQ(m.st_mtime, 1000000000);
  EXPECT_THAT(c.lines(), ::testing::Contains("DEBUG: Migrated smtp_config.json successfully."));
  // This folder lies outside `t`, so it is removed by hand.
  fs::remove_all(other);
}

}  // namespace
}  // namespace vx::foundation
