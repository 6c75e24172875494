// What the atomic save asks of the disk, seen at the C library's door: this test program's own
// fsync, fdatasync and rename stand in front of the library's (they pass every call on) and,
// while a test watches its thread, note which file each call meets. A save whose new content is
// not synced before it is renamed over the target, or whose folder is not synced after, could
// lose the content or the rename on a crash, and fails here.
#include "platform/os/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Call {
  enum Kind { sync, rename } kind;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;  // of the synced file, as the sync found it
  std::string to;  // where a rename put the file
};

thread_local bool watched = false;
thread_local std::vector<Call>* calls = nullptr;

template <class Fn>
Fn next_of(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

void note_sync(int fd) {
  if (!watched) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0) calls->push_back({Call::sync, st.st_dev, st.st_ino, st.st_size, {}});
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto next = next_of<int (*)(int)>("fsync");
  note_sync(fd);
  return next(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto next = next_of<int (*)(int)>("fdatasync");
  note_sync(fd);
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto next = next_of<int (*)(const char*, const char*)>("rename");
  if (watched) {
    struct stat st {};
    if (::lstat(from, &st) == 0) calls->push_back({Call::rename, st.st_dev, st.st_ino, 0, to});
  }
  return next(from, to);
}

namespace {

namespace fs = std::filesystem;

// The calls the thread makes while `fn` runs.
template <class Fn>
std::vector<Call> calls_during(Fn&& fn) {
  std::vector<Call> seen;
  calls = &seen;
  watched = true;
  fn();
  watched = false;
  calls = nullptr;
  return seen;
}

TEST(AtomicWrite, TheNewContentIsSyncedBeforeItsRenameAndTheFolderAfter) {
  struct Case {
    const char* name;
    std::size_t bytes;
    bool target_exists;
    std::optional<unsigned> mode;
  } cases[] = {
      {"a new file", 100, false, std::nullopt},
      {"over an existing file", 100, true, std::nullopt},
      {"empty content", 0, true, std::nullopt},
      {"four MiB", std::size_t(4) << 20, true, std::nullopt},
      {"owner-only", 10, false, 0600u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vx::test_support::TempDir dir;
    const fs::path target = dir.path / "store.json";
    if (c.target_exists) vx::os::atomic_write_file(target, "old content");
    const std::string data(c.bytes, 'n');
    const std::vector<Call> seen = calls_during([&] { vx::os::atomic_write_file(target, data, c.mode); });
    ASSERT_EQ(vx::os::read_file(target), data);

    struct stat written {}, folder {};
    ASSERT_EQ(::stat(target.c_str(), &written), 0);
    ASSERT_EQ(::stat(dir.path.c_str(), &folder), 0);
    std::size_t renamed_at = seen.size();
    for (std::size_t i = 0; i < seen.size(); ++i)
      if (seen[i].kind == Call::rename && seen[i].to == target.string()) renamed_at = i;
    ASSERT_LT(renamed_at, seen.size()) << "no rename onto the target was seen";
    EXPECT_EQ(seen[renamed_at].ino, written.st_ino) << "the file renamed is not the one now at the target";

    bool content_synced = false, folder_synced = false;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const Call& call = seen[i];
      if (call.kind != Call::sync) continue;
      if (i < renamed_at && call.dev == written.st_dev && call.ino == written.st_ino &&
          call.size == static_cast<off_t>(data.size()))
        content_synced = true;
      if (i > renamed_at && call.dev == folder.st_dev && call.ino == folder.st_ino) folder_synced = true;
    }
    EXPECT_TRUE(content_synced) << "the new content was not synced, whole, before the rename";
    EXPECT_TRUE(folder_synced) << "the folder was not synced after the rename";
  }
}

}  // namespace
