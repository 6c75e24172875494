// The database providers' tests against the real PostgreSQL and MariaDB servers of
// scripts/test-services: success with the version, refused logins, bad ports, TLS asked of a
// server without it, the Unix socket, and the two languages.
#include "data/sources/providers/mysql.h"
#include "data/sources/providers/postgresql.h"

#include "support/foundation_env.h"
#include "support/test_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vx::sources::providers {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Initialised ahead of the test registrations below, because objects of one source file are
// initialised in the order they stand.
vx::testing::FoundationEnvironment* const g_env = vx::testing::foundation_environment();

// Declares the variable in the calling test's own scope, so it cannot be wrapped in a block. The
// assertion returns from the test when the server is missing, which makes it a failure, not a
// skip, and keeps the later dereference valid.
#define VX_REQUIRE_SERVER(var, name)               \
  const auto var = vx::testing::test_server(name); \
  ASSERT_TRUE(var.has_value()) << vx::testing::missing_server_message(name)

// The form as the providers receive it, with the port as text. The last three keys are passengers:
// the MariaDB tests send provider "postgresql" too and must still succeed.
Json login(const vx::testing::ServerLogin& s) {
  return {{"server", s.host}, {"port", s.port}, {"database", s.database}, {"username", s.user}, {"password", s.password},
          {"name", "ignored"}, {"provider", "postgresql"}, {"connection_id", ""}};
}

// Checks the whole success answer: three top-level keys, the message, the database, and a version
// cut short. With "..." at the end and 63 bytes at most, no more than 60 bytes of the server's own
// text remain. The first assertion leaves just this helper on a failed login, before the details
// are read; the calling test goes on.
void expect_version(const Json& r, const char* message, const std::string& database) {
  ASSERT_TRUE(r["success"]) << r.dump();
  EXPECT_EQ(r["message"], message);
  const std::string version = r["details"]["server_version"];
  EXPECT_THAT(version, ::testing::EndsWith("..."));
  EXPECT_LE(version.size(), 63u);
  EXPECT_EQ(r["details"]["database"], database);
  EXPECT_EQ(r.size(), 3u);
}

TEST(PostgresProviderTest, ConnectsReadsTheVersionAndAnswersFailures) {
  VX_REQUIRE_SERVER(pg, "PG");
  const Json params = login(*pg);
  // Without a language argument the message is Turkish; "en" on the next call selects English.
  expect_version(postgresql_test_connection(params), "PostgreSQL bağlantısı başarılı!", pg->database);
  expect_version(ekvdb_test_connection(params, "en"), "EKVDB connection successful!", pg->database);
  EXPECT_THAT(postgresql_test_connection(params)["details"]["server_version"].get<std::string>(), StartsWith("PostgreSQL 15"));
  // The schema field plays no part; a port with white space around it is a number.
  Json other = params;
  other["schema"] = "crm";
  other["port"] = " " + pg->port + " ";
  EXPECT_TRUE(postgresql_test_connection(other)["success"]);

  // One fault per case, laid over a login that works, so the reason in the message can come from
  // that change alone.
  struct Case {
    const char* what;
    Json change;
    const char* reason;
  } failures[] = {
      {"wrong password", {{"password", "wrong"}}, "password authentication failed"},
      {"letters in the port", {{"port", "54x"}}, "invalid literal for int() with base 10: '54x'"},
      {"empty port", {{"port", ""}}, "invalid literal for int() with base 10: ''"},
      {"TLS required of a server without it", {{"ssl", "on"}}, "SSL"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.what);
    Json p = params;
    // update() replaces the keys named in the change and leaves the others as they were.
    p.update(c.change);
    const Json r = postgresql_test_connection(p);
    // A failure answer holds success and message, with no details key.
    EXPECT_EQ(r.size(), 2u) << r.dump();
    EXPECT_FALSE(r["success"]);
    EXPECT_THAT(r["message"].get<std::string>(), StartsWith("PostgreSQL bağlantı hatası: "));
    EXPECT_THAT(r["message"].get<std::string>(), HasSubstr(c.reason));
  }
  // Only exactly "on" ticks the box.
  Json not_on = params;
  not_on["ssl"] = "true";
  EXPECT_TRUE(postgresql_test_connection(not_on)["success"]);
  // A language other than the two known ones falls back to Turkish. The bad port is enough to fail
  // here without any server being named.
  EXPECT_THAT(ekvdb_test_connection({{"port", "x"}}, "de")["message"].get<std::string>(), StartsWith("EKVDB bağlantı hatası: "));
}

