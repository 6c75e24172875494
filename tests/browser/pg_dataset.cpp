// Prepares an installation for the chart walks: a PostgreSQL connection in the registry, a
// subject whose saved query reads a sales result from that server, and the query's result
// streamed into the subject's dataset table of the store by the ETL table writer, as a saved
// query's dataset is written. Run before the server starts on the same base directory (the
// store file is the server's once it runs).
//
//   browser_pg_dataset <base dir> <host> <port> <user> <password> <database> [rows] [cities]
//
// With "cities", each row also has a city, two of them per region (a column that follows the
// region, for the walks of dependent filter lists).
// Prints {"subject_id", "subject_name", "etl_id", "etl_name", "table", "row_count"}.
#include "data/etl/writer.h"
#include "data/sources/connection_registry.h"
#include "data/store/store.h"
#include "data/subjects/subject_store.h"
#include "platform/json/json.h"

#include "installation.h"

#include <iostream>
#include <string>

using vx::json::Json;

int main(int argc, char** argv) {
  if (argc < 7) {
    std::cerr << "usage: browser_pg_dataset <base dir> <host> <port> <user> <password> <database> [rows]\n";
    return 2;
  }
  const std::string rows = argc > 7 ? argv[7] : "240";
  const bool cities = argc > 8 && std::string(argv[8]) == "cities";
  init_installation(argv[1]);

  const auto saved = vx::sources::save_connection(
      "postgresql", std::nullopt,
      {{"name", "Satış veritabanı"}, {"server", argv[2]}, {"port", argv[3]}, {"database", argv[6]},
       {"username", argv[4]}, {"password", argv[5]}});
  if (!saved.success) {
    std::cerr << "saving the connection failed: " << saved.message << "\n";
    return 1;
  }

  // Four regions, three segments and a day per row, computed by the server.
  const std::string sql =
      "SELECT (ARRAY['Marmara', 'Ege', 'Akdeniz', 'İç Anadolu'])[1 + g % 4] AS region, "
      "(ARRAY['Perakende', 'Kurumsal', 'Kamu'])[1 + g % 3] AS segment, "
      "DATE '2024-01-01' + g AS order_date, "
      "round(((g * 37) % 101) * 12.5 + (g % 4) * 300, 2)::double precision AS amount, "
      "1 + (g * 7) % 9 AS quantity" +
      std::string(cities ? ", (ARRAY['İstanbul', 'İzmir', 'Antalya', 'Ankara', 'Bursa', 'Aydın', 'Mersin', "
                           "'Konya'])[1 + g % 8] AS city "
                         : " ") +
      "FROM generate_series(0, " + rows + " - 1) AS g";
  const std::string etl_id = "6a1f3c2e-9b7d-4e21-8c55-0d2f4b7a9e10";
  const std::string table = "etl_1_6a1f3c2e";
  const vx::etl::EtlWriteResult written =
      vx::etl::write_stream_query_to_table(saved.connection_id, sql, table, etl_id);
  if (!written.success) {
    std::cerr << "writing the dataset failed: " << written.error.value_or("") << "\n";
    return 1;
  }
  const Json subject = {{"id", 1},
                        {"name", "Satış Analizi"},
                        {"description", "Bölge satışları"},
                        {"enabled", true},
                        {"order", 1},
                        {"statistical_cards", Json::array()},
                        {"queries", Json::array({{{"id", "q-sales"},
                                                  {"name", "Satışlar"},
                                                  {"sql", sql},
                                                  {"diagram_data", {{"connectionId", saved.connection_id}}}}})},
                        {"etl", Json::array({{{"id", etl_id},
                                              {"name", "Günlük satışlar"},
                                              {"query_id", "q-sales"},
                                              {"duckdb_table", table},
                                              {"row_count", written.row_count}}})}};
  if (!vx::subjects::save_subjects(Json::array({subject}))) return 1;
  vx::store::close_thread_connection();
  std::cout << Json{{"subject_id", 1},          {"subject_name", "Satış Analizi"}, {"etl_id", etl_id},
                    {"etl_name", "Günlük satışlar"}, {"table", table},               {"row_count", written.row_count}}
                   .dump()
            << std::endl;
  return 0;
}
