// The start-up housekeeping on a real base directory: temporary files, uploads kept by the file
// connections that name them (with their caches), orphans deleted, and a registry that cannot
// be read, or is not there, deleting nothing.
#include "data/sources/upload_cleanup.h"

#include "data/sources/connection_registry.h"
#include "support/fixture_files.h"
#include "support/foundation_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace vx::sources {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using vx::test_support::write_file;

vx::testing::FoundationEnvironment* const g_env = vx::testing::foundation_environment();

class Cleanup : public ::testing::Test {
 protected:
  // The base directory is shared by the tests, so each starts without uploads, temporary files or
  // a registry. Draining the lines here keeps earlier output out of what run() returns.
  void SetUp() override {
    std::error_code ec;
    for (const char* dir : {"DataSet", "uploads", "config"}) fs::remove_all(g_env->base() / dir, ec);
    g_env->take_lines();
  }
  static fs::path base() { return g_env->base(); }
  static fs::path uploads() { return base() / "DataSet" / "uploads"; }
  // Returns the path as text, ready to be used as a connection's database. It counts on write_file
  // to make the folders that SetUp removed.
  static std::string put(const fs::path& p) {
    write_file(p, "x");
    return p.string();
  }
  static void registry(const Json& value) { vx::test_support::write_json_file(g_env->config_dir() / kRegistryFile, value); }
  // The smallest registry with one connection: provider, then "connections", then an object with
  // id and database. Callers take the inner provider object out of it to merge several providers
  // into one registry.
  static Json file_source(const std::string& provider, const Json& database) {
    return {{provider, {{"connections", Json::array({Json{{"id", "1"}, {"database", database}}})}}}};
  }
  static std::vector<std::string> run() {
    cleanup_system_files(base().string());
    return g_env->take_lines();
  }
};

TEST_F(Cleanup, KeepsWhatConnectionsNameAndDeletesTheRest) {
  const std::string used = put(uploads() / "aaaa_satis.xlsx");
  // No connection names this file; it survives because its name is that of a used upload followed
  // by ".cache.db".
  const std::string cache = put(uploads() / "aaaa_satis.xlsx.cache.db");
  const std::string moved = put(uploads() / "bbbb_stok.db");
  const std::string orphan = put(uploads() / "cccc_eski.csv");
  const std::string only_pg = put(uploads() / "dddd_pg.db");
  const std::string other_case = put(uploads() / "eeee_Rapor.csv");
  const std::string hidden = put(uploads() / ".keep");
  fs::create_directories(uploads() / "sub");
  // The "/./" makes the text differ from the path on disk, so the two must be compared as paths,
  // not as raw strings.
  Json config = file_source("excel", uploads().string() + "/./aaaa_satis.xlsx");
  config["excel"]["connections"].push_back({{"id", "2"}, {"database", used}});  // the same file twice
  // Differs from eeee_Rapor.csv on disk in one capital letter. Names are compared with case, so
  // this reference does not protect that file.
  config["excel"]["connections"].push_back({{"id", "3"}, {"database", uploads().string() + "/eeee_rapor.csv"}});
  config["excel"]["connections"].push_back({{"id", "4"}, {"database", ""}});
  config["excel"]["connections"].push_back({{"id", "5"}});
  // An installation moved elsewhere: the file's own name still keeps it.
  config["sqlite"] = file_source("sqlite", "/old/place/DataSet/uploads/bbbb_stok.db")["sqlite"];
  // The database of a server connection is not a file reference, even when its text happens to be
  // the path of an upload.
  config["postgresql"] = file_source("postgresql", only_pg)["postgresql"];
  registry(config);

  // Three distinct files, each counted by full path and by own name, account for the 6:
  // aaaa_satis.xlsx, eeee_rapor.csv and bbbb_stok.db. The repeated, empty and absent databases add
  // nothing. Kept are the used file, its cache and the moved one; deleted are the orphan, the
  // PostgreSQL one and eeee_Rapor.csv. The hidden file and the folder enter neither count.
  const auto lines = run();
  EXPECT_THAT(lines, ElementsAre("--- System Cleanup Started ---", "[Cleanup] Target Uploads Dir: " + uploads().string(),
                                 "[Cleanup] Found 6 active files references.",
                                 "[Cleanup] Deleted 3 unused files. Kept 3 active files.", "--- System Cleanup Finished ---"));
  for (const std::string& kept : {used, cache, moved, hidden}) EXPECT_TRUE(fs::exists(kept)) << kept;
  for (const std::string& gone : {orphan, only_pg, other_case}) EXPECT_FALSE(fs::exists(gone)) << gone;
  EXPECT_TRUE(fs::is_directory(uploads() / "sub"));
}

TEST_F(Cleanup, TemporaryFilesGoButHiddenNamesAndFoldersStay) {
  const fs::path temp = base() / "DataSet" / "temp";
  const std::string work = put(temp / "studio_1.parquet");
  const std::string hidden = put(temp / ".lock");
  put(temp / "session" / "inner.json");
  // The link points at a file that the same run deletes, so the clean-up must cope with a link
  // whose target may already be gone.
  fs::create_symlink(work, temp / "link.parquet");
  const auto lines = run();
  EXPECT_FALSE(fs::exists(work));
  // symlink_status looks at the link itself. A plain exists() follows it and would report false
  // once the target is gone, even with the link still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "link.parquet")));
  EXPECT_TRUE(fs::exists(hidden));
  EXPECT_TRUE(fs::exists(temp / "session" / "inner.json"));
  // Neither uploads folder exists: the older one is named, nothing else is reported.
  EXPECT_THAT(lines, ElementsAre("--- System Cleanup Started ---", "[Cleanup] Target Uploads Dir: " + (base() / "uploads").string(),
                                 "--- System Cleanup Finished ---"));
}

TEST_F(Cleanup, AnUnreadableOrMissingRegistryDeletesNoUpload) {
  struct Case {
    std::optional<std::string> file;
    std::string reason;
  } cases[] = {
      {std::nullopt, "registry file not found"},
      {std::string("{ not json"), ""},
      {std::string(""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.value_or("<none>"));
    // Written anew for each case, since an upload lost in one case must not disturb the next.
    const std::string upload = put(uploads() / "ffff_x.csv");
    vx::test_support::put_file(g_env->config_dir() / kRegistryFile, c.file);
    const auto lines = run();
    EXPECT_TRUE(fs::exists(upload));
    // Start, target folder and error: the run ends at the error, before the summary and the
    // closing line. The assertion also guards the index used below.
    ASSERT_EQ(lines.size(), 3u) << "no closing line";
    EXPECT_THAT(lines[2], ::testing::StartsWith("[Cleanup] Error reading db_config for cleanup: " + c.reason));
  }
}

// SetUp removed DataSet and put() creates just base/uploads, which is what makes the clean-up fall
// back to the older folder. The same rules for keeping and deleting hold there.
TEST_F(Cleanup, TheOlderUploadsFolderWhenTheNewOneIsMissing) {
  const std::string used = put(base() / "uploads" / "gggg_a.db");
  const std::string orphan = put(base() / "uploads" / "hhhh_b.db");
  registry(file_source("sqlite", used));
  const auto lines = run();
  EXPECT_EQ(lines[1], "[Cleanup] Target Uploads Dir: " + (base() / "uploads").string());
  EXPECT_TRUE(fs::exists(used));
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_EQ(lines[3], "[Cleanup] Deleted 1 unused files. Kept 1 active files.");
}

}  // namespace
}  // namespace vx::sources
