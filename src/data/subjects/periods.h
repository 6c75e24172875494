// The period list of a subject: its datasets when it has any, else the year and month folders
// of DataSet/<subject name>/ that hold workbooks (from before datasets lived in the store).
#pragma once

#include "platform/json/json.h"
#include "platform/web/response.h"

#include <filesystem>
#include <string>

namespace vx::subjects {

using vx::json::Json;

// [{"year", "month"}] of the year folders (digits only) and their month folders that hold a
// file ending ".xlsx" or ".xls" (any case), sorted by (year, month) as texts; empty when
// `base_dir`/DataSet/`subject_name` is no folder or the name is not a plain folder name.
Json get_available_periods(const std::filesystem::path& base_dir, const std::string& subject_name);

// GET /api/get_periods/<subject_id> for the signed-in user: {"periods": [...]}; a subject the
// user may not see is answered like an unknown one (404, the subject was not found).
web::Response api_get_periods(const std::string& subject_id);

}  // namespace vx::subjects
