// The data studio page: every subject that has a saved query or a dataset, with its records
// whole, in stored order, and which of the datasets a refresh can rebuild.
#include "datastudio/dataset_build.h"
#include "datastudio/handlers.h"
#include "data/subjects/subject_store.h"
#include "platform/py/str.h"
#include "platform/web/context.h"

namespace vx::datastudio {
namespace {

Json list_of(const Json& subject, const char* key) {
  auto it = subject.find(key);
  return it != subject.end() && it->is_array() ? *it : Json::array();
}

}  // namespace

web::Response index(web::Request&) {
  Json sources = Json::array();
  // The datasets a refresh can rebuild: their source query is there, with its connection and SQL
  // (a refresh of any other answers with the reason it cannot run).
  const Json stored = subjects::load_subjects();
  Json refreshable = Json::array();
  for (const Json& s : stored) {
    if (!s.is_object()) continue;
    for (const Json& e : list_of(s, "etl")) {
      if (!e.is_object() || !e.contains("id")) continue;
      const Json query = find_saved_query(stored, e.value("source_query_id", Json(nullptr)));
      if (!query.is_null() && query_source(query)) refreshable.push_back(py::str(e["id"]));
    }
  }
  for (const Json& s : stored) {
    if (!s.is_object()) continue;
    Json queries = list_of(s, "queries");
    Json etl = list_of(s, "etl");
    if (queries.empty() && etl.empty()) continue;
    sources.push_back(Json{{"id", s.value("id", Json(nullptr))},
                           {"name", s.value("name", Json(nullptr))},
                           {"queries", std::move(queries)},
                           {"etl", std::move(etl)}});
  }
  return web::html(web::render_template("datastudio.html", Json{{"sources", sources}, {"refreshable", refreshable}}));
}

}  // namespace vx::datastudio
