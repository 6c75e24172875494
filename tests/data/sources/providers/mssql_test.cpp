// The SQL Server provider: the ODBC connection string it opens, and the fall-back to the TDS
// client with the combined failure text, run for real through the driver manager with the
// SQLite ODBC driver standing in for the SQL Server driver (no SQL Server runs here).
#include "data/sources/providers/mssql.h"

#include "support/closed_port.h"
#include "support/odbc_stand_in.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vx::sources::providers {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(MssqlConnectionString, AttributesFollowTheAuthenticationAndTheBoxes) {
  const Json sql_auth = {{"server", "sql01"}, {"port", "1433"}, {"database", "Satis"}, {"username", "rapor"},
                         {"password", "p;w{x}"}, {"trust_certificate", "on"}, {"ssl", "on"}};
  EXPECT_EQ(mssql_odbc_connection_string(sql_auth),
            "DRIVER={ODBC Driver 17 for SQL Server};SERVER=sql01,1433;DATABASE=Satis;UID=rapor;PWD={p;w{x}}};"
            "TrustServerCertificate=yes;Encrypt=yes;");
  Json windows = sql_auth;
  windows["windows_auth"] = "on";
  windows["trust_certificate"] = "true";  // only "on" ticks a box
  EXPECT_EQ(mssql_odbc_connection_string(windows),
            "DRIVER={ODBC Driver 17 for SQL Server};SERVER=sql01,1433;DATABASE=Satis;Trusted_Connection=yes;"
            "TrustServerCertificate=no;");
  // The port is written as typed; a value with a leading blank is braced.
  EXPECT_EQ(mssql_odbc_connection_string({{"server", " sql02"}, {"port", "14x"}, {"database", ""}, {"username", "u"},
                                          {"password", ""}}),
            "DRIVER={ODBC Driver 17 for SQL Server};SERVER={ sql02,14x};DATABASE=;UID=u;PWD=;"
            "TrustServerCertificate=no;Encrypt=no;");
}

using vx::test_support::closed_port;

TEST(MssqlProviderTest, BothClientsFailingAreReportedTogether) {
  vx::test_support::TempDir dir("vx-mssql");
  vx::testing::register_odbc_stand_in(dir.path / "odbc", kMssqlOdbcDriver);
  // The stand-in driver opens the SQLite file named as the database; it has no @@VERSION, so
  // the ODBC attempt fails after connecting, and the TDS attempt finds no server.
  const Json params = {{"server", "127.0.0.1"}, {"port", std::to_string(closed_port())}, {"database", dir / "x.db"},
                       {"username", "sa"}, {"password", "Gizli;Parola"}, {"trust_certificate", "on"}};
  const Json r = mssql_test_connection(params);
  ASSERT_FALSE(r["success"]) << r.dump();
  EXPECT_EQ(r.size(), 2u);
  const std::string message = r["message"];
  EXPECT_THAT(message, StartsWith("MSSQL bağlantı hatası: ODBC Error: "));
  EXPECT_THAT(message, HasSubstr(" | TDS Error: "));
  EXPECT_THAT(message, ::testing::Not(HasSubstr("Gizli"))) << "no connection string or password in the answer";

  Json bad_port = params;
  bad_port["port"] = "abc";
  const std::string en = mssql_test_connection(bad_port, "en")["message"];
  EXPECT_THAT(en, StartsWith("MSSQL connection error: ODBC Error: "));
  EXPECT_THAT(en, ::testing::EndsWith(" | TDS Error: invalid literal for int() with base 10: 'abc'"));
}

}  // namespace
}  // namespace vx::sources::providers
