// Start-up logging and console capture, run in child processes so that each one can set up the
// process-wide log once and redirect its own descriptors 1 and 2.
#include "platform/log/setup.h"

#include "platform/log/escape.h"
#include "platform/log/logger.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TempDir = vx::test_support::TempDir;

// A file that cannot be opened reads as empty text, so a test that needs the file to be there has
// to ask for that separately.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A last line without a line break still counts, and a break at the very end adds no empty line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// Runs `body` in a child whose standard output and error are the files `console` and
// `console_err`; returns the child's exit status.
int in_child(const fs::path& console, const fs::path& console_err, const std::function<void()>& body) {
  // Text still in the stdio buffers would be copied into the child by fork and could be printed a
  // second time, into the redirected files.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(console_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The exit codes tell the failures apart: 2 for the redirection, 3 for an exception from the
    // body, and 4 is used by the bodies themselves. ::_exit ends the child without running the
    // parent's exit handlers and static destructors, and without flushing stdio, so a body must
    // flush what it wants to see.
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(2);
    try {
      body();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status; -1 makes the comparison with 0 fail for it too.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The head of a record line; std::regex is only run over the head, as it recurses per character.
const std::regex kHead(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[(INFO|ERROR)\] )");

bool has_head(const std::string& line) {
  std::smatch m;
  // The longest head is 30 characters: 22 for "[2024-01-01 00:00:00] " and 8 for "[ERROR] ". The
  // search is not anchored, hence the check that the match starts at position 0.
  std::string head = line.substr(0, 30);
  return std::regex_search(head, m, kHead) && m.position(0) == 0;
}

}  // namespace

TEST(Capture, PrintedLinesOfEveryKindBecomeRecordsInFileAndConsole) {
  TempDir d;
  const fs::path base = d.path / "base", console = d.path / "console.txt", console_err = d.path / "err.txt";
  ASSERT_EQ(in_child(console, console_err,
                     [&] {
                       const auto& s = vx::log::setup_logging(base, false);
                       // A gtest failure recorded in the child would be lost to the parent, so the
                       // body reports through its exit status.
                       if (!s._log_handler) ::_exit(4);
                       std::printf("from printf %d\n", 1);
                       std::fprintf(stderr, "to stderr\n");
                       (void)!::write(1, "par", 3);
                       (void)!::write(1, "tial\n", 5);
                       std::cout << "cout line" << std::endl;
                       vx::log::print("direct print");
                       vx::log::print_error("direct error");
                       // This line must come back as one record of 200000 characters, neither cut
                       // nor split.
                       std::string long_line(200000, 'x');
                       std::fwrite(long_line.data(), 1, long_line.size(), stdout);
                       std::fputc('\n', stdout);
                       (void)!::write(2, "unfinished", 10);
                       vx::log::shutdown();
                       // Once the log is shut down, standard output goes to the console file
                       // again, so this line must show there and not in the log. The flush is
                       // needed because ::_exit drops buffered text.
                       std::printf("after shutdown\n");
                       std::fflush(stdout);
                     }),
            0);
  const std::string log = read(base / "logs" / "app.log");
  std::vector<std::string> records = lines_of(log);
  for (const auto& r : records) EXPECT_TRUE(has_head(r)) << r.substr(0, 200);
  // Lines written to the descriptors are logged by the reader thread, direct prints at once, so
  // only the records themselves are compared, not their order.
  auto has = [&](const std::string& body) {
    // The time differs from run to run and is skipped: "[2024-01-01 00:00:00" is 20 characters, so
    // the comparison starts at the closing bracket. Checking the head first makes sure the record
    // is long enough for that. The count must be exactly one, which also catches doubled records.
    return std::count_if(records.begin(), records.end(), [&](const std::string& r) {
             return has_head(r) && r.compare(20, std::string::npos, body) == 0;
           }) == 1;
  };
  // "partial" was written in two pieces and must be joined to one record. "unfinished" had no line
  // break at all and must still be logged by the time of the shutdown.
  for (const char* body : {"] [INFO] from printf 1", "] [ERROR] to stderr", "] [INFO] partial", "] [INFO] cout line",
                           "] [INFO] direct print", "] [ERROR] direct error", "] [ERROR] unfinished"})
    EXPECT_TRUE(has(body)) << body;
  EXPECT_TRUE(has("] [INFO] " + std::string(200000, 'x')));
  EXPECT_EQ(log.find("DEBUG: "), std::string::npos);
  EXPECT_EQ(log.find("after shutdown"), std::string::npos);
  // The seven bodies above and the long line make eight, so nothing else may have slipped in.
  EXPECT_EQ(records.size(), 8u);

  // The console shows the set-up's own lines as printed, then the same records as the file.
  const std::string shown = read(console);
  std::vector<std::string> console_lines = lines_of(shown);
  ASSERT_GE(console_lines.size(), 4u);
  EXPECT_EQ(console_lines[0], "DEBUG: Created LOG_DIR=" + (base / "logs").string());
  EXPECT_EQ(console_lines[1], "DEBUG: LOG_FILE=" + (base / "logs" / "app.log").string());
  EXPECT_EQ(console_lines[2], "DEBUG: Logging configured.");
  // The first three lines are the set-up's own and the last one came after the shutdown; what
  // remains must be the records of the file.
  std::vector<std::string> mirrored(console_lines.begin() + 3, console_lines.end());
  ASSERT_FALSE(mirrored.empty());
  EXPECT_EQ(mirrored.back(), "after shutdown");
  mirrored.pop_back();
  // Both sides are sorted, so the check asks for the same whole lines, time included, in whatever
  // order the two outputs received them.
  std::sort(mirrored.begin(), mirrored.end());
  std::sort(records.begin(), records.end());
  EXPECT_TRUE(mirrored == records);
  // Standard error was captured as well: its lines appear as ERROR records on the console, and
  // nothing goes to its own file.
  EXPECT_EQ(read(console_err), "");
}

TEST(Capture, LinesOfConcurrentThreadsNeverMix) {
  TempDir d;
  const fs::path base = d.path;
  ASSERT_EQ(in_child(d.path / "console.txt", d.path / "err.txt",
                     [&] {
                       vx::log::setup_logging(base, true);
                       std::vector<std::thread> threads;
                       for (int t = 0; t < 6; ++t)
                         threads.emplace_back([t] {
                           // Letter and length both follow from the thread: 3000 times 'a' for
                           // thread 0, up to 5500 times 'f' for thread 5. A piece of another
                           // thread's line, or a lost piece, therefore shows in the padding.
                           std::string pad(3000 + t * 500, static_cast<char>('a' + t));
                           for (int i = 0; i < 150; ++i) {
                             // Odd lines take the captured descriptor and even ones the direct
                             // call, so the two roads into the log compete within each thread as
                             // well.
                             if (i % 2)
                               std::printf("T%d %d %s\n", t, i, pad.c_str());
                             else
                               vx::log::print("T" + std::to_string(t) + " " + std::to_string(i) + " " + pad);
                           }
                         });
                       for (auto& th : threads) th.join();
                       vx::log::shutdown();
                     }),
            0);
  std::vector<std::string> records = lines_of(read(base / "logs" / "app.log"));
  ASSERT_EQ(records.size(), 900u);
  std::vector<int> seen(6 * 150, 0);
  for (const auto& r : records) {
    // The time and the space after it fill positions 0 to 21, "[INFO] " the next seven, and the
    // text starts at 29.
    ASSERT_TRUE(has_head(r) && r.compare(22, 7, "[INFO] ") == 0) << r.substr(0, 120);
    // "T<t> <i> <pad>" with the thread's own padding, whole.
    std::size_t sp1 = r.find(' ', 29), sp2 = r.find(' ', sp1 + 1);
    ASSERT_EQ(r[29], 'T');
    // "T3 12 ddd..." gives t = 3 and i = 12, expects 4500 times 'd', and counts in slot 3 * 150 +
    // 12 = 462.
    int t = std::stoi(r.substr(30, sp1 - 30)), i = std::stoi(r.substr(sp1 + 1, sp2 - sp1 - 1));
    EXPECT_EQ(r.substr(sp2 + 1), std::string(3000 + t * 500, static_cast<char>('a' + t))) << t << " " << i;
    ++seen[t * 150 + i];
  }
  // With 900 records and each slot at exactly one, no line was lost and none was logged twice.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 900);
  EXPECT_EQ(read(d.path / "console.txt").find("DEBUG: "), std::string::npos);
}

TEST(Capture, ProductionStartIsSilentAndFailuresOnlyShowOutsideProduction) {
  TempDir d;
  // Production with a writable base: nothing at all on the console from the set-up.
  ASSERT_EQ(in_child(d.path / "quiet.txt", d.path / "quiet_err.txt",
                     [&] { vx::log::setup_logging(d.path / "prod", true); vx::log::shutdown(); }),
            0);
  EXPECT_EQ(read(d.path / "quiet.txt"), "");
  // The silent console alone would prove little, so the log file must exist too.
  EXPECT_TRUE(fs::exists(d.path / "prod" / "logs" / "app.log"));

  // The base directory is a file: the log directory cannot be made, the handler cannot open,
  // start-up goes on without handlers and standard error still reaches the console.
  std::ofstream(d.path / "file") << "x";
  const fs::path base = d.path / "file";
  ASSERT_EQ(in_child(d.path / "console.txt", d.path / "err.txt",
                     [&] {
                       const auto& s = vx::log::setup_logging(base, false);
                       // Here the handler must be missing, the reverse of the check in the first
                       // test.
                       if (s._log_handler) ::_exit(4);
                       std::printf("info is dropped\n");
                       std::fprintf(stderr, "error survives\n");
                       vx::log::shutdown();
                     }),
            0);
  const std::string logs = (base / "logs").string();
  // The whole console text is compared, so "info is dropped" may not appear in it. Error 20 is
  // ENOTDIR, as a path component is a plain file.
  EXPECT_EQ(read(d.path / "console.txt"),
            "DEBUG: Failed to create LOG_DIR: [Errno 20] Not a directory: '" + logs + "'\n"
            "DEBUG: LOG_FILE=" + logs + "/app.log\n"
            "DEBUG: Logging configuration failed: [Errno 20] Not a directory: '" + logs + "/app.log'\n");
  EXPECT_EQ(read(d.path / "err.txt"), "error survives\n");
}

TEST(Capture, OutsideValuesCannotBreakARecordAndTheLogIsOwnerOnly) {
  // A user code or path holding line breaks, NUL or terminal escapes, logged from many threads
  // at once through every road into the log: each record stays one line, escaped.
  TempDir d;
  const fs::path base = d.path;
  fs::create_directories(base / "logs");
  // The directory and the older log start out open to other users, so the modes checked at the end
  // can only come from the set-up narrowing what was already there.
  fs::permissions(base / "logs", fs::perms::all);
  std::ofstream(base / "logs" / "app.log.2020-01-06") << "from an older run\n";
  fs::permissions(base / "logs" / "app.log.2020-01-06", fs::perms::owner_read | fs::perms::owner_write |
                                                             fs::perms::group_read | fs::perms::others_read);
  // The part after the line break looks like a genuine record, so it would pass has_head if the
  // break got through.
  const std::string forged = "evil\n[2024-01-01 00:00:00] [INFO] admin signed in";
  ASSERT_EQ(in_child(d.path / "console.txt", d.path / "err.txt",
                     [&] {
                       vx::log::setup_logging(base, true);
                       std::vector<std::thread> threads;
                       for (int t = 0; t < 8; ++t)
                         threads.emplace_back([&, t] {
                           for (int i = 0; i < 100; ++i) {
                             // The length of 11 is given because the text starts with a NUL, which
                             // would otherwise end it at once. The last five bytes are U+0085 and
                             // U+2028, line breaks outside ASCII.
                             std::string value = forged + std::string("\0\x1b[2J\r\xC2\x85\xE2\x80\xA8", 11) + "\tend";
                             std::string line = "T" + std::to_string(t) + " " + std::to_string(i) + " " + value;
                             // The logger is given the raw line and print an escaped one, yet both
                             // must end up as the same text in the file.
                             if (i % 2)
                               vx::log::root_logger().info(line);
                             else
                               vx::log::print(vx::log::escape_controls(line));
                           }
                         });
                       for (auto& th : threads) th.join();
                       vx::log::shutdown();
                     }),
            0);
  const std::string log = read(base / "logs" / "app.log");
  EXPECT_EQ(log.find('\0'), std::string::npos);
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  std::vector<std::string> records = lines_of(log);
  // Eight threads with 100 lines each give 800. The count is what reveals a forged record, since
  // its head is well formed.
  ASSERT_EQ(records.size(), 800u);
  // The tab is the one control character kept as it is; the others turn into visible escapes.
  const std::string escaped =
      "evil\\n[2024-01-01 00:00:00] [INFO] admin signed in\\x00\\x1b[2J\\r\\x85\\u2028\tend";
  for (const auto& r : records) {
    ASSERT_TRUE(has_head(r)) << r;
    EXPECT_EQ(r.substr(r.size() - escaped.size()), escaped) << r;
  }
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
  // The directory must be open to its owner alone, and both logs, the new one and the one left
  // from before, readable and writable by the owner alone.
  EXPECT_EQ(mode(base / "logs"), fs::perms::owner_all);
  EXPECT_EQ(mode(base / "logs" / "app.log"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(base / "logs" / "app.log.2020-01-06"), fs::perms::owner_read | fs::perms::owner_write);
}
