// subjects.json through the configuration store.
#include "data/subjects/subject_store.h"

#include "app/foundation/config_store.h"

namespace vx::subjects {

using vx::json::Json;

Json load_subjects_data() { return foundation::load_config_json("subjects.json", Json{{"subjects", Json::array()}}); }

Json load_subjects() {
  Json data = load_subjects_data();
  if (!data.is_object()) return Json::array();
  auto list = data.find("subjects");
  return list != data.end() && list->is_array() ? *list : Json::array();
}

}  // namespace vx::subjects
