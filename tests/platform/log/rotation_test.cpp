// Weekly rotation of the log file with an injected clock.
#include "platform/log/timed_rotating_file_handler.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

using namespace vx::log;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// Omitted time fields give midnight, the moment the rollovers are compared with. The offset is
// looked up per date: 25 March 2024 is an hour ahead of UTC, 1 April two.
Clock::time_point local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return Clock::from_time_t(std::mktime(&tm));
}

using TempDir = vx::test_support::TempDir;

// The set sorts the names, which the threading test relies on to visit rotated parts in order.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// A file that cannot be opened reads as an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of its statement, so the text is on disk before utime
// sets the date. A later write would move the modification time again.
void touch(const fs::path& p, Clock::time_point mtime) {
  std::ofstream(p) << "old\n";
  utimbuf t{Clock::to_time_t(mtime), Clock::to_time_t(mtime)};
  ASSERT_EQ(::utime(p.c_str(), &t), 0);
}

class Rotation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Central European time: summer time begins on 31 March 2024, inside the weeks below.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
};

}  // namespace

TEST_F(Rotation, NextRolloverIsTheComingMondayMidnight) {
  // Weekdays count from Monday as 0. 13 March 2024 is a Wednesday, so the result is Monday the
  // 18th; with 6, for Sunday, it is the 17th.
  EXPECT_EQ(TimedRotatingFileHandler::next_rollover(local(2024, 3, 13, 10), 0), local(2024, 3, 18));
  // At the rollover moment itself the answer is a week later, not the same instant.
  EXPECT_EQ(TimedRotatingFileHandler::next_rollover(local(2024, 3, 18), 0), local(2024, 3, 25));
  EXPECT_EQ(TimedRotatingFileHandler::next_rollover(local(2024, 3, 24, 23, 59, 59), 0), local(2024, 3, 25));
  // A week with the change to summer time is an hour short; the rotation stays at midnight.
  EXPECT_EQ(TimedRotatingFileHandler::next_rollover(local(2024, 3, 25), 0), local(2024, 4, 1));
  EXPECT_EQ(TimedRotatingFileHandler::next_rollover(local(2024, 3, 13, 10), 6), local(2024, 3, 17));
}

TEST_F(Rotation, WeeklyFilesAreDatedByTheirWeekAndOnlyFiveAreKept) {
  TempDir d;
  const fs::path file = d.path / "app.log";
  // These three names only resemble rotated files, by another suffix or another stem, and must
  // survive. The file from 2000 has a matching name, so it counts towards the five and is the
  // first to go.
  std::ofstream(d.path / "app.log.bak") << "kept\n";
  std::ofstream(d.path / "app.log.2020-01-01.gz") << "kept\n";
  std::ofstream(d.path / "other.log.2019-01-01") << "kept\n";
  std::ofstream(d.path / "app.log.2000-01-03") << "from an old run\n";
  Clock::time_point now = local(2024, 3, 13, 10);  // a Wednesday
  // The clock reads now by reference, so assigning to now moves the handler's time.
  TimedRotatingFileHandler h(file, "W0", 5, [&] { return now; });
  // The clock is set before the record is handled, because the handler's clock decides the
  // rotation while the record's own time is what gets printed.
  auto log_at = [&](Clock::time_point t, const std::string& message) {
    now = t;
    h.handle(Record{"STDOUT", Level::INFO, message, t});
  };
  const std::set<std::string> others = {"app.log.bak", "app.log.2020-01-01.gz", "other.log.2019-01-01"};

  log_at(local(2024, 3, 17, 23, 59, 59), "last of week 11");
  EXPECT_EQ(names_in(d.path).count("app.log.2024-03-11"), 0u);

  // mondays[i] is the moment of rotation and dates[i] the Monday a week earlier, which names the
  // closed file: the record of 18 March closes app.log.2024-03-11.
  const Clock::time_point mondays[] = {local(2024, 3, 18), local(2024, 3, 25), local(2024, 4, 1),
                                       local(2024, 4, 8),  local(2024, 4, 15), local(2024, 4, 22)};
  const char* dates[] = {"2024-03-11", "2024-03-18", "2024-03-25", "2024-04-01", "2024-04-08", "2024-04-15"};
  for (int i = 0; i < 6; ++i) {
    // Written in the last second before the rollover of 1 April, this must land in the file dated
    // 2024-03-25, although that week is an hour short.
    if (i == 2) log_at(local(2024, 3, 31, 23, 59, 59), "summer time eve");
    log_at(mondays[i], std::string("first of ") + dates[i] + " + 7");
    EXPECT_TRUE(fs::exists(d.path / ("app.log." + std::string(dates[i])))) << dates[i];
  }
  std::set<std::string> expected = others;
  expected.insert("app.log");
  // Starts at 1 because dates[0] is gone. The fifth rotation makes six matching files and drops
  // the one from 2000; the sixth makes six again and drops 2024-03-11.
  for (int i = 1; i < 6; ++i) expected.insert("app.log." + std::string(dates[i]));
  EXPECT_EQ(names_in(d.path), expected);  // the sixth rotation removed week 11, the old run's file before it

  EXPECT_NE(read(d.path / "app.log.2024-03-25").find("] [INFO] first of 2024-03-18 + 7\n"), std::string::npos);
  EXPECT_NE(read(d.path / "app.log.2024-03-25").find("summer time eve"), std::string::npos);
  EXPECT_EQ(read(d.path / "app.log.2024-04-01").find("summer time eve"), std::string::npos);
  EXPECT_NE(read(file).find("first of 2024-04-15 + 7"), std::string::npos);
  EXPECT_EQ(h.rollover_at(), local(2024, 4, 29));
}

