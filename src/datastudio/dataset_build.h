// What the save, the refresh and the step update share: the source query lookup and the
// streamed rebuild of a dataset table with the tabled progress.
#pragma once

#include "app/foundation/translator.h"
#include "data/etl/writer.h"
#include "platform/json/json.h"

#include <optional>
#include <string>

namespace vx::datastudio {

using vx::json::Json;

inline constexpr std::size_t kBuildChunkSize = 50000;

// The first saved query, over every subject in order, whose id equals `query_id` (JSON
// equality); null when none.
Json find_saved_query(const Json& subjects, const Json& query_id);

// The connection id and SQL of a saved query; nullopt when either is missing or empty.
struct QuerySource {
  std::string connection_id;
  std::string sql;
};
std::optional<QuerySource> query_source(const Json& saved_query);

// The source of a background build: the saved query `query_id` of any subject and its
// connection; nullopt with `problem` set to "Kaynak sorgu bulunamadı" or "Sorgu bağlantı
// bilgisi eksik".
std::optional<QuerySource> task_source(const Json& subjects, const Json& query_id, std::string& problem);

// The translated text of a key.
std::string text_of(const foundation::Translator& t, const char* key);

// Streams the query through `steps` into `table` in chunks of 50,000 rows; with a task id,
// reports 75 after every chunk: "<writing>: <n rows processed>".
etl::EtlWriteResult stream_into_table(const QuerySource& source, const std::string& table, const Json& etl_id,
                                      const Json& steps, const std::string& task_id, const foundation::Translator& t);

// The local time, ISO 8601 without a zone.
std::string now_text();

}  // namespace vx::datastudio
