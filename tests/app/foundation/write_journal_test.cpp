// Several files replaced as one: a failure at any step leaves every file as it was, a process
// that dies at any step leaves files that the next start-up makes all new (or, when a new file
// has gone missing, all old), and the start-up removes what dead writers left.
#include "app/foundation/write_journal.h"

#include "platform/os/files.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>

namespace vx::foundation {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Every file below `dir` with its bytes.
std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = os::read_file(e.path());
  return out;
}

// a.json and sub/b.json exist, c.json does not; the replacement writes all three.
class Replacement : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::put_file(dir.path / "a.json", "old a");
    test_support::put_file(dir.path / "sub" / "b.json", "old b");
    test_support::put_file(dir.path / "keep.json", "untouched");
    before = files_of(dir.path);
    after = before;
    after["a.json"] = "new a";
    after["sub/b.json"] = "new b";
    after["c.json"] = "new c";
  }
  std::vector<FileReplacement> files() const {
    return {{(dir.path / "a.json").string(), "new a", 0600},
            {(dir.path / "sub" / "b.json").string(), "new b", std::nullopt},
            {(dir.path / "c.json").string(), "new c", 0600}};
  }
  // The replacement in a child process that dies (as if killed) at the given moment.
  void die_at(ReplaceStep step, std::size_t index) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        replace_files_as_one(dir.path.string(), files(), [&](ReplaceStep s, std::size_t i) {
          if (s == step && i == index) ::_exit(9);
        });
      } catch (...) {
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the child did not stop where asked";
  }
  // A start-up: journals settled, then the leftovers of dead writers removed.
  std::vector<std::string> start_up() {
    std::vector<std::string> lines = finish_interrupted_replacements(dir.path.string());
    for (const fs::path& d : {dir.path, dir.path / "sub"}) remove_write_leftovers(d);
    return lines;
  }
  TempDir dir;
  std::map<std::string, std::string> before, after;
};

TEST_F(Replacement, AllFilesAreWrittenAndNothingElseIsLeft) {
  replace_files_as_one(dir.path.string(), files());
  EXPECT_EQ(files_of(dir.path), after);
  EXPECT_EQ(fs::status(dir.path / "c.json").permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(start_up().empty());
}

TEST_F(Replacement, AFailureAtAnyStepLeavesEveryFileAsItWas) {
  for (ReplaceStep step : {ReplaceStep::write, ReplaceStep::rename})
    for (std::size_t at = 0; at < 3; ++at) {
      SCOPED_TRACE(std::to_string(static_cast<int>(step)) + "/" + std::to_string(at));
      EXPECT_THROW(replace_files_as_one(dir.path.string(), files(),
                                        [&](ReplaceStep s, std::size_t i) {
                                          if (s == step && i == at) throw std::runtime_error("disk full");
                                        }),
                   std::runtime_error);
      EXPECT_EQ(files_of(dir.path), before);
    }
}

TEST_F(Replacement, AWriterThatDiesAtAnyStepLeavesAllOldOrAllNewAfterTheStartUp) {
  struct Case {
    ReplaceStep step;
    std::size_t at;
    bool written;  // the journal stood: the start-up finishes the write
  } cases[] = {{ReplaceStep::write, 0, false}, {ReplaceStep::write, 2, false}, {ReplaceStep::rename, 0, true},
               {ReplaceStep::rename, 1, true}, {ReplaceStep::rename, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.step)) + "/" + std::to_string(c.at));
    for (const auto& [name, bytes] : before) test_support::put_file(dir.path / name, bytes);
    fs::remove(dir.path / "c.json");
    die_at(c.step, c.at);
    const std::vector<std::string> lines = start_up();
    EXPECT_EQ(files_of(dir.path), c.written ? after : before);
    if (c.written) EXPECT_THAT(lines, ::testing::ElementsAre("[Startup] Finished the interrupted write of 3 files: a.json, sub/b.json, c.json"));
    else EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(start_up().empty()) << "settled once";
  }
}

TEST_F(Replacement, ANewFileMissingAtStartUpPutsEveryTargetBack) {
  die_at(ReplaceStep::rename, 1);  // a.json already new
  for (const auto& e : fs::directory_iterator(dir.path / "sub"))
    if (e.path().filename().string().find(".staged-") != std::string::npos) fs::remove(e.path());
  const std::vector<std::string> lines = start_up();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("[Startup] Undid the interrupted write of 3 files (sub/.b.json.staged-"));
  EXPECT_EQ(files_of(dir.path), before);
}

TEST(WriteLeftovers, EveryWritersNamingIsRemovedAndNothingElse) {
  TempDir dir;
  const char* leftovers[] = {".a.json.tmp-0123abcd", ".a.json.tmp-0123456789abcdef", ".a.json.staged-0123456789abcdef",
                             ".a.json.before-0123456789abcdef", "x.csv.cache.db.tmp-4242-0"};
  const char* kept[] = {"a.json", "notes.tmp-keep", ".a.json.staged-0123", "x.csv.cache.db.tmp-42-", ".staged-0123456789abcdef",
                        "a.json.tmp-4242-x"};
  for (const char* name : leftovers) test_support::put_file(dir.path / name, "{");
  for (const char* name : kept) test_support::put_file(dir.path / name, "{");
  EXPECT_EQ(remove_write_leftovers(dir.path).size(), std::size(leftovers));
  for (const char* name : leftovers) EXPECT_FALSE(fs::exists(dir.path / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(dir.path / name)) << name;
}

}  // namespace
}  // namespace vx::foundation
