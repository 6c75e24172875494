// The data preview of a subject's dataset or legacy period.
#include "data/subjects/preview/data_preview.h"

#include "app/common/request_helpers.h"
#include "data/subjects/fixture_dataset.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/directories.h"
#include "data/subjects/dataset_access.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_data.h"
#include "platform/frame/convert.h"
#include "platform/frame/to_html.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/text/replace.h"

#include <exception>

namespace vx::subjects {
namespace {

constexpr std::string_view kCellStyle =
    " style=\"white-space: nowrap; max-width: 200px; overflow: hidden; text-overflow: ellipsis;\"";

// The preview's rows only; the row count goes to `*total`.
SubjectDataRequest of_dataset(const std::string& etl_id, std::int64_t* total) {
  SubjectDataRequest request;
  request.etl_id = etl_id;
  request.head = static_cast<std::int64_t>(kPreviewRows);
  request.total_rows = total;
  return request;
}

SubjectDataRequest of_period(const std::string& year, const std::string& month, std::int64_t* total) {
  SubjectDataRequest request;
  request.year = year;
  request.month = month;
  request.head = static_cast<std::int64_t>(kPreviewRows);
  request.total_rows = total;
  return request;
}

DataPreviewAnswer error(int status, std::string message) { return {status, {{"error", std::move(message)}}}; }

// The name of the first subject the user may see with this name or id (`by_id`), none otherwise.
std::optional<std::string> allowed_subject_name(const std::string& key, bool by_id) {
  if (by_id) {
    std::optional<Json> subject = find_allowed_subject(key);
    if (!subject) return std::nullopt;
    auto name = subject->find("name");
    if (name == subject->end() || !py::truthy(*name)) return std::nullopt;
    return py::str(*name);
  }
  for (const Json& subject : get_allowed_subjects())
    if (subject.is_object() && subject.value("name", Json()) == Json(key)) return key;
  return std::nullopt;
}

// The data of a dataset id the user may see: the fixture for everyone, otherwise only a dataset
// of an allowed subject, read from the subject that holds it.
std::optional<frame::Frame> read_allowed_dataset(const std::string& identifier, const std::string& etl_id,
                                                 std::int64_t* total) {
  if (admin::is_health_check_fixture_etl(etl_id) || admin::is_health_check_fixture_subject(identifier))
    return get_subject_data(identifier, of_dataset(etl_id, total));
  // The subject asked for first, as the read itself looks; then any subject the user may see.
  auto has_table = [&](const Json& subject) {
    auto etls = subject.find("etl");
    if (etls == subject.end() || !etls->is_array()) return false;
    for (const Json& etl : *etls)
      if (etl.is_object() && same_id(etl.value("id", Json()), etl_id) && py::truthy(etl.value("duckdb_table", Json())))
        return true;
    return false;
  };
  if (std::optional<Json> asked = find_allowed_subject(identifier); asked && has_table(*asked))
    return get_subject_data(asked->value("id", Json()), of_dataset(etl_id, total));
  std::optional<DatasetRecord> found = find_allowed_dataset(etl_id);
  if (!found || !has_table(found->subject)) return std::nullopt;
  return get_subject_data(found->subject.value("id", Json()), of_dataset(etl_id, total));
}

}  // namespace

Json data_preview_answer(const frame::Frame& df) {
  return data_preview_answer(df.head(static_cast<std::int64_t>(kPreviewRows)), static_cast<std::int64_t>(df.num_rows()));
}

Json data_preview_answer(const frame::Frame& head, std::int64_t total_rows) {
  frame::Frame preview = head.head(static_cast<std::int64_t>(kPreviewRows));
  for (std::size_t i = 0; i < preview.num_columns(); ++i)
    preview.set_column_at(i, frame::astype(preview.column_at(i), frame::Type::object));
  preview = frame::fillna(preview, frame::Scalar::of_string(""));
  frame::HtmlOptions options;
  options.display.index = false;
  options.classes = "table table-sm table-striped table-hover mb-0";
  std::string html = frame::to_html(preview, options);
  vx::text::replace_all_in(html, "<th>", "<th" + std::string(kCellStyle) + ">");
  vx::text::replace_all_in(html, "<td>", "<td" + std::string(kCellStyle) + ">");
  return {{"html", html}, {"columns", head.columns()}, {"total_rows", total_rows}};
}

DataPreviewAnswer get_data_preview(const DataPreviewQuery& q) {
  if ((q.subject.empty() && q.subject_id.empty()) || q.period.empty()) return error(400, common::tr("dashboard.widget_missing_parameters"));
  // A subject the user may not see is an unknown subject; a name given with the request is
  // used as sent (legacy folders carry subject names).
  const std::optional<std::string> name = q.subject.empty() ? allowed_subject_name(q.subject_id, true) : q.subject;
  if (!name) return error(404, common::tr("manage_subjects.msg_not_found"));

  try {
    std::optional<frame::Frame> data;
    std::int64_t total = 0;
    if (q.period.find('-') != std::string::npos && py::len_code_points(q.period) <= 7) {
      std::vector<std::string> parts = py::split(q.period, "-");
      if (parts.size() != 2) throw py::ValueError("too many values to unpack (expected 2)");
      // The folder of a subject the user is not given is no data of the user's.
      if (!current_subject_filter().restricted() || allowed_subject_name(*name, false))
        data = get_subject_data(*name, of_period(parts[0], parts[1], &total));
    } else {
      data = read_allowed_dataset(q.subject_id.empty() ? *name : q.subject_id, q.period, &total);
    }
    if (!data || data->empty()) return error(404, common::tr("charts.data_not_found"));
    return {200, data_preview_answer(*data, total)};
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    const std::string message = foundation::failure_message(failure);
    foundation::print_sink()("[get_data_preview ERROR] " + message + "\n" + foundation::failure_trace(failure));
    return error(500, message);
  }
}

}  // namespace vx::subjects
