// Configuration reads kept by file identity: every way a file can change gives the current
// content at the next load, an unchanged file is parsed once, and a file written within the last
// time-stamp step is never trusted to its identity. The identities kept for requests never
// outlive any write of this process nor a change another process makes and the kernel tells;
// a write it does not tell shows once their life is over.
#include "app/foundation/config_read_cache.h"
#include "app/foundation/config_store.h"
#include "foundation_test_support.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace vx::foundation {
namespace {

using namespace vx::foundation::testing;

// Another process changing the file, through the shell.
void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

struct ChangeCase {
  const char* name;
  // Changes the file at `path` (from {"v": 1} to a document of the same size unless said).
  std::function<void(ConfigStore& store, const fs::path& path)> change;
  Json expected;
};

TEST(ConfigReadCache, EveryKindOfChangeGivesTheCurrentContent) {
  const ChangeCase cases[] = {
      {"unchanged file", [](ConfigStore&, const fs::path&) {}, Json{{"v", 1}}},
      {"changed by this process through the store",
       [](ConfigStore& store, const fs::path&) { store.save_config_json("users.json", Json{{"v", 2}}); },
       Json{{"v", 2}}},
      {"changed in place by another process, same size",
       [](ConfigStore&, const fs::path& path) { shell("printf '{\"v\": 3}' > " + quoted(path)); }, Json{{"v", 3}}},
      {"replaced by rename by another process",
       [](ConfigStore&, const fs::path& path) {
         shell("printf '{\"v\": 4}' > " + quoted(path) + ".new && mv " + quoted(path) + ".new " + quoted(path));
       },
       Json{{"v", 4}}},
      {"changed in place, same size, its modification time put back",
       [](ConfigStore&, const fs::path& path) {
         shell("touch -r " + quoted(path) + " " + quoted(path) + ".stamp && printf '{\"v\": 5}' > " + quoted(path) +
               " && touch -r " + quoted(path) + ".stamp " + quoted(path));
       },
       Json{{"v", 5}}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const Directories dirs = store_dirs(root.path, /*production=*/true);
    // Files are trusted to their identity at once here, so that the identity alone must tell
    // every change; the real window is the subject of the next test.
    ConfigReadCache cache(std::chrono::nanoseconds(0));
    Capture printed;
    ConfigStore store(dirs, printed.sink(), cache);
    const fs::path path = fs::path(dirs.CONFIG_DIR) / "users.json";
    write_file(path, R"({"v": 1})");
    // The change lands on a later time-stamp step than the first write.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    EXPECT_EQ(store.load_config_json("users.json"), Json({{"v", 1}}));
    const auto first = cache.read(path.string());
    EXPECT_EQ(cache.read(path.string()), first) << "an unchanged file is parsed once";

    c.change(store, path);
    EXPECT_EQ(store.load_config_json("users.json"), c.expected);
    EXPECT_EQ(store.load_config_json("users.json"), c.expected);
    if (c.expected == Json({{"v", 1}})) {
      EXPECT_EQ(cache.read(path.string()), first);
    }
    EXPECT_TRUE(printed.take().empty());
  }
}

TEST(ConfigReadCache, AFileWrittenWithinTheLastTimeStampStepIsReadEveryTime) {
  TempDir root;
  ConfigReadCache cache;  // the process's window
  const fs::path path = root.path / "x.json";
  write_file(path, R"({"v": 1})");
  const auto first = cache.read(path.string());
  EXPECT_NE(cache.read(path.string()), first);

  // A same-size rewrite within one step, times put back: nothing but the window tells it.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  write_file(path, R"({"v": 2})");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(*cache.read(path.string()), Json({{"v", 2}}));
}

// What this process writes is kept as it wrote it: readers share that one parse at once, within
// the window too, and the next change, its own or another process's, shows at the next load.
TEST(ConfigReadCache, WhatTheProcessWroteIsSharedUntilTheFileChanges) {
  TempDir root;
  ConfigReadCache cache;  // the process's window
  const Directories dirs = store_dirs(root.path, /*production=*/true);
  Capture printed;
  ConfigStore store(dirs, printed.sink(), cache);
  const fs::path path = fs::path(dirs.CONFIG_DIR) / "users.json";
  ASSERT_TRUE(store.save_config_json("users.json", Json{{"v", 1}, {"x", 0.5}}));
  const std::shared_ptr<const Json> first = store.load_config_document("users.json", Json::object());
  EXPECT_EQ(*first, Json({{"v", 1}, {"x", 0.5}}));
  EXPECT_EQ(store.load_config_document("users.json", Json::object()), first);
  ASSERT_TRUE(store.update_config_json("users.json", [](Json& v) { v["v"] = 2; }));
  const std::shared_ptr<const Json> second = store.load_config_document("users.json", Json::object());
  EXPECT_EQ((*second)["v"], 2);
  EXPECT_EQ(store.load_config_document("users.json", Json::object()), second);
  // Another process: in place with the same size, then by rename.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  shell("printf '{\"v\": 3, \"x\": 0.5}' > " + quoted(path));
  EXPECT_EQ((*store.load_config_document("users.json", Json::object()))["v"], 3);
  shell("printf '{\"v\": 4}' > " + quoted(path) + ".new && mv " + quoted(path) + ".new " + quoted(path));
  EXPECT_EQ(*store.load_config_document("users.json", Json::object()), Json({{"v", 4}}));
  EXPECT_TRUE(printed.take().empty());
}

TEST(ConfigReadCache, AFileThatNoLongerParsesIsReportedAgainAndNothingStale) {
  TempDir root;
  ConfigReadCache cache(std::chrono::nanoseconds(0));
  const Directories dirs = store_dirs(root.path, /*production=*/true);
  Capture printed;
  ConfigStore store(dirs, printed.sink(), cache);
  const fs::path path = fs::path(dirs.CONFIG_DIR) / "users.json";
  write_file(path, R"({"v": 1})");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(store.load_config_json("users.json"), Json({{"v", 1}}));
  shell("printf '{\"v\": ' > " + quoted(path));
  EXPECT_EQ(store.load_config_json("users.json", Json::array()), Json::array());
  EXPECT_EQ(printed.take().size(), 1u);
  // Still damaged: the store refuses to overwrite it.
  EXPECT_FALSE(store.save_config_json("users.json", Json::object()));
}

// One request as the server's hooks frame it.
struct RequestScope {
  RequestScope() { begin_request_file_memo(); }
  ~RequestScope() { end_request_file_memo(); }
};

TEST(RequestFileMemo, ANewRequestAndEveryWriteOfTheProcessSeeTheFileAsItIs) {
  struct Case {
    const char* name;
    // Changes users.json (holding {"v": 1}) while a request that has read it goes on.
    std::function<void(ConfigStore& store, const fs::path& path)> change;
    std::optional<Json> within;  // what the same request reads next, where that is settled
  };
  const Case cases[] = {
      {"changed in place by another process, same size",
       [](ConfigStore&, const fs::path& path) { shell("printf '{\"v\": 2}' > " + quoted(path)); }, std::nullopt},
      {"replaced by another process",
       [](ConfigStore&, const fs::path& path) {
         shell("printf '{\"v\": 55}' > " + quoted(path) + ".new && mv " + quoted(path) + ".new " + quoted(path));
       },
       std::nullopt},
      {"removed by another process", [](ConfigStore&, const fs::path& path) { fs::remove(path); }, std::nullopt},
      {"saved by the request itself",
       [](ConfigStore& store, const fs::path&) { ASSERT_TRUE(store.save_config_json("users.json", Json{{"v", 3}})); },
       Json{{"v", 3}}},
      {"saved by another thread",
       [](ConfigStore& store, const fs::path&) {
         std::thread([&store] { ASSERT_TRUE(store.save_config_json("users.json", Json{{"v", 4}})); }).join();
       },
       Json{{"v", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const Directories dirs = store_dirs(root.path, /*production=*/true);
    ConfigReadCache cache(std::chrono::nanoseconds(0));  // trusts identities at once
    Capture printed;
    ConfigStore store(dirs, printed.sink(), cache);
    const fs::path path = fs::path(dirs.CONFIG_DIR) / "users.json";
    write_file(fs::path(dirs.DEFAULTS_DIR) / "users.json", R"({"v": "default"})");
    write_file(path, R"({"v": 1})");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
      RequestScope request;
      EXPECT_EQ(store.load_config_json("users.json"), Json({{"v", 1}}));
      EXPECT_EQ(store.load_config_json("users.json"), Json({{"v", 1}}));
      c.change(store, path);
      if (c.within) {
        EXPECT_EQ(store.load_config_json("users.json"), *c.within);
        EXPECT_EQ(request_file_identity(path.string()), file_identity(path.string()));
      }
    }
    // The next request, and any read outside one, has the file as it is now.
    const Json now = fs::exists(path) ? json::loads(os::read_file(path)) : Json{{"v", "default"}};
    {
      RequestScope request;
      EXPECT_EQ(request_file_identity(path.string()), file_identity(path.string()));
      EXPECT_EQ(store.load_config_json("users.json"), now);
    }
    EXPECT_EQ(store.load_config_json("users.json"), now);
    EXPECT_TRUE(printed.take().empty());
  }
}

TEST(RequestFileMemo, AFileThatGoesOrIsReplacedDuringARequestIsNotTakenForADamagedOne) {
  TempDir root;
  const Directories dirs = store_dirs(root.path, /*production=*/true);
  ConfigReadCache cache;  // files just written are read every time
  Capture printed;
  ConfigStore store(dirs, printed.sink(), cache);
  const fs::path path = fs::path(dirs.CONFIG_DIR) / "users.json";
  write_file(fs::path(dirs.DEFAULTS_DIR) / "users.json", R"({"v": "default"})");
  write_file(path, R"({"v": 1})");
  {
    RequestScope request;
    EXPECT_EQ(store.load_config_json("users.json"), Json({{"v", 1}}));
    fs::remove(path);
    EXPECT_EQ(store.load_config_json("users.json"), Json({{"v", "default"}}));
  }
  {
    RequestScope request;
    write_file(path, R"({"v": 2})");
    EXPECT_EQ(store.load_config_json("users.json"), Json({{"v", 2}}));
    shell("printf '{\"v\": 22}' > " + quoted(path) + ".new && mv " + quoted(path) + ".new " + quoted(path));
    EXPECT_EQ(store.load_config_json("users.json"), Json({{"v", 22}}));
    EXPECT_TRUE(printed.take().empty());
    EXPECT_TRUE(store.save_config_json("users.json", Json{{"v", 3}}));
    // A file that is damaged is still told as such.
    write_file(path, R"({"v": )");
  }
  RequestScope request;
  EXPECT_EQ(store.load_config_json("users.json"), Json::object());
  EXPECT_EQ(printed.take().size(), 1u);
  EXPECT_FALSE(store.save_config_json("users.json", Json{{"v", 4}}));
}

// A file written while held open is not told by the kernel: the identity kept for the requests
// serves until its life is over, and then the file is read as it is.
TEST(RequestFileMemo, AWriteToAFileHeldOpenShowsOnceTheIdentityLifeIsOver) {
  TempDir root;
  const Directories dirs = store_dirs(root.path, /*production=*/true);
  ConfigReadCache cache(std::chrono::nanoseconds(0));  // trusts identities at once
  Capture printed;
  ConfigStore store(dirs, printed.sink(), cache);
  const fs::path path = fs::path(dirs.CONFIG_DIR) / "users.json";
  write_file(path, R"({"v": 1})");
  set_request_identity_life(std::chrono::hours(1));
  {
    RequestScope request;
    EXPECT_EQ(store.load_config_json("users.json"), Json({{"v", 1}}));
  }
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, R"({"v": 2})", 8, 0), 8);
  {
    RequestScope request;
    EXPECT_EQ(store.load_config_json("users.json"), Json({{"v", 1}})) << "kept for the identity's life";
  }
  set_request_identity_life(std::chrono::nanoseconds(0));
  {
    RequestScope request;
    EXPECT_EQ(store.load_config_json("users.json"), Json({{"v", 2}}));
  }
  ::close(fd);
  set_request_identity_life(std::chrono::seconds(1));
}

}  // namespace
}  // namespace vx::foundation
