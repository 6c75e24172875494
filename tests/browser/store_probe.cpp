// Reads the analytical store file of a stopped server for the browser walks: opens it read-only,
// runs one query and prints its rows as a JSON array of objects (every value as text, null as
// null), so a walk can check what a page's work left in the store.
//   store_probe <store file> <sql>
#include <duckdb.h>

#include <cstdio>
#include <string>

namespace {

void print_text(const char* s) {
  std::string out = "\"";
  for (const char* p = s; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  std::fputs(out.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: store_probe <store file> <sql>\n");
    return 2;
  }
  duckdb_config config;
  duckdb_create_config(&config);
  duckdb_set_config(config, "access_mode", "READ_ONLY");
  duckdb_set_config(config, "autoinstall_known_extensions", "false");
  duckdb_set_config(config, "autoload_known_extensions", "false");
  duckdb_database db;
  char* error = nullptr;
  if (duckdb_open_ext(argv[1], &db, config, &error) != DuckDBSuccess) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1], error ? error : "");
    return 1;
  }
  duckdb_destroy_config(&config);
  duckdb_connection conn;
  duckdb_connect(db, &conn);
  duckdb_result result;
  if (duckdb_query(conn, argv[2], &result) != DuckDBSuccess) {
    std::fprintf(stderr, "%s\n", duckdb_result_error(&result));
    return 1;
  }
  const idx_t columns = duckdb_column_count(&result);
  const idx_t rows = duckdb_row_count(&result);
  std::fputs("[", stdout);
  for (idx_t r = 0; r < rows; ++r) {
    std::fputs(r ? ",{" : "{", stdout);
    for (idx_t c = 0; c < columns; ++c) {
      if (c) std::fputs(",", stdout);
      print_text(duckdb_column_name(&result, c));
      std::fputs(":", stdout);
      if (duckdb_value_is_null(&result, c, r)) {
        std::fputs("null", stdout);
      } else {
        char* v = duckdb_value_varchar(&result, c, r);
        print_text(v);
        duckdb_free(v);
      }
    }
    std::fputs("}", stdout);
  }
  std::fputs("]\n", stdout);
  duckdb_destroy_result(&result);
  duckdb_disconnect(&conn);
  duckdb_close(&db);
  return 0;
}
