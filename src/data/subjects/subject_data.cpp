// Subject dataset reads: store datasets, the health-check fixture and legacy workbooks.
#include "data/subjects/subject_data.h"

#include "data/subjects/fixture_dataset.h"
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "data/store/store_query.h"
#include "data/subjects/subject_access.h"
#include "data/subjects/subject_store.h"
#include "platform/frame/workbook.h"
#include "platform/json/members.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/type_name.h"
#include "platform/py/unicode.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <vector>

namespace vx::subjects {
namespace {

namespace fs = std::filesystem;

void print(const std::string& line) { foundation::print_sink()(line); }

using vx::json::member;

frame::Frame lower_cased(const frame::Frame& df) {
  return df.rename([](std::string_view name) { return py::lower(name); });
}

// The caller may leave `total_rows` null, so it is checked before the write.
void report_total(const SubjectDataRequest& request, std::int64_t total) {
  if (request.total_rows) *request.total_rows = total;
}

// Reads one store table under the request's filters. Without `head` it returns the whole result
// and does not write `total_rows`; with `head` it reads a limited piece and works out the total
// separately. Errors go to the caller, which prints them.
frame::Frame read_table(const std::string& table, const SubjectDataRequest& request) {
  // Set before the read, so the caller learns the table name even when the read then fails.
  if (request.table_read) *request.table_read = table;
  store::TableReadQuery query;
  query.filters = request.filters;
  query.drill_filters = request.drill_filters;
  if (!request.head) return store::load_table_as_dataframe(table, query);
  // At least one row is asked for even when `head` is 0, so that an empty table can be told from
  // one with rows; the extra row is cut off again at the end.
  query.limit = std::max<std::int64_t>(*request.head, 1);
  query.in_table_order = true;
  frame::Frame df = store::load_table_as_dataframe(table, query);
  // A short read is the whole table; only a full one needs the count.
  const auto rows = static_cast<std::int64_t>(df.num_rows());
  // With `head` 50, a read that brings 30 rows gives the total 30 at once. A read that brings 50
  // may have been cut short, so the store counts the rows under the same filters.
  if (request.total_rows)
    *request.total_rows =
        rows < *query.limit ? rows
                            : store::get_aggregated_value(table, store::AggregateQuery{.operation = "count",
                                                                                       .filters = request.filters,
                                                                                       .drill_filters = request.drill_filters})
                                  .get<std::int64_t>();
  // Matters when `head` is below the limit actually used: for `head` 0 one row may come back and
  // is dropped here, leaving the columns.
  return rows > *request.head ? df.head(*request.head) : df;
}

std::optional<frame::Frame> read_fixture(const SubjectDataRequest& request) {
  // A failure to resolve the target, a target without `table_name` and a failed read all end the
  // same way: one printed line and no data.
  try {
    const Json target = admin::resolve_health_check_fixture_target(admin::local_fixture_store());
    return lower_cased(read_table(py::str(target.at("table_name")), request));
  } catch (...) {
    print("[HealthCheckFixture] Failed to load fixture dataset: " + foundation::failure_message(std::current_exception()));
    return std::nullopt;
  }
}

// The dataset's table read, or nullopt after the failure line; the search ends here either way.
std::optional<frame::Frame> read_dataset(const Json& table_value, const SubjectDataRequest& request) {
  const std::string table = py::str(table_value);
  try {
    return lower_cased(read_table(table, request));
  } catch (...) {
    print("Error loading DuckDB table '" + table + "': " + foundation::failure_message(std::current_exception()));
    return std::nullopt;
  }
}

std::optional<frame::Frame> read_dataset_of(const Json& subject_identifier, const SubjectDataRequest& request) {
  // Both searches see only the subjects the current user may see (every subject outside a
  // request), so a dataset of another subject is never read on anyone's behalf.
  const Json subjects = allowed_among(load_subjects());
  // The subject asked for.
  for (const Json& subject : subjects) {
    const Json* id = member(subject, "id");
    const Json* etls = member(subject, "etl");
    if (!id || !etls || !same_id(*id, subject_identifier) || !etls->is_array()) continue;
    for (const Json& etl : *etls) {
      const Json* etl_id = member(etl, "id");
      const Json* table = member(etl, "duckdb_table");
      // A matching dataset without a table does not end the search, so a later entry with the same
      // id can still answer. Once a table is found its read is final: if it fails, no other
      // subject is tried.
      if (etl_id && same_id(*etl_id, request.etl_id) && table && py::truthy(*table)) return read_dataset(*table, request);
    }
  }
  // Any subject that holds the dataset.
  for (const Json& subject : subjects) {
    // This pass also goes over the subject asked for. Any dataset of it that names a table has
    // already been returned above, so only entries without a table are met again there.
    const Json* etls = member(subject, "etl");
    if (!etls || !etls->is_array()) continue;
    for (const Json& etl : *etls) {
      const Json* etl_id = member(etl, "id");
      if (!etl_id || !same_id(*etl_id, request.etl_id)) continue;
      const Json* name = member(subject, "name");
      // Printed before the table is looked at, so the line can appear for a dataset that then
      // gives no data.
      print("[INFO] ETL " + py::str(request.etl_id) + " found in subject " + (name ? py::str(*name) : "None") +
            " (requested for " + py::str(subject_identifier) + ")");
      const Json* table = member(etl, "duckdb_table");
      if (table && py::truthy(*table)) return read_dataset(*table, request);
    }
  }
  return std::nullopt;
}

// One folder name: no separator, not "." or "..", not empty.
bool is_plain_component(const std::string& part) {
  // Both kinds of slash are refused on every platform, and so is a zero character, which would end
  // the path early in system calls. "2024" passes; "..", "a/b" and "" do not.
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos &&
         part.find('\\') == std::string::npos && part.find('\0') == std::string::npos;
}

// A number is refused, not converted: the year 2024 throws, the year "2024" is used. The returned
// reference points into `value`, which must outlive it.
const std::string& text_argument(const Json& value) {
  if (!value.is_string())
    throw py::TypeError(std::string("expected str, bytes or os.PathLike object, not ") + py::type_name(value));
  return value.get_ref<const std::string&>();
}

bool is_workbook_name(const std::string& name) {
  const std::string lowered = py::lower(name);
  auto ends_with = [&](std::string_view suffix) {
    // The size test comes first because the subtraction would wrap around for a name shorter than
    // the suffix. Lowering makes "Report.XLSX" count as a workbook.
    return lowered.size() >= suffix.size() && lowered.compare(lowered.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends_with(".xlsx") || ends_with(".xls");
}

std::optional<frame::Frame> read_legacy_workbook(const Json& subject_identifier, const SubjectDataRequest& request) {
  // All three values are type-checked before any is tested as a folder name, so a value that is no
  // text throws even when another part would have given no data.
  const std::string& subject = text_argument(subject_identifier);
  const std::string& year = text_argument(request.year);
  const std::string& month = text_argument(request.month);
  for (const std::string* part : {&subject, &year, &month})
    if (!is_plain_component(*part)) return std::nullopt;
  const fs::path folder = fs::path(foundation::directories().BASE_DIR) / "DataSet" / subject / year / month;
  std::error_code ec;
  // With the error code, a folder that cannot be examined counts as missing instead of throwing.
  if (!fs::exists(folder, ec)) return std::nullopt;
  // The workbooks in ascending name order, so that the same folder always gives the same data.
  std::vector<fs::path> workbooks;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (is_workbook_name(entry.path().filename().string())) workbooks.push_back(entry.path());
  // The order is that of plain characters, not of numbers or the alphabet: "10.xlsx" comes before
  // "9.xlsx", and "B.xlsx" before "a.xlsx".
  std::sort(workbooks.begin(), workbooks.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  // The first workbook that can be read is the answer, even when its sheet is empty. A failure
  // inside the loop is printed and the next workbook is tried.
  for (const fs::path& path : workbooks) {
    try {
      std::vector<frame::Worksheet> sheets = frame::read_workbook(path);
      // Thrown so that a workbook without sheets takes the same path as an unreadable one; without
      // it, `front()` would be called on an empty list.
      if (sheets.empty()) throw std::runtime_error("the workbook has no worksheet");
      // Only the first worksheet is used.
      frame::Frame df = std::move(sheets.front().data);
      if (request.head) {
        // Counted before the cut. Here the whole sheet has been read already, so `head` shortens
        // the answer and not the work.
        report_total(request, static_cast<std::int64_t>(df.num_rows()));
        df = df.head(*request.head);
      }
      return df.num_rows() > 0 && df.num_columns() > 0 ? lower_cased(df) : df;
    } catch (...) {
      print("Error reading Excel file '" + path.string() + "': " +
            foundation::failure_message(std::current_exception()));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<frame::Frame> get_subject_data(const Json& subject_identifier, const SubjectDataRequest& request) {
  // The dataset id alone chooses the road: null, 0 and "" lead to the workbooks, where the filters
  // and `table_read` play no part.
  if (py::truthy(request.etl_id)) {
    // Either the dataset id or the subject is enough to select the fixture, which is resolved
    // without searching the subject list.
    if (admin::is_health_check_fixture_etl(request.etl_id) || admin::is_health_check_fixture_subject(subject_identifier))
      return read_fixture(request);
    return read_dataset_of(subject_identifier, request);
  }
  return read_legacy_workbook(subject_identifier, request);
}

}  // namespace vx::subjects
