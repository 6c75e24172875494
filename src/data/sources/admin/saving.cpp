// Saving a connection (with the query cache of a workbook or CSV source) and the older
// provider-level configuration.
#include "data/sources/admin/handlers.h"

#include "app/foundation/directories.h"
#include "app/common/request_helpers.h"
#include "data/query_builder/file_cache.h"
#include "data/query_builder/number_forms.h"
#include "data/query_builder/upload_paths.h"
#include "data/sources/admin/request_values.h"
#include "data/sources/connection_registry.h"
#include "data/sources/providers/file_providers.h"
#include "platform/json/json.h"
#include "platform/sql/sqlite_database.h"
#include "platform/text/replace.h"

#include <exception>
#include <filesystem>

namespace vx::sources::admin {
namespace {

// The nine record fields, in their order: texts (null when absent) and three flags.
Json connection_data_from(const web::MultiDict& form) {
  Json data = Json::object();
  for (const char* key : {"name", "server", "port", "database", "username", "password"})
    data[key] = common::field_or_null(form, key);
  for (const char* key : {"windows_auth", "trust_certificate", "ssl"}) data[key] = form.get(key) == "on";
  return data;
}

// JSON text of the form, or `fallback` when absent, empty or not JSON.
Json parsed_or(const web::MultiDict& form, const char* key, Json fallback) {
  const std::string text = form.get(key);
  if (text.empty()) return fallback;
  try {
    return vx::json::loads(text);
  } catch (const std::exception&) {
    return fallback;
  }
}

bool non_empty(const Json& v) {
  if (v.is_null()) return false;
  if (v.is_object() || v.is_array() || v.is_string()) return !v.empty();
  return true;
}

// What the cache build tells the person saving: the tables, and the CSV lines left out because
// they hold more fields than the header.
struct DiscoveredTables {
  Json tables = Json::array();
  vx::frame::SkippedLines skipped;
};

// The tables of the workbook or CSV file's query cache, building it first. A failure is only
// logged: the connection is saved whatever the cache does, except for a value that does not
// fit the column type the administrator chose (query_builder::ColumnValueError passes on) and
// a file that cannot be read at all (query_builder::SourceReadError passes on), which the
// preview and the test refuse too.
DiscoveredTables discover_tables(const std::string& db_path, const web::MultiDict& form) {
  const auto print = foundation::print_sink();
  DiscoveredTables found;
  Json& tables = found.tables;
  Json mapping = parsed_or(form, "column_mapping", nullptr);
  const Json index_columns = parsed_or(form, "index_columns", Json::array());
  if (mapping.is_object() && !mapping.empty() && index_columns.is_array() && !index_columns.empty()) {
    for (const Json& name : index_columns)
      if (name.is_string()) mapping.erase(name.get<std::string>());
  }
  if (!mapping.is_object()) mapping = nullptr;
  try {
    // A CSV cache is written while the answer goes out and its dataset is made: its table is
    // known once the file is read, and every open of the cache waits for the write.
    const auto built =
        query_builder::ensure_file_cache_result(db_path, mapping, {}, query_builder::FileCacheWrite::in_background);
    if (built) found.skipped = built->skipped;
    std::error_code ec;
    if (built && !built->writing_table.empty()) {
      tables.push_back(built->writing_table);
      print("DEBUG: Found 1 tables in " + built->path);
    } else if (built && !built->path.empty() && std::filesystem::exists(built->path, ec)) {
      auto db = query_builder::open_file_cache(built->path);
      auto stmt = db.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
      while (stmt.step()) tables.push_back(std::string(stmt.column_text(0)));
      print("DEBUG: Found " + std::to_string(tables.size()) + " tables in " + built->path);
    }
  } catch (const query_builder::ColumnValueError&) {
    throw;
  } catch (const query_builder::SourceReadError&) {
    throw;
  } catch (const std::exception& e) {
    print(std::string("DEBUG: Cache/Table discovery error: ") + e.what());
  }
  return found;
}

web::Response failed_save(const std::string& registry_message) {
  if (registry_message == kConnectionNotFound) return common::answer(false, t("db_config.connection_not_found"));
  if (registry_message == kProviderHasConnections) return common::answer(false, t(kProviderHasConnections));
  return common::answer(false, t("common.save_failed"), 500);
}

}  // namespace

web::Response save_connection_route(web::Request& request) {
  const web::MultiDict& form = common::posted_form(request);
  common::check_fields(form, {common::name_field("name")});
  const std::optional<std::string> provider = form.get_opt("provider");
  if (!provider) {
    // Nothing to file the connection under.
    std::string message = t("db_config.invalid_provider");
    if (auto at = message.find("{provider}"); at != std::string::npos) message.erase(at, 10);
    return common::answer(false, message, 400);
  }
  const std::optional<std::string> connection_id = common::filled(form, "connection_id");
  const Json connection_data = connection_data_from(form);
  // A file source names an uploaded file or nothing: any other path is a file that is not
  // there, and nothing is stored.
  if ((*provider == "sqlite" || *provider == "excel") && non_empty(connection_data["database"]) &&
      !query_builder::resolve_upload_path(connection_data["database"].get<std::string>())) {
    return common::answer(false, *provider == "sqlite" ? providers::sqlite_file_not_found_text()
                                                       : t("db_config.file_not_found"), 400);
  }

  // Only an uploaded file gets a query cache; any other path is treated as a file that is not
  // there (the connection is still saved, without tables).
  DiscoveredTables found;
  if (*provider == "excel" && non_empty(connection_data["database"])) {
    const std::string db_path = connection_data["database"].get<std::string>();
    if (query_builder::resolve_upload_path(db_path)) {
      try {
        found = discover_tables(db_path, form);
      } catch (const query_builder::ColumnValueError& e) {
        // The chosen types would store this value wrongly: nothing is saved.
        const bool dated = e.type() == "DATE" || e.type() == "TIMESTAMP";
        std::string message = t(dated ? "datasource.column_date_failed" : "datasource.column_type_failed");
        message = text::replace_all(message, "{column}", e.column());
        message = text::replace_all(message, "{line}", std::to_string(e.line()));
        message = text::replace_all(message, "{type}", e.type());
        message = text::replace_all(message, "{value}", e.value());
        return web::jsonify(Json{{"success", false}, {"message", message}, {"column", e.column()},
                                 {"line", e.line()}, {"value", e.value()}}, 400);
      } catch (const query_builder::SourceReadError& e) {
        // A damaged file is no source: nothing is saved, and the file is named.
        foundation::print_sink()("[DataSource] " + e.file() + " cannot be read: " + e.what());
        return common::answer(false, text::replace_all(t("datasource.file_unreadable_save"), "{file}",
                                                       query_builder::uploaded_file_name(e.file())), 400);
      }
    }
  }

  const SaveResult saved = save_connection(*provider, connection_id, connection_data);
  if (!saved.success) return failed_save(saved.message);
  Json answer{{"success", true},
              {"message", t("db_config.save_success")},
              {"connection_id", saved.connection_id},
              {"tables", found.tables}};
  // Lines left out of a CSV table are never dropped silently: the person saving is told.
  if (found.skipped.count > 0) {
    answer["skipped_lines"] = found.skipped.count;
    answer["skipped_line_numbers"] = found.skipped.first_lines;
  }
  return web::jsonify(answer);
}

web::Response save_config(web::Request& request) {
  const Json config_data = posted_fields(request);
  common::check_fields(config_data, {common::name_field("name")});
  const std::string provider = config_data.value("provider", std::string());
  // A provider whose connections would be dropped with its entry is left as it is.
  const SaveResult saved = save_db_config(provider, config_data, true);
  if (!saved.success) return failed_save(saved.message);
  return common::answer(true, t("db_config.settings_saved"));
}

}  // namespace vx::sources::admin
