// Start-up clean-up of what a killed run left.
#include "server/crash_cleanup.h"

#include "app/foundation/json_file.h"
#include "app/foundation/write_journal.h"
#include "data/store/write_safety.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/py/str.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace vx::server {
namespace fs = std::filesystem;
using json::Json;

namespace {

// The store table prefixes of the writers: datasets ("etl_", etl::build_etl_table_name),
// playground uploads ("pg_<session>_<dataset>") and the staging tables of upserts ("staging_"),
// which live only inside their transaction and so are never recorded.
const std::vector<std::string> kWriterPrefixes = {"etl_", "pg_", "staging_"};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

bool is_file(const fs::directory_entry& e) {
  std::error_code ec;
  return e.is_regular_file(ec) && !e.is_symlink(ec);
}

// Report pictures ("chart_<uuid>.png" of the dashboard report, "fav_<uuid>.png" of the
// favourites report) are removed by the report that wrote them; a killed one leaves them.
bool is_report_picture(const std::string& name) {
  return (name.starts_with("chart_") || name.starts_with("fav_")) && name.ends_with(".png");
}

void remove_report_pictures(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_report_picture(it->path().filename().string()) || !is_file(*it)) continue;
    std::error_code rm_ec;
    if (fs::remove(it->path(), rm_ec)) log::print("[Startup] Removed leftover report picture " + it->path().string());
  }
}

// What the engines spill beside the store, and the playground's copies and questions: the
// store's temporary blocks ("duckdb_temp_storage...", "duckdb_temp_block..."), the copies of
// session tables ("playground-sandbox-<hex>.duckdb" with its WAL and spill folder) and the
// questions' folders ("playground-question-<hex>"). A run that ended cleanly leaves none.
bool is_spill_leftover(const std::string& name) {
  return name.starts_with("duckdb_temp_") || name.starts_with("playground-sandbox-") ||
         name.starts_with("playground-question-");
}

void remove_spill_leftovers(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_spill_leftover(it->path().filename().string())) continue;
    std::error_code rm_ec;
    if (fs::remove_all(it->path(), rm_ec) > 0 && !rm_ec) log::print("[Startup] Removed leftover spill files " + it->path().string());
  }
}

}  // namespace

bool RecordedTables::claims(const std::string& lower_name) const {
  if (names.count(lower_name)) return true;
  for (const std::string& p : prefixes)
    if (lower_name.starts_with(p)) return true;
  return !datasets_known && lower_name.starts_with("etl_");
}

RecordedTables recorded_tables(const foundation::Directories& dirs) {
  RecordedTables out;
  const std::string subjects_path = foundation::get_config_path(dirs, "subjects.json");
  std::error_code ec;
  if (fs::exists(subjects_path, ec)) {
    try {
      const Json data = foundation::read_json_file(subjects_path);
      const Json* list = data.is_object() ? json::member(data, "subjects") : &data;
      if (list && list->is_array()) {
        out.datasets_known = true;
        for (const Json& subject : *list) {
          const Json* etls = subject.is_object() ? json::member(subject, "etl") : nullptr;
          if (!etls || !etls->is_array()) continue;
          for (const Json& etl : *etls) {
            if (!etl.is_object()) continue;
            if (const Json* table = json::member(etl, "duckdb_table"); table && table->is_string())
              out.names.insert(lower(table->get<std::string>()));
            if (const Json* id = json::member(etl, "id"); id && !id->is_null()) out.names.insert(lower("etl_" + py::str(*id)));
          }
        }
      }
    } catch (const std::exception& e) {
      log::print(std::string("[Startup] subjects.json cannot be read; dataset tables are not checked: ") + e.what());
    }
  }
  const fs::path playground = fs::path(dirs.BASE_DIR) / "DataSet" / "playground";
  for (fs::directory_iterator it(playground, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code dir_ec;
    if (!it->is_directory(dir_ec)) continue;
    const std::string session = it->path().filename().string();
    try {
      const Json meta = foundation::read_json_file((it->path() / "session.json").string());
      if (const Json* table = json::member(meta, "duckdb_table"); table && table->is_string())
        out.names.insert(lower(table->get<std::string>()));
    } catch (const std::exception&) {
      // Its record cannot tell which table is its own: every table of the session stays.
      out.prefixes.insert(lower("pg_" + session.substr(0, 8) + "_"));
    }
  }
  return out;
}

void clean_up_after_earlier_runs(const foundation::Directories& dirs) {
  // Multi-file writes first: their new and kept files are not leftovers while a journal names them.
  for (const std::string& line : foundation::finish_interrupted_replacements(dirs.CONFIG_DIR)) log::print(line);

  const fs::path base(dirs.BASE_DIR);
  std::vector<fs::path> folders = {dirs.CONFIG_DIR, fs::path(dirs.CONFIG_DIR) / "semantic_models",
                                   base / "DataSet" / "uploads", base / "uploads", base / "DataSet" / "temp"};
  std::error_code ec;
  for (fs::directory_iterator it(base / "DataSet" / "playground", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code dir_ec;
    if (it->is_directory(dir_ec) && !it->is_symlink(dir_ec)) folders.push_back(it->path());
  }
  for (const fs::path& folder : folders)
    for (const fs::path& leftover : foundation::remove_write_leftovers(folder))
      log::print("[Startup] Removed leftover temporary file " + leftover.string());
  // Before the store is opened: its engine would take the temporary blocks for its own.
  remove_spill_leftovers(base / "DataSet" / "temp");

  store::drop_leftover_shadow_tables();
  const RecordedTables recorded = recorded_tables(dirs);
  store::drop_unrecorded_tables(kWriterPrefixes, [&](const std::string& name) { return recorded.claims(name); });

  remove_report_pictures(base / "static" / "temp");
}

}  // namespace vx::server
