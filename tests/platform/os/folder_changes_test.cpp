// Changes to the files of watched folders: every way another program changes a file is told,
// by its path, once; nothing is told of a folder not watched; a watched folder that goes makes
// the next look answer that anything may have changed.
#include "platform/os/files.h"
#include "platform/os/folder_changes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vx::os::FolderChanges;

namespace {

// Drains the pending changes into a list, in the order they are told. The result of take() goes to
// `complete` when the caller passes one; false means the paths alone don't cover what may have
// changed.
std::vector<std::string> taken(FolderChanges& changes, bool* complete = nullptr) {
  std::vector<std::string> paths;
  const bool all = changes.take([&](const std::string& path) { paths.push_back(path); });
  if (complete) *complete = all;
  return paths;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the change has fully happened when this returns.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

}  // namespace

TEST(FolderChanges, EveryKindOfChangeIsToldByItsPath) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> change;
  };
  const Case cases[] = {
      {"written in place", [](const fs::path& f) { write(f, R"({"v": 2})"); }},
      {"replaced by a rename", [](const fs::path& f) { vx::os::atomic_write_file(f, R"({"v": 3})"); }},
      {"removed", [](const fs::path& f) { fs::remove(f); }},
      {"given other permissions", [](const fs::path& f) { ::chmod(f.c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vx::test_support::TempDir dir;
    const fs::path file = dir.path / "users.json";
    // Written before the watch starts, so making the file is not a change to be told and the first
    // look must come back empty.
    write(file, R"({"v": 1})");
    FolderChanges changes;
    ASSERT_TRUE(changes.watch(dir.path.string()));
    EXPECT_TRUE(taken(changes).empty());
    c.change(file);
    bool complete = false;
    const std::vector<std::string> paths = taken(changes, &complete);
    EXPECT_TRUE(complete);
    ASSERT_FALSE(paths.empty());
    // Only the last path is compared, because one change may be told in several steps: a
    // replacement by rename can involve other names in the folder before it reaches the target.
    EXPECT_EQ(paths.back(), file.string());
    EXPECT_TRUE(taken(changes).empty()) << "told once";
  }
}

TEST(FolderChanges, AFileMadeInAWatchedFolderIsToldAndNothingOfOtherFolders) {
  vx::test_support::TempDir dir;
  fs::create_directory(dir.path / "watched");
  fs::create_directory(dir.path / "other");
  FolderChanges changes;
  ASSERT_TRUE(changes.watch((dir.path / "watched").string()));
  // A folder that does not exist is refused with false, and the watch already set on the other
  // folder must go on working, as the later write shows.
  EXPECT_FALSE(changes.watch((dir.path / "missing").string()));
  // The unwatched folder is written and looked at first; if both writes came before one look, a
  // stray path could hide behind the expected last one.
  write(dir.path / "other" / "a.json", "{}");
  EXPECT_TRUE(taken(changes).empty());
  write(dir.path / "watched" / "a.json", "{}");
  const std::vector<std::string> paths = taken(changes);
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.back(), (dir.path / "watched" / "a.json").string());
}

TEST(FolderChanges, AWatchedFolderThatGoesMeansAnythingMayHaveChanged) {
  // Removing and renaming are separate cases because a renamed folder still exists under its new
  // name, yet the watched path no longer leads to it.
  for (const bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed" : "removed");
    vx::test_support::TempDir dir;
    const fs::path folder = dir.path / "config";
    fs::create_directory(folder);
    FolderChanges changes;
    ASSERT_TRUE(changes.watch(folder.string()));
    if (renamed) fs::rename(folder, dir.path / "config.old");
    else fs::remove(folder);
    // Starts as true so that the false expected below can only have come from take().
    bool complete = true;
    taken(changes, &complete);
    EXPECT_FALSE(complete);
    // A folder of that name made again is watched anew.
    fs::create_directory(folder);
    ASSERT_TRUE(changes.watch(folder.string()));
    // Clears anything still pending from the old folder or the new watch, so the next look speaks
    // only of the file written after it.
    taken(changes);
    write(folder / "users.json", "{}");
    const std::vector<std::string> paths = taken(changes, &complete);
    EXPECT_TRUE(complete);
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.back(), (folder / "users.json").string());
  }
}
