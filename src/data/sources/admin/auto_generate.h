// Automatic dataset generation: one saved query and one dataset per chosen source table of a
// connection, built in the background; the endpoint registers a task of kind "auto_etl" and the
// run below reports only through it.
#pragma once

#include "platform/json/json.h"

#include <string>

namespace vx::sources::admin {

using Json = vx::json::Json;

// Works through `tables` in order: appends the table's saved query ("Auto_" + name, selecting
// the whole table) to the subject, reads the whole table, applies the automatic plug-in steps
// and writes it into the store as the dataset "<table> (Auto)" in the reader's words, a file source's with its file type. A table that fails leaves its
// saved query and no dataset and the run goes on. The new records reach subjects.json after
// every fifth table and at the end, added to the file as it is at that moment.
void _auto_generate_etl_bg(const std::string& task_id, const Json& connection_id, const std::string& subject_id,
                           const Json& tables, const Json& user_id, const std::string& lang = "tr");

}  // namespace vx::sources::admin
