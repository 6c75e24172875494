// The PostgreSQL table of the streaming benchmarks (one million rows of six columns, made once
// on the test server) and a production foundation on a temporary base whose registry holds a
// connection to it. Needs the test servers: scripts/test-services start.
#pragma once

#include "app/foundation/directories.h"
#include "app/foundation/stored_secrets.h"
#include "data/sources/connection_registry.h"
#include "support/temp_dir.h"
#include "support/test_services.h"

#include <libpq-fe.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace vx::bench {

// Construction does all the work in order: reach the server, make the table if absent, start the
// foundation on the temporary base, register the connection. A step that fails with an exception
// leaves no object.
struct PgBenchTable {
  testing::ServerLogin login;
  std::string conninfo;
  std::string connection_id;
  test_support::TempDir base;

  explicit PgBenchTable(const std::string& base_prefix) : base(base_prefix) {
    auto server = testing::test_server("PG");
    if (!server) throw std::runtime_error(testing::missing_server_message("PG"));
    login = *server;
    // libpq splits this string at whitespace and the values go in unquoted, so the login fields
    // must hold no spaces.
    conninfo = "host=" + login.host + " port=" + login.port + " dbname=" + login.database + " user=" + login.user +
               " password=" + login.password;
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    // An existing table is kept as it stands, so a changed definition takes effect only after the
    // old table is dropped. Row g = 3 is (3, 1.5, 'customer 3', 00:00:03 on 2024-01-01, false, 3);
    // amount is numeric, since 0.5 is a numeric literal, and qty returns to 0 at every thousandth
    // row.
    PGresult* r = PQexec(c,
                         "CREATE TABLE IF NOT EXISTS bench_stream AS SELECT g::bigint AS id, g * 0.5 AS amount, "
                         "'customer ' || g AS name, timestamp '2024-01-01' + g * interval '1 second' AS created_at, "
                         "g % 2 = 0 AS flag, (g % 1000)::integer AS qty FROM generate_series(1, 1000000) g");
    if (PQresultStatus(r) != PGRES_COMMAND_OK) throw std::runtime_error(PQresultErrorMessage(r));
    PQclear(r);
    // CREATE TABLE AS gathers no planner statistics itself; this refreshes them on every
    // construction.
    PQclear(PQexec(c, "ANALYZE bench_stream"));
    PQfinish(c);

    foundation::StartupInputs in;
    in.vexorant_env = "production";
    in.vexorant_base_dir = base.str();
    in.vexorant_resource_dir = base.str();
    in.executable = "/nonexistent/vexorant";
    in.working_dir = "/";
    foundation::init(in, [](const std::string&) {});
    foundation::set_secret_key("bench-secret-key");
    // The same login as conninfo, so direct libpq reads and reads through the registry reach the
    // same table.
    json::Json record{{"name", "bench"}, {"server", login.host}, {"port", login.port}, {"database", login.database},
                      {"username", login.user}, {"password", login.password}};
    connection_id = sources::save_connection("postgresql", std::nullopt, record).connection_id;
  }
};

}  // namespace vx::bench
