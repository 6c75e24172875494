// Atomic file replacement, random texts and named mutexes.
#include "platform/os/files.h"
#include "platform/os/named_mutex.h"
#include "platform/os/random.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include <regex>
#include <set>

namespace fs = std::filesystem;
using namespace vx::os;

namespace {
using TempDir = vx::test_support::TempDir;
}  // namespace

TEST(AtomicWrite, ReplacesContentAndLeavesNoTemporaryFile) {
  TempDir d;
  fs::path f = d.path / "a.json";
  atomic_write_file(f, "one");
  atomic_write_file(f, "two");
  EXPECT_EQ(read_file(f), "two");
  // Counts the directory's entries: after two saves only "a.json" may be there, so a temporary
  // file left by either save would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, LeftoversOfDeadWritersAreRemovedAndNothingElse) {
  TempDir d;
  // These are to be removed: a leading dot, a file name, ".tmp-" and then exactly 8 or 16
  // lowercase hex digits.
  for (const char* name : {".a.json.tmp-0123abcd", ".dashboards.json.tmp-ffffffff", ".b.json.tmp-0123456789abcdef"}) std::ofstream(d.path / name) << "{";
  // Each name misses the pattern in one way: 7, 9 or 17 digits, a "z" among the digits, no leading
  // dot, or no file name before ".tmp-".
  const char* kept[] = {"a.json", ".a.json.tmp-0123abc", ".a.json.tmp-0123abcz", "a.json.tmp-0123abcd", ".tmp-0123abcd", ".a.json.tmp-0123abcd0",
                        ".a.json.tmp-0123456789abcdef0"};
  for (const char* name : kept) std::ofstream(d.path / name) << "{";
  // The name fits the pattern, but it is a directory, so it must stay and is not counted among the
  // three removed.
  fs::create_directory(d.path / ".b.json.tmp-00000000");
  auto removed = remove_atomic_write_leftovers(d.path);
  EXPECT_EQ(removed.size(), 3u);
  EXPECT_FALSE(fs::exists(d.path / ".a.json.tmp-0123abcd"));
  EXPECT_FALSE(fs::exists(d.path / ".b.json.tmp-0123456789abcdef"));
  EXPECT_FALSE(fs::exists(d.path / ".dashboards.json.tmp-ffffffff"));
  for (const char* name : kept) EXPECT_TRUE(fs::exists(d.path / name)) << name;
  EXPECT_TRUE(fs::exists(d.path / ".b.json.tmp-00000000"));
  // A missing folder counts as having no leftovers and does not throw.
  EXPECT_TRUE(remove_atomic_write_leftovers(d.path / "missing").empty());
}

TEST(AtomicWrite, ExplicitModeIsApplied) {
  TempDir d;
  fs::path f = d.path / "secret.json";
  atomic_write_file(f, "x", 0600);
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving just the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, FailureLeavesTargetUntouched) {
  TempDir d;
  fs::path f = d.path / "missing-dir" / "a.json";
  EXPECT_THROW(atomic_write_file(f, "x"), std::system_error);
  EXPECT_FALSE(fs::exists(f));
  // A directory standing where the file should go cannot be replaced; it stays as it is.
  fs::create_directories(d.path / "dir");
  EXPECT_THROW(atomic_write_file(d.path / "dir", "x"), std::system_error);
  EXPECT_TRUE(fs::is_directory(d.path / "dir"));
  // Only "dir" may remain: neither failed save may leave a temporary file here, and the first must
  // not have created "missing-dir" on its way.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 1);
}

TEST(Random, UuidFormsAndUniqueness) {
  // Besides the grouping, this fixes the two marked positions of a version 4 UUID: the third group
  // starts with 4 and the fourth with 8, 9, a or b.
  std::regex canon("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string u = uuid4();
    EXPECT_TRUE(std::regex_match(u, canon)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
  // 32 is the 36 characters of the usual form less its four hyphens.
  EXPECT_EQ(uuid4_hex().size(), 32u);
  std::string t = random_text(500, "ab");
  EXPECT_EQ(t.size(), 500u);
  EXPECT_EQ(t.find_first_not_of("ab"), std::string::npos);
}

TEST(NamedMutex, SameNameSameMutex) {
  // Compares addresses, since two separate mutexes for one name would not exclude each other.
  EXPECT_EQ(&named_mutex("users.json"), &named_mutex("users.json"));
  EXPECT_NE(&named_mutex("users.json"), &named_mutex("alarms.json"));
}
