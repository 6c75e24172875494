// Subjects and datasets named by a request, looked up only among what the signed-in user may
// see (subject_access.h). A refused subject or dataset is answered exactly like an unknown one,
// so a request learns nothing of other users' data.
#pragma once

#include "data/subjects/subject_store.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vx::subjects {

// The first subject the current user may see whose id has the text form of `subject_id`.
std::optional<Json> find_allowed_subject(const Json& subject_id);

// The first dataset, over the subjects the current user may see in stored order, whose id has
// the text form of `etl_id`, with the subject that holds it.
std::optional<DatasetRecord> find_allowed_dataset(const Json& etl_id);

// The rows of the store table of the dataset find_allowed_dataset finds for `etl_id` (the
// catalogue's count, store/catalogue.h): nullopt when there is none or its table is not there.
// Reads no row, so that a request can tell how much it will read before it waits for a slot.
std::optional<std::uint64_t> allowed_dataset_rows(const Json& etl_id);

// Whether the current user may read the dataset `etl_id`: the health-check fixture dataset, or
// one that find_allowed_dataset finds.
bool is_dataset_allowed(const Json& etl_id);
// Whether `etl_id` names a stored dataset the current user may not read (one held only by
// subjects the user may not see). An id no subject holds is not forbidden: a layout carried from
// another installation may name datasets that are made here later.
bool is_dataset_forbidden(const Json& etl_id);

// The check of every save that names a subject, a dataset or a chart (user charts, alarms,
// favourites, dashboards, packages): the saver's rights as they are now, as the reads check them.
// A save that names what its saver may not read is answered as for an unknown id and stores
// nothing, so that no record is kept that every read would refuse.
enum class SaveRefusal { none, subject, dataset };
// How a dataset id that no subject holds counts: refused, as every read refuses it, or passed,
// for a package carried from another installation, which may name datasets made here later.
enum class UnknownDatasets { refused, passed };
// What of a record's non-empty `subject_id` (a subject the current user may see) and non-empty
// `etl_id` (a dataset the user may read) fails, the subject first.
SaveRefusal refused_by_rights(const Json& subject_id, const Json& etl_id,
                              UnknownDatasets unknown = UnknownDatasets::refused);

// The chart a reference names ("user_<id>": one of the current user's own charts; "system_<id>"
// or a bare id: a system chart), when the current user may read it under the chart check of the
// reads; none for an unknown or refused one.
std::optional<Json> find_readable_chart(std::string_view ref);

}  // namespace vx::subjects
