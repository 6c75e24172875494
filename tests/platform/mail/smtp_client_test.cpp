// The SMTP exchange against the real sink of scripts/test-services: STARTTLS and AUTH deliver;
// a wrong password, a certificate of another CA, a server without STARTTLS and a closed port
// each fail with a text and deliver nothing.
#include "platform/mail/smtp_client.h"
#include "platform/os/random.h"
#include "support/closed_port.h"
#include "support/smtp_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <iostream>

namespace vx::mail {
namespace {

using vx::json::Json;

// Gives settings that work against the sink, its CA file included, so a failure case has to change
// only one field.
SmtpServer server_of(const vx::testing::SmtpSink& sink) {
  SmtpServer s;
  s.host = sink.host;
  s.port = sink.port;
  s.username = sink.user;
  s.password = sink.password;
  s.extra_ca_file = sink.ca_file;
  return s;
}

// Addresses of this binary's own, as other test binaries use the sink at the same time.
const std::string kAyse = "ayse-" + os::random_hex(4) + "@client.test";
const std::string kBora = "bora-" + os::random_hex(4) + "@client.test";

// One recipient has a display name and the other is bare; the envelope must carry plain addresses
// for both. Only HTML is set, so the alternative container holds a single part.
Message message() {
  Message m;
  m.from = "rapor@firma.test";
  m.to = {"Ayşe <" + kAyse + ">", kBora};
  m.subject = "Günlük rapor";
  m.html = "<p>Merhaba</p>";
  m.container = Message::Container::alternative;
  return m;
}

TEST(SmtpClient, DeliversOverStartTlsWithLogin) {
  const auto sink = vx::testing::smtp_sink();
  ASSERT_TRUE(sink) << vx::testing::missing_smtp_sink_message();
  // Deliveries are compared with the count taken before sending, so mail already in the sink does
  // not matter.
  const std::size_t before = sink->count_to(kAyse);
  const int quits = sink->quits();
  send_message(server_of(*sink), message());
  // Sessions are counted for the whole sink, which other test binaries use too, so the number may
  // rise by more than one. The mails to kAyse belong to this binary and can be compared exactly.
  EXPECT_GE(sink->quits(), quits + 1) << "the session ends with QUIT";
  const auto files = sink->messages_to(kAyse);
  ASSERT_EQ(files.size(), before + 1);
  const Json mail = vx::testing::read_mail(files.back());
  // The login recorded by the sink shows that the client really authenticated and did not just
  // hand over the mail.
  EXPECT_EQ(mail["envelope"]["login"], sink->user);
  EXPECT_EQ(mail["envelope"]["mail_from"], "rapor@firma.test");
  EXPECT_EQ(mail["envelope"]["rcpt_tos"], Json::array({kAyse, kBora}));
  EXPECT_EQ(mail["subject"], "Günlük rapor");
  EXPECT_EQ(mail["tree"], "multipart/alternative(text/html)");
}

TEST(SmtpClient, FailuresDeliverNothing) {
  const auto sink = vx::testing::smtp_sink();
  ASSERT_TRUE(sink) << vx::testing::missing_smtp_sink_message();
  const struct {
    const char* name;
    std::function<void(SmtpServer&)> change;
  } cases[] = {
      {"wrong password", [](SmtpServer& s) { s.password += "x"; }},
      {"empty password", [](SmtpServer& s) { s.password.clear(); }},
      {"certificate of another CA", [&](SmtpServer& s) { s.extra_ca_file = sink->other_ca_file; }},
      {"system trust store only", [](SmtpServer& s) { s.extra_ca_file.reset(); }},
      {"server without STARTTLS", [&](SmtpServer& s) { s.port = sink->plain_port; }},
      {"closed port", [](SmtpServer& s) { s.port = vx::test_support::closed_port(); }},
      {"host name that steers the address", [](SmtpServer& s) { s.host = "127.0.0.1/x?"; }},
      {"unknown host", [](SmtpServer& s) { s.host = "no-such-host.invalid"; }},
  };
  for (const auto& c : cases) {
    // Built afresh for each case, so one change does not carry over into the next.
    SmtpServer s = server_of(*sink);
    c.change(s);
    const std::size_t before = sink->count_to(kAyse);
    try {
      send_message(s, message());
      ADD_FAILURE() << c.name << ": sent";
    } catch (const SmtpError& e) {
      EXPECT_FALSE(std::string(e.what()).empty()) << c.name;
      // The error text must not give away the password. The wrong password is the right one plus
      // "x", so quoting it would be found here as well.
      EXPECT_EQ(std::string(e.what()).find(sink->password), std::string::npos) << c.name;
      std::cout << c.name << ": " << e.what() << "\n";
    }
    // Checked after the exception too: an error alone would not show that the mail stayed
    // undelivered.
    EXPECT_EQ(sink->count_to(kAyse), before) << c.name;
  }
}

// A server that takes the connection and never greets: the client gives up after its reply time
// instead of waiting for ever.
TEST(SmtpClient, ASilentServerIsGivenUp) {
  // The socket listens but never accepts. The kernel completes connections from the backlog, so
  // the client connects and then waits for a greeting that does not come.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  // The port was left at 0, so bind picked a free one; getsockname fills it in for the client.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  SmtpServer s;
  s.host = "127.0.0.1";
  s.port = ntohs(addr.sin_port);
  s.username = "a@b.test";
  s.password = "p";
  // One second keeps the test short, as the client waits this long before giving up.
  s.reply_timeout = std::chrono::seconds(1);
  try {
    send_message(s, message());
    ADD_FAILURE() << "sent";
  } catch (const SmtpError& e) {
    // The text must name the timeout, so a failure to connect would not pass for it.
    EXPECT_THAT(std::string(e.what()), ::testing::HasSubstr("timeout")) << e.what();
  }
  ::close(fd);
}

}  // namespace
}  // namespace vx::mail
