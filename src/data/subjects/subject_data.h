// A subject's data as a frame: one dataset of the store under dashboard and drill-down filters,
// the built-in health-check fixture dataset, or, for subjects of the older file-based kind, the
// first readable workbook of a year and month folder (BASE_DIR/DataSet/subject/year/month).
//
// The dataset is looked for in the subject named first, then in every subject, so that a chart
// whose dataset moved still draws. Both searches go over the subjects the current user may see
// (subject_access.h; every subject outside a request): a dataset of a subject the user may not
// see is no data, whichever path asks for it.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vx::subjects {

using vx::json::Json;

// Null stands for "not given" (as do false, 0, "", [] and {}).
struct SubjectDataRequest {
  Json year;           // legacy period folders: texts
  Json month;
  Json etl_id;         // an EtlRecord id; given: the dataset path
  Json filters;        // DashboardFilters, handed to the store unchanged
  Json drill_filters;  // list of DrillFilter, the same
  // Given: only the first `head` rows, in the table's order, and the number of rows the whole
  // read would give written to `*total_rows` (when not null), without reading the rest.
  std::optional<std::int64_t> head;
  std::int64_t* total_rows = nullptr;
  std::string* table_read = nullptr;  // when not null: receives the store table read
};

// The frame with lower-cased column names (an empty workbook keeps its header as written), or
// nullopt for no data: no dataset with a table, no folder, no readable workbook, a failed read
// (each printed). An empty frame the store answered is returned as it is. Legacy reads need
// texts for `subject_identifier`, year and month (py::TypeError otherwise); a text that is not
// one plain path component gives nullopt without touching a file.
std::optional<vx::frame::Frame> get_subject_data(const Json& subject_identifier,
                                                 const SubjectDataRequest& request = {});

}  // namespace vx::subjects
