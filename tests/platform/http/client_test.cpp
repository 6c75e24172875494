// The line reader against the fake model server: lines as they arrive, answer statuses,
// waits that run out (and long answers that keep streaming, which must not), failed
// connections and what reaches the server.
#include "platform/http/client.h"
#include "support/closed_port.h"
#include "support/fake_model_server.h"

#include <gtest/gtest.h>

namespace vx::http {
namespace {

using test_support::FakeModelReply;
using test_support::FakeModelServer;

// An empty line is kept as an element, since an optional holding "" still counts as true; only
// nullopt ends the loop. If a pull throws, the lines gathered so far are lost with it.
std::vector<std::string> all_lines(LineReader& reader) {
  std::vector<std::string> out;
  while (auto line = reader.next_line()) out.push_back(*line);
  return out;
}

PostRequest to(const FakeModelServer& server, const std::string& path, double timeout = 5) {
  return {.url = server.base_url() + path, .headers = {{"Content-Type", "application/json"}}, .body = "{}",
          .timeout_seconds = timeout};
}

TEST(LineReader, LinesArriveAsWritten) {
  FakeModelServer server;
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> expected;
  };
  // An empty list and an empty line must stay distinct. The line of 300000 characters exceeds any
  // single IP packet, so the reader has to join pieces before it hands the line out.
  const Case cases[] = {
      {{"one", "two", "", "three"}, {"one", "two", "", "three"}},
      {{}, {}},
      {{"ü ş 中"}, {"ü ş 中"}},
      {{std::string(300000, 'x'), "end"}, {std::string(300000, 'x'), "end"}},
  };
  for (const Case& c : cases) {
    server.push(FakeModelReply::body(c.lines));
    LineReader reader(to(server, "/raw"));
    EXPECT_EQ(all_lines(reader), c.expected);
    EXPECT_EQ(reader.status(), 200);
    EXPECT_EQ(reader.next_line(), std::nullopt) << "an ended body stays ended";
  }
}

TEST(LineReader, StatusOutsideTwoHundredsIsAnHttpError) {
  FakeModelServer server;
  const std::pair<int, const char*> cases[] = {{401, "HTTP Error 401: Unauthorized"},
                                               {404, "HTTP Error 404: Not Found"},
                                               {500, "HTTP Error 500: Internal Server Error"},
                                               {504, "HTTP Error 504: Gateway Timeout"}};
  for (const auto& [status, text] : cases) {
    server.push(FakeModelReply::error(status));
    LineReader reader(to(server, "/v1/chat/completions"));
    try {
      // The status surfaces on the first pull, not in the constructor, which stands outside the
      // try block. ADD_FAILURE records without throwing, so the remaining statuses still run.
      reader.next_line();
      ADD_FAILURE() << status << " read as a body";
    } catch (const HttpError& e) {
      EXPECT_STREQ(e.what(), text);
      EXPECT_EQ(e.status(), status);
    }
  }
}

TEST(LineReader, EachWaitIsBoundedNotTheWholeAnswer) {
  FakeModelServer server;
  // Silent server: the first wait runs out.
  server.push(FakeModelReply::quiet());
  LineReader silent(to(server, "/x", 0.3));
  EXPECT_THROW(
      {
        try {
          // EXPECT_THROW checks the type alone, so the inner handler compares the text and
          // rethrows; without the rethrow the outer check would see no exception.
          silent.next_line();
        } catch (const TimeoutError& e) {
          EXPECT_STREQ(e.what(), "timed out");
          throw;
        }
      },
      TimeoutError);

  // A pause longer than the limit after the first line.
  FakeModelReply stalls = FakeModelReply::body({"first", "second"});
  // 1500 ms against a limit of 400 ms: the first line must still be delivered, and the time-out
  // belongs to the pull that waits for the second.
  stalls.chunk_delay_ms = 1500;
  server.push(stalls);
  LineReader stalled(to(server, "/x", 0.4));
  EXPECT_EQ(stalled.next_line(), "first");
  EXPECT_THROW(stalled.next_line(), TimeoutError);

  // Many short pauses adding up to more than the limit: no time-out.
  FakeModelReply trickle = FakeModelReply::body({"a", "b", "c", "d", "e", "f"});
  // Six lines have five gaps of 150 ms between them, 750 ms in all. That passes the 500 ms limit
  // while each gap stays well under it, so a limit on the whole answer would fail here.
  trickle.chunk_delay_ms = 150;
  server.push(trickle);
  LineReader trickling(to(server, "/x", 0.5));
  EXPECT_EQ(all_lines(trickling), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

TEST(LineReader, AnAnswerCutShortFailsAfterItsLines) {
  FakeModelServer server;
  FakeModelReply cut = FakeModelReply::body({"one", "two", "three"});
  // The cut must end in an exception rather than nullopt, or a caller could take a partial answer
  // for a complete one.
  cut.cut_after = 2;
  server.push(cut);
  LineReader reader(to(server, "/x"));
  EXPECT_EQ(reader.next_line(), "one");
  EXPECT_EQ(reader.next_line(), "two");
  EXPECT_THROW(reader.next_line(), TransportError);
}

TEST(LineReader, FailedConnectionsAreTransportErrors) {
  const std::string urls[] = {"http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/x",
                              "/chat/completions", "", "ftp://127.0.0.1/x", "file:///etc/passwd"};
  for (const std::string& url : urls) {
    // Creating a reader must not throw even for an unusable URL; the error is due on the first
    // pull. The file URL names a path that Unix systems have, so there it cannot fail merely for
    // want of a file.
    LineReader reader({.url = url, .timeout_seconds = 2});
    EXPECT_THROW(reader.next_line(), TransportError) << url;
  }
}

TEST(LineReader, SendsTheBodyAndHeadersOnFirstPull) {
  FakeModelServer server;
  server.push(FakeModelReply::body({"whole", "body"}));
  LineReader reader({.url = server.base_url() + "/p?key=k", .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer "}, {"X-A", "1"}},
                     .body = std::string(100000, 'b')});
  EXPECT_TRUE(server.requests().empty()) << "creating a reader sends nothing";
  // read_all() ends every line with a newline, the last one included.
  EXPECT_EQ(reader.read_all(), "whole\nbody\n");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/p");
  EXPECT_EQ(requests[0].query, "key=k");
  EXPECT_EQ(requests[0].body.size(), 100000u);
  EXPECT_EQ(requests[0].header("x-a"), "1");
  EXPECT_TRUE(requests[0].has_header("authorization"));
  // The large body matters here: some HTTP clients announce one with Expect: 100-continue and hold
  // it back for an interim reply.
  EXPECT_FALSE(requests[0].has_header("expect"));
}

}  // namespace
}  // namespace vx::http
