// Recorded row counts set from the tables.
#include "data/subjects/row_count_reconcile.h"

#include <map>
#include <string>

#include "data/store/catalogue.h"
#include "data/subjects/subject_store.h"
#include "platform/log/logger.h"

namespace vx::subjects {
namespace {

// The dataset's id for the log line: a text without quotes, any other value as JSON, "?" when
// there is none.
std::string id_text(const Json& etl) {
  const auto id = etl.find("id");
  if (id == etl.end()) return "?";
  return id->is_string() ? id->get<std::string>() : id->dump();
}

}  // namespace

std::size_t reconcile_dataset_row_counts() {
  // The counts are read before the write of subjects.json, once per table.
  std::map<std::string, std::optional<std::int64_t>> counts;
  const Json subjects = load_subjects();
  for (const Json& subject : subjects) {
    if (!subject.is_object() || !subject.contains("etl") || !subject["etl"].is_array()) continue;
    for (const Json& etl : subject["etl"]) {
      if (!etl.is_object() || !etl.contains("duckdb_table") || !etl["duckdb_table"].is_string()) continue;
      const std::string table = etl["duckdb_table"].get<std::string>();
      // Several datasets may name the same table; the first one settles its count for the rest.
      if (table.empty() || counts.contains(table)) continue;
      std::optional<std::int64_t> n;
      if (store::table_exists(table))
        if (auto info = store::get_table_info(table)) n = info->row_count;
      // An absent or unreadable table is stored as an empty count too: it is not looked up again,
      // and the second pass leaves its datasets alone.
      counts[table] = n;
    }
  }
  std::size_t changed = 0;
  update_subjects([&](Json& all) {
    for (Json& subject : all) {
      if (!subject.is_object() || !subject.contains("etl") || !subject["etl"].is_array()) continue;
      for (Json& etl : subject["etl"]) {
        if (!etl.is_object() || !etl.contains("duckdb_table") || !etl["duckdb_table"].is_string()) continue;
        // `all` is the document being written, not the list read above. A table that appears only
        // here has no count and is skipped.
        const auto found = counts.find(etl["duckdb_table"].get<std::string>());
        if (found == counts.end() || !found->second) continue;
        // A missing `row_count` reads as null and is logged so. Only an integer can match: a
        // recorded 120.0 or "120" is replaced by 120 and counts as a change.
        const Json recorded = etl.value("row_count", Json(nullptr));
        if (recorded.is_number_integer() && recorded.get<std::int64_t>() == *found->second) continue;
        log::root_logger().info("[Startup] Dataset " + id_text(etl) + " row_count " + recorded.dump() + " -> " +
                                std::to_string(*found->second));
        etl["row_count"] = *found->second;
        ++changed;
      }
    }
    // The result tells update_subjects whether there is anything to write.
    return changed > 0;
  });
  return changed;
}

}  // namespace vx::subjects