TEST_F(Rotation, AFileLeftFromAnEarlierWeekIsRotatedAtTheFirstRecord) {
  TempDir d;
  const fs::path file = d.path / "app.log";
  touch(file, local(2024, 3, 6, 12));  // written last on the Wednesday of the week before
  Clock::time_point now = local(2024, 3, 13, 10);
  TimedRotatingFileHandler h(file, "W0", 5, [&] { return now; });
  // The due time comes from the file's modification time: 6 March gives Monday 11 March, already
  // past for a clock at 13 March. The constructor leaves the rotation to the first record.
  EXPECT_EQ(h.rollover_at(), local(2024, 3, 11));
  h.handle(Record{"STDOUT", Level::INFO, "new week", now});
  // The closed file is named after the Monday of the week it was written in, not after the day it
  // was rotated.
  EXPECT_EQ(read(d.path / "app.log.2024-03-04"), "old\n");
  EXPECT_NE(read(file).find("new week"), std::string::npos);
  EXPECT_EQ(h.rollover_at(), local(2024, 3, 18));
}

TEST_F(Rotation, TheFileRotatesAtItsSizeLimitKeepingTheNewestParts) {
  TempDir d;
  const fs::path file = d.path / "app.log";
  touch(file, local(2024, 3, 13, 9));  // left by an earlier run of this week
  Clock::time_point now = local(2024, 3, 13, 10);
  // The last argument limits the file to 400 bytes; the 3 before it is the number of rotated parts
  // kept.
  TimedRotatingFileHandler h(file, "W0", 3, [&] { return now; }, 400);
  auto log = [&](const std::string& message) { h.handle(Record{"STDOUT", Level::INFO, message, now}); };
  const std::string filler(100, 'x');
  // A line takes 139 or 140 bytes, so two fit and a third would pass 400. The first part holds
  // "old" with records 0 and 1, the next 2 and 3, and so on up to 8 and 9, leaving 10 and 11 in
  // app.log. Those five rotations end at .000004, as the week's first part carries the plain date.
  for (int i = 0; i < 12; ++i) log("record " + std::to_string(i) + " " + filler);
  // Every file stays within the limit; the three newest rotated parts are kept, oldest first.
  std::set<std::string> expected = {"app.log", "app.log.2024-03-11.000002", "app.log.2024-03-11.000003",
                                    "app.log.2024-03-11.000004"};
  EXPECT_EQ(names_in(d.path), expected);
  for (const auto& name : expected) EXPECT_LE(fs::file_size(d.path / name), 400u) << name;
  EXPECT_NE(read(file).find("record 11 "), std::string::npos);
  EXPECT_NE(read(d.path / "app.log.2024-03-11.000004").find("record 9 "), std::string::npos);
  EXPECT_EQ(read(d.path / "app.log.2024-03-11.000004").find("record 11 "), std::string::npos);
  // The weekly rotation takes the next free part of the week and then starts the new week.
  now = local(2024, 3, 18);
  // Records 10 and 11 are still in app.log, so the weekly rotation moves them to .000005 before
  // this line is written.
  log("first of the new week");
  EXPECT_TRUE(fs::exists(d.path / "app.log.2024-03-11.000005"));
  EXPECT_NE(read(d.path / "app.log.2024-03-11.000005").find("record 11 "), std::string::npos);
  EXPECT_EQ(read(file).find("record"), std::string::npos);
  // A single record larger than the limit is written whole into a file of its own.
  log(std::string(500, 'y'));
  // The big line takes 530 bytes with stamp and newline. It already fills its file past the limit,
  // so this record forces another rotation and starts a fresh file.
  log("after the big one");
  EXPECT_NE(read(file).find("after the big one"), std::string::npos);
  EXPECT_EQ(read(file).find("yyyy"), std::string::npos);
}

