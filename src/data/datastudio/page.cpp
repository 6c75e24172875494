// The data studio page: the subjects with their saved queries and datasets.
#include "data/datastudio/handlers.h"
#include "data/subjects/subject_store.h"
#include "platform/web/context.h"

namespace vx::datastudio {

// Flattens the subjects into two lists for the template, one of saved queries and one of datasets.
// Each row carries the id and name of its subject, because the nesting that linked them is gone.
web::Response index(web::Request&) {
  Json sources = Json::array();
  Json datasets = Json::array();
  for (const Json& s : subjects::load_subjects()) {
    // Entries that are not objects are skipped here and in both inner loops, since keyed lookups
    // need an object.
    if (!s.is_object()) continue;
    // Missing keys become null, so the rows have the same keys whatever the stored records hold.
    const Json subject_id = s.value("id", Json(nullptr));
    const Json subject_name = s.value("name", Json(nullptr));
    if (s.contains("queries") && s["queries"].is_array())
      for (const Json& q : s["queries"])
        if (q.is_object())
          sources.push_back(Json{{"id", q.value("id", Json(nullptr))}, {"name", q.value("name", Json(nullptr))},
                                 {"subject_id", subject_id}, {"subject_name", subject_name}});
    // A dataset without a stored row count shows 0 instead of null.
    if (s.contains("etl") && s["etl"].is_array())
      for (const Json& e : s["etl"])
        if (e.is_object())
          datasets.push_back(Json{{"id", e.value("id", Json(nullptr))}, {"name", e.value("name", Json(nullptr))},
                                  {"row_count", e.value("row_count", Json(0))}, {"source_query_id", e.value("source_query_id", Json(nullptr))},
                                  {"subject_id", subject_id}, {"subject_name", subject_name}});
  }
  return web::html(web::render_template("datastudio.html", Json{{"sources", sources}, {"datasets", datasets},
                                                                {"lang", request_language()}}));
}

}  // namespace vx::datastudio
