// Request lookups of subjects and datasets under the subject access rule.
#include "data/subjects/dataset_access.h"

#include "data/subjects/subject_access.h"

namespace vx::subjects {

std::optional<Json> find_allowed_subject(const Json& subject_id) {
  for (Json& subject : get_allowed_subjects()) {
    if (!subject.is_object()) continue;
    auto id = subject.find("id");
    if (id != subject.end() && same_id(*id, subject_id)) return std::move(subject);
  }
  return std::nullopt;
}

std::optional<DatasetRecord> find_allowed_dataset(const Json& etl_id) {
  for (Json& subject : get_allowed_subjects()) {
    if (!subject.is_object()) continue;
    auto etls = subject.find("etl");
    if (etls == subject.end() || !etls->is_array()) continue;
    for (const Json& etl : *etls) {
      if (!etl.is_object()) continue;
      auto id = etl.find("id");
      if (id != etl.end() && same_id(*id, etl_id)) return DatasetRecord{subject, etl};
    }
  }
  return std::nullopt;
}

}  // namespace vx::subjects
