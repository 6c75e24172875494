// Line format, logger levels and propagation, and how written chunks become records.
#include "platform/log/formatter.h"
#include "platform/log/logger.h"
#include "platform/log/stream_to_logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <unistd.h>

using namespace vx::log;

namespace {

// tm counts years from 1900 and months from 0, so July 2024 goes in as 124 and 6. With tm_isdst at
// -1, mktime decides from TZ whether summer time applies, so the zone must be set before this is
// called.
std::chrono::system_clock::time_point local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Stands in for a real output and keeps the formatted lines, newline included. With fail set it
// throws before storing, so a failing instance stays empty.
struct Collect : Handler {
  std::vector<std::string> lines;
  bool fail = false;
  void emit(std::string_view line) override {
    if (fail) throw std::runtime_error("disk full");
    lines.emplace_back(line);
  }
};

class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
};

}  // namespace

TEST_F(Log, LineFormatIsBracketedLocalTimeLevelAndMessage) {
  Formatter f;
  // The 987 milliseconds must be cut off, not rounded: the expected stamp ends in :03.
  auto at = local(2024, 7, 1, 9, 5, 3) + std::chrono::milliseconds(987);
  EXPECT_EQ(f.format(Record{"STDOUT", Level::INFO, "[Scheduler] started", at}),
            "[2024-07-01 09:05:03] [INFO] [Scheduler] started");
  // A level without a name prints as its number, and the space before the empty message stays.
  EXPECT_EQ(f.format(Record{"x", static_cast<Level>(25), "", at}), "[2024-07-01 09:05:03] [Level 25] ");
  Formatter other("%(name)s %(levelno)s 100%% %(levelname)s", "%H");
  EXPECT_EQ(other.format(Record{"STDERR", Level::ERROR, "m", at}), "STDERR 40 100% ERROR");
  // An unsupported field is refused while the format is parsed, not when the first record arrives.
  EXPECT_THROW(Formatter("%(lineno)d"), std::invalid_argument);
}

TEST_F(Log, NamedLoggersUseTheRootLevelAndPassRecordsUp) {
  Logger root("root");
  root.set_level(Level::INFO);
  // With no level of its own, the child filters by the root's INFO. Once it is set to DEBUG, its
  // own level decides alone: "now shown" reaches the root's handler although the root still says
  // INFO.
  Logger named("STDOUT", &root);
  auto h = std::make_shared<Collect>();
  h->set_formatter(std::make_shared<Formatter>("%(levelname)s|%(message)s"));
  root.add_handler(h);
  named.debug("hidden");
  named.info("shown");
  named.set_level(Level::DEBUG);
  named.debug("now shown");
  // Without any handler on the way up, WARNING and above go bare to the last-resort descriptor.
  named.set_propagate(false);
  // The pipe replaces descriptor 2, so the last-resort output can be read back. That output is the
  // message and a newline, without the handler's "ERROR|" format.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  set_last_resort_fd(p[1]);
  named.info("dropped");
  named.error("last resort");
  set_last_resort_fd(2);
  char buf[64] = {};
  EXPECT_EQ(std::string(buf, ::read(p[0], buf, sizeof buf)), "last resort\n");
  ::close(p[0]);
  ::close(p[1]);
  EXPECT_EQ(h->lines, (std::vector<std::string>{"INFO|shown\n", "DEBUG|now shown\n"}));
  EXPECT_EQ(get_logger("STDOUT").name(), "STDOUT");
  EXPECT_EQ(&get_logger("STDOUT"), &get_logger("STDOUT"));
  EXPECT_EQ(&get_logger(""), &root_logger());
}

TEST_F(Log, WrittenChunksBecomeOneRecordPerLine) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> records;
  };
  // Blanks at a chunk's end go first, then it is split and each line loses its own trailing
  // blanks: "  a  \n\n  b\t" gives "  a", "" and "  b". The literals are cut after \x0b and \x1c
  // because the following d and f would otherwise be read as more hex digits.
  const std::vector<Case> cases = {
      {{"word", "\n"}, {"word"}},
      {{""}, {}},
      {{" \n\t\n \r\n"}, {}},
      {{"  a  \n\n  b\t"}, {"  a", "", "  b"}},
      {{"line\r\n"}, {"line"}},
      {{"a\r\nb\rc\x0b" "d\xE2\x80\xA8" "e\x1c" "f\n"}, {"a", "b", "c", "d", "e", "f"}},
      {{"x\xC2\xA0\n", "  indented\n"}, {"x", "  indented"}},
  };
  for (const Case& c : cases) {
    Logger logger("STDOUT");
    logger.set_level(Level::INFO);
    auto h = std::make_shared<Collect>();
    h->set_formatter(std::make_shared<Formatter>("%(levelname)s|%(message)s"));
    logger.add_handler(h);
    StreamToLogger sink(logger, Level::ERROR);
    // No flush follows, so the records must come out of write itself.
    for (const auto& chunk : c.chunks) sink.write(chunk);
    std::vector<std::string> expected;
    for (const auto& r : c.records) expected.push_back("ERROR|" + r + "\n");
    EXPECT_EQ(h->lines, expected) << testing::PrintToString(c.chunks);
  }
}

TEST_F(Log, AFailingHandlerNeverReachesTheWriterAndOthersStillGetTheRecord) {
  Logger logger("STDERR");
  logger.set_level(Level::INFO);
  auto broken = std::make_shared<Collect>();
  // The broken handler is added first, so its exception comes before the good one has had its
  // turn.
  broken->fail = true;
  auto good = std::make_shared<Collect>();
  logger.add_handler(broken);
  logger.add_handler(good);
  StreamToLogger sink(logger, Level::ERROR);
  sink.write("one\ntwo\n");
  sink.flush();
  EXPECT_EQ(good->lines.size(), 2u);
}
