/*
 * Runs a scripted helper program as a child process and checks what the parent sees of it: its
 * lines, its exit status and whether it is gone afterwards. A test normally builds options from a
 * list of actions, starts the child, drains its output and then waits for its status with a limit.
 * The end of the output and the end of the process are separate events, and several tests hold one
 * back to check the other. The timing tests depend on the helper's sleeps being clearly longer
 * than the limits set against them.
 */
#include "platform/process/child.h"

#include "support/fake_child.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>

using vx::process::Child;
using vx::process::SpawnOptions;
using vx::test_support::fake_child_path;

namespace {

// The actions become the arguments after the program path, and the helper carries them out in
// order.
SpawnOptions script(std::vector<std::string> actions) {
  SpawnOptions o;
  o.argv = {fake_child_path()};
  o.argv.insert(o.argv.end(), actions.begin(), actions.end());
  return o;
}

// Returns once the child's output has ended, which does not mean the child has exited. Each view
// is copied into a string, so the list does not depend on the reader's buffer.
std::vector<std::string> all_lines(Child& child) {
  std::vector<std::string> lines;
  child.read_lines([&](std::string_view l) { lines.emplace_back(l); });
  return lines;
}

// Whether the process is gone altogether (reaped, not a zombie).
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

TEST(ChildProcess, LinesArriveWithEveryEndingAndBothStreamsJoined) {
  struct Case {
    std::vector<std::string> actions;
    std::vector<std::string> lines;
  };
  // The doubled backslashes pass "\r" and "\n" to the helper as two characters each, to be turned
  // into the real bytes there. CR LF, a lone CR and a lone LF each end one line, so "a\r\nb\rc\nd"
  // gives four, the last without any ending. Blank lines are kept, but a final newline adds no
  // empty line after it.
  const std::vector<Case> cases = {
      {{"print:one", "print:two"}, {"one", "two"}},
      {{"print:out", "err:err", "print:out2"}, {"out", "err", "out2"}},
      {{"raw:a\\r\\nb\\rc\\nd"}, {"a", "b", "c", "d"}},
      {{"raw:a\\r", "sleep:30", "raw:\\nb"}, {"a", "b"}},  // CR LF split over two writes
      {{"raw:\\n\\nx\\n"}, {"", "", "x"}},
      {{"print:{\"id\": \"ü\"}"}, {"{\"id\": \"ü\"}"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    Child child(script(c.actions));
    EXPECT_EQ(all_lines(child), c.lines) << ::testing::PrintToString(c.actions);
    EXPECT_EQ(child.wait_for(std::chrono::seconds(10)), 0);
  }
}

// Lines read one at a time within a limit: the same lines as read_lines gives, nothing when the
// limit runs out before a line is whole, and the end of the output told apart from a wait.
TEST(ChildProcess, LinesReadOneAtATimeWithinALimit) {
  for (const std::vector<std::string>& actions :
       {std::vector<std::string>{"print:out", "err:err", "print:out2"}, {"raw:a\\r\\nb\\rc\\nd"},
        {"raw:a\\r", "sleep:30", "raw:\\nb"}, {"raw:\\n\\nx\\n"}, {}}) {
    // Two children run the same script, one read with a limit per line and one in a single go, so
    // the two ways of reading are compared with each other.
    Child whole(script(actions)), one_by_one(script(actions));
    std::vector<std::string> lines;
    // The loop asks output_closed() because an empty result is ambiguous: it can mean that the
    // limit ran out or that no more output will come.
    while (!one_by_one.output_closed())
      if (std::optional<std::string> line = one_by_one.read_line_within(std::chrono::seconds(10))) lines.push_back(*line);
    EXPECT_EQ(lines, all_lines(whole)) << ::testing::PrintToString(actions);
  }
  // "fir" and "st" arrive 50 ms apart and must be joined into one line. The 1500 ms pause then
  // outlasts the 200 ms limit, which gives nothing while the output is still open, and the next,
  // longer read still gets "second" whole.
  Child child(script({"raw:fir", "sleep:50", "print:st", "sleep:1500", "print:second"}));
  EXPECT_EQ(child.read_line_within(std::chrono::seconds(10)), "first");
  EXPECT_EQ(child.read_line_within(std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_FALSE(child.output_closed());
  EXPECT_EQ(child.read_line_within(std::chrono::seconds(10)), "second");
  EXPECT_EQ(child.read_line_within(std::chrono::seconds(10)), std::nullopt);
  EXPECT_TRUE(child.output_closed());
  EXPECT_EQ(child.wait_for(std::chrono::seconds(10)), 0);
}

TEST(ChildProcess, LinesAreHandedOverAsTheyArrive) {
  Child child(script({"print:first", "sleep:2000", "print:second"}));
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> seen_after;
  child.read_lines([&](std::string_view) {
    seen_after.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  });
  ASSERT_EQ(seen_after.size(), 2u);
  // The child sleeps 2 s between its lines, and 1.5 s divides them. If lines were held back until
  // the output ended, the first would also arrive after about 2 s and fail here.
  EXPECT_LT(seen_after[0], 1.5);
  EXPECT_GE(seen_after[1], 1.5);
  child.wait_for(std::chrono::seconds(10));
}

TEST(ChildProcess, AFloodOfOutputIsReadWholeAndLongLinesAreCut) {
  Child flood(script({"flood:200000"}));
  std::size_t count = 0;
  std::string last;
  flood.read_lines([&](std::string_view l) {
    ++count;
    last = l;
  });
  EXPECT_EQ(count, 200000u);
  EXPECT_EQ(last, "line 200000");
  EXPECT_EQ(flood.wait_for(std::chrono::seconds(10)), 0);

  SpawnOptions o = script({"print:" + std::string(5000, 'x'), "print:after"});
  // With a limit of 100 the 5000-character line arrives as its first 100 characters. The rest is
  // dropped and not handed over as further lines, and the next line is unaffected.
  o.max_line_bytes = 100;
  Child cut(o);
  EXPECT_EQ(all_lines(cut), (std::vector<std::string>{std::string(100, 'x'), "after"}));
}

TEST(ChildProcess, ExitStatusesAndSignals) {
  for (int code : {0, 1, 2, 77}) {
    Child child(script({"exit:" + std::to_string(code)}));
    all_lines(child);
    EXPECT_EQ(child.wait_for(std::chrono::seconds(10)), code);
    EXPECT_TRUE(gone(child.pid()));
  }
  Child hung(script({"hang"}));
  // Running out of time gives no value and leaves the child running, so it can still be killed.
  // Death by a signal is reported as the negated signal number, which keeps it apart from exit
  // codes such as 77.
  EXPECT_EQ(hung.wait_for(std::chrono::milliseconds(100)), std::nullopt);
  EXPECT_EQ(hung.kill_and_reap(), -SIGKILL);
  EXPECT_TRUE(gone(hung.pid()));
}

TEST(ChildProcess, ALimitRunsOutForAChildThatClosedItsOutputButHangs) {
  Child child(script({"print:done", "close", "hang"}));
  // Reading ends here because the child closed its output, although the process lives on; a caller
  // that waited without a limit after this would hang.
  EXPECT_EQ(all_lines(child), std::vector<std::string>{"done"});
  EXPECT_EQ(child.wait_for(std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_EQ(child.kill_and_reap(), -SIGKILL);
}

TEST(ChildProcess, NoZombieOnAnyWayOut) {
  // Kept outside the blocks, since the checks come after the Child object has been destroyed.
  pid_t pid = 0;
  {
    Child child(script({"hang"}));
    pid = child.pid();
  }  // never read, never waited
  EXPECT_TRUE(gone(pid));
  try {
    Child child(script({"print:a", "hang"}));
    pid = child.pid();
    // The reader's exception must pass through read_lines() unchanged, and unwinding then destroys
    // the Child, which has to kill and reap a process that would never end by itself.
    child.read_lines([](std::string_view) { throw std::runtime_error("reader failed"); });
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "reader failed");
  }
  EXPECT_TRUE(gone(pid));
}

TEST(ChildProcess, StartFailuresAreErrors) {
  // An empty program name, no arguments at all, a missing program, a file that is not executable
  // and a missing working directory: each must fail in the constructor, before the caller holds a
  // Child.
  const std::vector<SpawnOptions> bad = {
      SpawnOptions{{""}, "", {}},
      SpawnOptions{{}, "", {}},
      SpawnOptions{{"/nonexistent/program"}, "", {}},
      SpawnOptions{{"/etc/passwd"}, "", {}},
      SpawnOptions{{fake_child_path()}, "/nonexistent/dir", {}},
  };
  for (const auto& o : bad) {
    try {
      Child child(o);
      ADD_FAILURE() << "started " << ::testing::PrintToString(o.argv);
    } catch (const std::runtime_error& e) {
      // rfind with position 0 can only match at the very start, so this tests the prefix and
      // leaves the rest of the message free.
      EXPECT_EQ(std::string(e.what()).rfind("Cannot start ", 0), 0u) << e.what();
    }
  }
}

TEST(ChildProcess, ArgumentsReachTheChildUntouchedWithDirectoryAndEnvironment) {
  vx::test_support::TempDir dir;
  const auto record = dir.path / "argv.txt";
  SpawnOptions o;
  // A shell would split, expand or run several of these, and "-99901" looks like an option; each
  // must arrive as one unchanged argument.
  o.argv = {fake_child_path(), "a b", "$(touch x)", "; rm -rf /", "-99901", "ü"};
  o.working_dir = dir.path.string();
  // The script travels in the environment here, because the arguments are themselves what is being
  // tested.
  o.environment = {{"FAKE_CHILD_ARGV_FILE", record.string()}, {"FAKE_CHILD_SCRIPT", "print:ok"}};
  Child child(o);
  EXPECT_EQ(all_lines(child), std::vector<std::string>{"ok"});
  EXPECT_EQ(child.wait_for(std::chrono::seconds(10)), 0);
  // Read only after the child has exited, so the record is complete.
  std::ifstream in(record);
  std::vector<std::string> got;
  for (std::string l; std::getline(in, l);) got.push_back(l);
  EXPECT_EQ(got, (std::vector<std::string>{"a b", "$(touch x)", "; rm -rf /", "-99901", "ü",
                                           "cwd=" + std::filesystem::canonical(dir.path).string()}));
  // Had a shell expanded "$(touch x)", the file would have appeared here, in the child's working
  // directory.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "x"));
}
