// The data studio page: every subject that has a saved query or a dataset, with its records
// whole, in stored order.
#include "datastudio/handlers.h"
#include "data/subjects/subject_store.h"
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
  for (const Json& s : subjects::load_subjects()) {
    if (!s.is_object()) continue;
    Json queries = list_of(s, "queries");
    Json etl = list_of(s, "etl");
    if (queries.empty() && etl.empty()) continue;
    sources.push_back(Json{{"id", s.value("id", Json(nullptr))},
                           {"name", s.value("name", Json(nullptr))},
                           {"queries", std::move(queries)},
                           {"etl", std::move(etl)}});
  }
  return web::html(web::render_template("datastudio.html", Json{{"sources", sources}}));
}

}  // namespace vx::datastudio
