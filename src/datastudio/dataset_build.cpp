/*
 * Turns a saved query's id into a runnable source and streams its rows into a dataset table.
 * task_source chains find_saved_query and query_source and reports which of the two failed; the
 * QuerySource it yields is what stream_into_table runs.
 */
#include "datastudio/dataset_build.h"

#include "data/query_builder/saved_query.h"
#include "data/tasks/task_registry.h"
#include "platform/py/datetime.h"
#include "platform/py/format.h"
#include "platform/py/str.h"
#include "platform/text/replace.h"

namespace vx::datastudio {

Json find_saved_query(const Json& subjects, const Json& query_id) {
  // A null id ends the search here, so it can't match an entry whose own id is null.
  if (!subjects.is_array() || query_id.is_null()) return nullptr;
  for (const Json& subject : subjects) {
    if (!subject.is_object() || !subject.contains("queries") || !subject["queries"].is_array()) continue;
    for (const Json& q : subject["queries"])
      if (q.is_object() && q.contains("id") && q["id"] == query_id) return q;
  }
  return nullptr;
}

std::optional<QuerySource> query_source(const Json& saved_query) {
  if (!saved_query.is_object()) return std::nullopt;
  QuerySource s;
  s.connection_id = query_builder::diagram_connection_id(saved_query.value("diagram_data", Json(nullptr)));
  const Json sql = saved_query.value("sql", Json(nullptr));
  // Null becomes an empty string explicitly, since Python's text for it, "None", would pass the
  // emptiness check below as if it were SQL.
  s.sql = sql.is_null() ? std::string() : py::str(sql);
  if (s.connection_id.empty() || s.sql.empty()) return std::nullopt;
  return s;
}

std::optional<QuerySource> task_source(const Json& subjects, const Json& query_id, std::string& problem) {
  const Json query = find_saved_query(subjects, query_id);
  if (query.is_null()) {
    problem = "Kaynak sorgu bulunamadı";
    return std::nullopt;
  }
  auto source = query_source(query);
  // On success `problem` is left untouched, so callers should test the returned optional and not
  // the text.
  if (!source) problem = "Sorgu bağlantı bilgisi eksik";
  return source;
}

std::string text_of(const foundation::Translator& t, const char* key) {
  const Json v = t(key);
  return v.is_string() ? v.get<std::string>() : py::str(v);
}

etl::EtlWriteResult stream_into_table(const QuerySource& source, const std::string& table, const Json& etl_id,
                                      const Json& steps, const std::string& task_id, const foundation::Translator& t) {
  // Stays empty without a task id, and the writer then gets no progress callback.
  etl::RowProgress on_chunk;
  if (!task_id.empty()) {
    const std::string writing = text_of(t, "progress_modal.writing_to_db");
    const std::string processed = text_of(t, "progress_modal.processed_rows");
    // The texts are translated beforehand and captured by value, so the callback holds no
    // reference to the translator.
    on_chunk = [task_id, writing, processed](std::int64_t rows, const std::string&) {
      // The percentage stays at 75 while the message moves: 150000 rows put "150,000" in place of
      // {count}.
      tasks::update_task_progress(task_id, 75,
                                  writing + ": " + text::replace_all(processed, "{count}", py::format_number(rows, ",d")));
    };
  }
  return etl::write_stream_query_to_table(source.connection_id, source.sql, table, etl_id, steps, kBuildChunkSize, on_chunk);
}

std::string now_text() { return py::isoformat(py::now_local()); }

}  // namespace vx::datastudio