TEST_F(Rotation, LinesOfThreadsLoggingAtOnceAreWrittenWholeOnceAndInOrder) {
  TempDir d;
  const fs::path file = d.path / "app.log";
  const Clock::time_point now = local(2024, 3, 13, 10);
  constexpr int kThreads = 8, kLines = 300;
  // The first round runs without a size check; the second makes the file rotate while the threads
  // are writing.
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{4096}}) {
    SCOPED_TRACE("size limit " + std::to_string(limit));
    for (const auto& e : fs::directory_iterator(d.path)) fs::remove(e.path());
    {
      // The inner scope destroys the handler before the files are read. About 2400 lines of 50
      // bytes make some thirty parts at 4096 bytes, far below the 1000 kept, so no line is lost to
      // clean-up.
      TimedRotatingFileHandler h(file, "W0", 1000, [&] { return now; }, limit);
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          for (int i = 0; i < kLines; ++i)
            h.handle(Record{"STDOUT", Level::INFO, "thread " + std::to_string(t) + " line " + std::to_string(i) + " end", now});
        });
      // The threads use the handler by reference, so they must end before it is destroyed.
      for (auto& th : threads) th.join();
    }
    // The rotated parts oldest first, then the file itself.
    std::vector<fs::path> files;
    // Names come sorted, and the part numbers are padded with zeros, so the alphabetical order is
    // the order of rotation.
    for (const auto& name : names_in(d.path))
      if (name != "app.log") files.push_back(d.path / name);
    files.push_back(file);
    // A thread not seen yet reads as 0, so its first line must be number 0. The map lives across
    // the files, so the order is also checked from one part to the next.
    std::map<int, int> next;  // thread -> its next line
    int total = 0;
    for (const fs::path& f : files) {
      if (limit) EXPECT_LE(fs::file_size(f), limit) << f;
      std::istringstream in(read(f));
      for (std::string line; std::getline(in, line);) {
        int t = -1, i = -1;
        char tail[8] = {};
        // Parsing starts at "thread ", past the stamp and level. A torn line fails to give three
        // fields or does not finish with "end".
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("thread "), "thread %d line %d %3s", &t, &i, tail), 3) << line;
        EXPECT_STREQ(tail, "end") << line;
        EXPECT_EQ(i, next[t]) << line;
        // Set from the line just read, so one gap is reported once and not for every line after
        // it.
        next[t] = i + 1;
        ++total;
      }
    }
    // The order check cannot notice lines missing at a thread's end; the count of 2400 can.
    EXPECT_EQ(total, kThreads * kLines);
  }
}

TEST_F(Rotation, UnopenableFileIsReportedInPythonsWords) {
  TempDir d;
  // A directory in the file's place makes opening fail with error 21, whatever rights the test
  // runs with.
  fs::create_directories(d.path / "app.log");
  try {
    TimedRotatingFileHandler h(d.path / "app.log");
    ADD_FAILURE() << "opened a directory";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "[Errno 21] Is a directory: '" + (d.path / "app.log").string() + "'");
  }
  // Weekdays run from 0 to 6, so W7 names no day and is refused in the constructor.
  EXPECT_THROW(TimedRotatingFileHandler(d.path / "x.log", "W7"), std::invalid_argument);
}
