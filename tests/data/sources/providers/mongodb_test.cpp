// The MongoDB provider: the URI and client options built from the form, and the connection
// test run by the real driver against a stand-in that speaks the wire protocol's handshake,
// hello and buildInfo (no MongoDB server runs here).
#include "data/sources/providers/mongodb.h"

#include "support/mongo_stand_in.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vx::sources::providers {
namespace {

using ::testing::Contains;
using ::testing::Not;
using ::testing::StartsWith;

TEST(MongoTarget, CredentialsOnlyWithBothPartsAndEscaped) {
  // A user name or a password alone leaves the URI without credentials and drops the
  // authentication source and mechanism too. With both, reserved characters are percent-encoded,
  // so "p@ss:w/rd%" becomes "p%40ss%3Aw%2Frd%25"; a raw "@" would be taken for the end of the
  // credentials. The source then falls back to "admin", and the mechanism "default" stays unset.
  // Only "on" turns TLS on, so "true" does not.
  struct Case {
    Json params;
    std::string uri;
    std::optional<std::string> source, mechanism;
    bool tls;
  } cases[] = {
      {{{"server", "mongo01"}}, "mongodb://mongo01:27017/", std::nullopt, std::nullopt, false},
      {{{"server", "m"}, {"port", "27018"}, {"username", "ali"}}, "mongodb://m:27018/", std::nullopt, std::nullopt, false},
      {{{"server", "m"}, {"password", "x"}, {"auth_source", "db"}, {"auth_mechanism", "SCRAM-SHA-1"}}, "mongodb://m:27017/",
       std::nullopt, std::nullopt, false},
      {{{"server", "m"}, {"username", "ali@firma"}, {"password", "p@ss:w/rd%"}, {"auth_mechanism", "default"}},
       "mongodb://ali%40firma:p%40ss%3Aw%2Frd%25@m:27017/", "admin", std::nullopt, false},
      {{{"server", "m"}, {"username", "u"}, {"password", "p"}, {"auth_source", "crm"}, {"auth_mechanism", "SCRAM-SHA-256"},
        {"ssl", "on"}},
       "mongodb://u:p@m:27017/", "crm", "SCRAM-SHA-256", true},
      {{{"server", "m"}, {"ssl", "true"}}, "mongodb://m:27017/", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    const MongoTarget t = mongodb_target(c.params);
    EXPECT_EQ(t.uri, c.uri);
    EXPECT_EQ(t.options.auth_source, c.source);
    EXPECT_EQ(t.options.auth_mechanism, c.mechanism);
    EXPECT_EQ(t.options.tls, c.tls);
  }
  // Leading digits are not enough: "27x" is refused as a whole and not read as 27.
  EXPECT_THROW(mongodb_target({{"server", "m"}, {"port", "27x"}}), std::exception);
}

TEST(MongoProviderTest, AsksTheServerForItsBuildInformation) {
  vx::testing::MongoStandIn server;
  const Json params = {{"server", "127.0.0.1"}, {"port", std::to_string(server.port())}, {"database", "crm"},
                       {"username", "ali"}};
  const Json r = mongodb_test_connection(params);
  ASSERT_TRUE(r["success"]) << r.dump();
  EXPECT_EQ(r["message"], "MongoDB bağlantısı başarılı!");
  EXPECT_EQ(r["details"], (Json{{"server_version", "6.0.99-stand-in"}, {"database", "crm"}})) << "the version whole";
  EXPECT_THAT(server.commands(), Contains("buildInfo"));
  EXPECT_THAT(server.commands(), Not(Contains("saslStart"))) << "a user name alone carries no credentials";

  // Built without a version, so the details must say "N/A" instead of failing. The parameters name
  // no database either, and that comes back as null.
  vx::testing::MongoStandIn no_version(std::nullopt);
  const Json na = mongodb_test_connection({{"server", "127.0.0.1"}, {"port", std::to_string(no_version.port())}}, "en");
  ASSERT_TRUE(na["success"]) << na.dump();
  EXPECT_EQ(na["message"], "MongoDB connection successful!");
  EXPECT_EQ(na["details"], (Json{{"server_version", "N/A"}, {"database", nullptr}}));
}

TEST(MongoProviderTest, FailuresCarryTheLabelAndTheReason) {
  vx::testing::MongoStandIn server;
  const std::string port = std::to_string(server.port());
  const Json refused_login = mongodb_test_connection(
      {{"server", "127.0.0.1"}, {"port", port}, {"username", "ali"}, {"password", "yanlis"}, {"auth_mechanism", "SCRAM-SHA-256"}});
  EXPECT_FALSE(refused_login["success"]);
  EXPECT_EQ(refused_login.size(), 2u);
  EXPECT_THAT(refused_login["message"].get<std::string>(), StartsWith("MongoDB bağlantı hatası: "));
  EXPECT_THAT(server.commands(), Contains("saslStart")) << "both parts given: the driver authenticates";

  // An empty port is an error, unlike a missing one, which means 27017. For the empty server the
  // reason is left blank, so that case checks the label alone.
  struct Case {
    Json params;
    const char* reason;
  } cases[] = {
      {{{"server", "127.0.0.1"}, {"port", "abc"}}, "invalid literal for int() with base 10: 'abc'"},
      {{{"server", "127.0.0.1"}, {"port", ""}}, "invalid literal for int() with base 10: ''"},
      {{{"server", ""}}, ""},
  };
  for (const Case& c : cases) {
    const Json r = mongodb_test_connection(c.params, "en");
    EXPECT_FALSE(r["success"]) << c.params.dump();
    EXPECT_THAT(r["message"].get<std::string>(), StartsWith(std::string("MongoDB connection error: ") + c.reason));
  }
}

}  // namespace
}  // namespace vx::sources::providers
