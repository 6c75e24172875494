// The first rows of a subject's data as a ready HTML table, with the full column list and row
// count, chosen by a legacy year-month period ("2024-05") or by a dataset id.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <string>

namespace vx::subjects {

using vx::json::Json;

inline constexpr std::size_t kPreviewRows = 50;

// {"html", "columns", "total_rows"} of a frame with rows and columns: the first 50 rows as
// general values, missing cells empty, in a table of the page's classes whose cells neither
// wrap nor grow past 200 pixels.
Json data_preview_answer(const vx::frame::Frame& df);
// The same of the first rows of a dataset of `total_rows` rows.
Json data_preview_answer(const vx::frame::Frame& head, std::int64_t total_rows);

struct DataPreviewQuery {
  std::string subject_id;  // "" when absent
  std::string subject;     // a subject name
  std::string period;      // "YYYY-MM" (at most 7 characters with a "-") or a dataset id
};

// The answer (status, body) of the preview for the current user.
struct DataPreviewAnswer {
  int status = 200;
  Json body;
};
DataPreviewAnswer get_data_preview(const DataPreviewQuery& query);

}  // namespace vx::subjects
