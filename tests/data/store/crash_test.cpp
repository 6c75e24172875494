// A store process killed in the middle of a rebuild leaves a store that opens and still holds
// the previous table. The child is this test binary run again with only the child test.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "store_test_support.h"

namespace vx::store::testing {
namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Runs only in the child: builds the previous table, then rebuilds it and stops at the chosen
// point, where the parent kills it.
TEST(StoreCrashChild, Run) {
  const char* dir = std::getenv("VX_STORE_CRASH_DIR");
  const char* point = std::getenv("VX_STORE_CRASH_POINT");
  if (!dir || !point) GTEST_SKIP() << "runs only as the crash test's child";
  set_store_base_dir(std::string(dir));
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(1000), "crash"));
  const std::string marker = std::string(dir) + "/marker";
  const std::string where = point;
  sql::set_fail_hook([marker, where](std::string_view sql) {
    const bool at_create = starts_with(sql, "CREATE TABLE \"crash__rebuild\"");
    const bool at_rename = starts_with(sql, "ALTER TABLE \"crash__rebuild\" RENAME");
    if ((where == "create" && at_create) || (where == "swap" && at_rename)) std::ofstream(marker) << "1";
    // Inside the swap's transaction, the live table already moved aside: wait to be killed.
    if (at_rename)
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    return false;
  });
  create_table_from_dataframe(numbers_frame(3000000, 7), "crash");
  ADD_FAILURE() << "the rebuild was not stopped";
}

TEST_F(StoreTest, KilledMidRebuildKeepsThePreviousTable) {
  for (const char* point : {"create", "swap"}) {
    SCOPED_TRACE(point);
    const std::string sub = (dir_ / point).string();
    std::filesystem::create_directories(sub);
    std::string dir_env = "VX_STORE_CRASH_DIR=" + sub, point_env = std::string("VX_STORE_CRASH_POINT=") + point;
    std::string filter = "--gtest_filter=StoreCrashChild.Run";
    char* argv[] = {const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    char* envp[] = {dir_env.data(), point_env.data(), nullptr};
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int devnull = ::open("/dev/null", O_WRONLY);
      if (devnull >= 0) ::dup2(devnull, 1);
      ::execve("/proc/self/exe", argv, envp);
      ::_exit(127);
    }
    const auto marker = std::filesystem::path(sub) / "marker";
    int status = 0;
    bool exited = false;
    while (!std::filesystem::exists(marker)) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(exited) << "child ended early, status " << status;
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));

    set_store_base_dir(sub);
    EXPECT_TRUE(table_exists("crash"));
    EXPECT_EQ(count("crash"), 1000);
    EXPECT_EQ(read("SELECT MIN(id) AS m FROM crash").column("m").ints()[0], 0);
    EXPECT_TRUE(create_table_from_dataframe(numbers_frame(10), "crash"));
    EXPECT_EQ(count("crash"), 10);
    close_thread_connection();
    release_store_database();
  }
}

}  // namespace
}  // namespace vx::store::testing
