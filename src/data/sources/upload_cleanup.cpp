// The start-up housekeeping of temporary files and orphaned uploads.
#include "data/sources/upload_cleanup.h"

#include "app/foundation/directories.h"
#include "data/sources/connection_registry.h"

#include <exception>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

namespace vx::sources {
namespace {

namespace fs = std::filesystem;

// Providers whose records name an uploaded file in `database`.
constexpr std::string_view kFileProviders[] = {"excel", "csv", "sqlite", "access", "firebird"};

constexpr std::string_view kCacheSuffix = ".cache.db";

void print(const std::string& line) { foundation::print_sink()(line); }

std::string absolute_form(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  return abs.lexically_normal().string();
}

struct ActiveFiles {
  std::set<std::string> paths;  // absolute forms, with their caches
  std::set<std::string> names;  // final names, with their caches (a moved installation keeps its files)
};

ActiveFiles active_files(const Json& registry) {
  ActiveFiles out;
  for (std::string_view provider : kFileProviders) {
    auto entry = registry.find(std::string(provider));
    if (entry == registry.end() || !entry->is_object()) continue;
    auto list = entry->find("connections");
    if (list == entry->end() || !list->is_array()) continue;
    for (const Json& record : *list) {
      if (!record.is_object()) continue;
      auto db = record.find("database");
      if (db == record.end() || !db->is_string() || db->get_ref<const std::string&>().empty()) continue;
      const std::string path = absolute_form(db->get<std::string>());
      out.paths.insert(path);
      out.paths.insert(path + std::string(kCacheSuffix));
      const std::string name = fs::path(db->get<std::string>()).filename().string();
      if (!name.empty()) {
        out.names.insert(name);
        out.names.insert(name + std::string(kCacheSuffix));
      }
    }
  }
  return out;
}

// Entries directly in `dir`, names beginning with "." left out.
std::vector<fs::path> listed(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!name.empty() && name[0] != '.') out.push_back(e.path());
  }
  return out;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  const bool file = fs::is_regular_file(p, ec);  // a link to a file counts
  if (ec) throw fs::filesystem_error("cannot test the entry", p, ec);
  return file;
}

}  // namespace

void cleanup_system_files(const std::string& base_dir) {
  print("--- System Cleanup Started ---");
  const fs::path base(base_dir);
  const fs::path temp_dir = base / "DataSet" / "temp";
  fs::path uploads_dir = base / "DataSet" / "uploads";
  std::error_code ec;
  if (!fs::exists(uploads_dir, ec)) uploads_dir = base / "uploads";
  print("[Cleanup] Target Uploads Dir: " + uploads_dir.string());

  if (fs::exists(temp_dir, ec)) {
    for (const fs::path& entry : listed(temp_dir)) {
      try {
        if (is_file(entry)) fs::remove(entry);
      } catch (const std::exception& e) {
        print("[Cleanup] Error deleting " + entry.string() + ": " + e.what());
      }
    }
  }

  if (fs::exists(uploads_dir, ec)) {
    ActiveFiles active;
    try {
      active = active_files(load_db_config_strict());
    } catch (const std::exception& e) {
      print(std::string("[Cleanup] Error reading db_config for cleanup: ") + e.what());
      return;
    }
    print("[Cleanup] Found " + std::to_string(active.paths.size()) + " active files references.");
    std::size_t deleted_count = 0, kept_count = 0;
    for (const fs::path& entry : listed(uploads_dir)) {
      try {
        if (!is_file(entry)) continue;
        if (active.paths.count(absolute_form(entry)) || active.names.count(entry.filename().string())) {
          ++kept_count;
          continue;
        }
        fs::remove(entry);
        ++deleted_count;
      } catch (const std::exception& e) {
        print("[Cleanup] Error deleting " + entry.string() + ": " + e.what());
      }
    }
    print("[Cleanup] Deleted " + std::to_string(deleted_count) + " unused files. Kept " + std::to_string(kept_count) +
          " active files.");
  }
  print("--- System Cleanup Finished ---");
}

}  // namespace vx::sources