TEST(MysqlProviderTest, BothTwinsOverTcpAndTheUnixSocket) {
  VX_REQUIRE_SERVER(my, "MARIADB");
  const Json params = login(*my);
  expect_version(mysql_test_connection(params), "MySQL bağlantısı başarılı!", my->database);
  expect_version(mariadb_test_connection(params, "en"), "MariaDB connection successful!", my->database);
  EXPECT_THAT(mariadb_test_connection(params)["details"]["server_version"].get<std::string>(), HasSubstr("MariaDB"));

  ASSERT_FALSE(my->socket.empty()) << "scripts/test-services publishes the socket";
  Json by_socket = params;
  by_socket["unix_socket"] = my->socket;
  // The .invalid domain is reserved and does not resolve, and port 1 is not the server's, so
  // success here proves that the connection went through the socket.
  by_socket["server"] = "no-such-host.invalid";
  by_socket["port"] = "1";
  EXPECT_TRUE(mariadb_test_connection(by_socket)["success"]) << "host and port are not used with a socket";

  // The socket is still set, yet the port text must be a number: it is converted even when the
  // connection would not use it.
  Json bad_port = by_socket;
  bad_port["port"] = "abc";
  const Json refused = mysql_test_connection(bad_port, "en");
  EXPECT_FALSE(refused["success"]);
  EXPECT_EQ(refused["message"], "MySQL connection error: invalid literal for int() with base 10: 'abc'");

  Json wrong = params;
  wrong["password"] = "wrong";
  EXPECT_THAT(mariadb_test_connection(wrong)["message"].get<std::string>(), StartsWith("MariaDB bağlantı hatası: Access denied"));

  Json tls = params;
  tls["ssl"] = "on";
  const Json no_tls = mysql_test_connection(tls);
  EXPECT_FALSE(no_tls["success"]) << "the test server offers no TLS, so a required one fails";
  EXPECT_THAT(no_tls["message"].get<std::string>(), StartsWith("MySQL bağlantı hatası: "));
}

TEST(MysqlProviderTest, ClientOptionsFollowTheForm) {
  // Needs no server, as it looks at the derived options alone. The port " 3307 " is trimmed to
  // 3307, an empty socket field counts as no socket, and "On" does not ask for TLS because the
  // comparison is case-sensitive.
  const auto tcp = mysql_client_params({{"server", "db"}, {"port", " 3307 "}, {"unix_socket", ""}, {"ssl", "On"}});
  EXPECT_EQ(tcp.host, "db");
  EXPECT_EQ(tcp.port, 3307u);
  EXPECT_EQ(tcp.unix_socket, "");
  EXPECT_FALSE(tcp.require_tls);
  const auto sock = mysql_client_params({{"server", "db"}, {"unix_socket", "/run/my.sock"}, {"ssl", "on"}});
  // A socket clears the host and sets the port to 0, although the form names "db" as its server.
  EXPECT_EQ(sock.host, "");
  EXPECT_EQ(sock.port, 0u);
  EXPECT_EQ(sock.unix_socket, "/run/my.sock");
  EXPECT_TRUE(sock.require_tls);
  // An empty form gets MySQL's usual port.
  EXPECT_EQ(mysql_client_params(Json::object()).port, 3306u);
}

}  // namespace
}  // namespace vx::sources::providers
