// Dataset loading, statistics, semantic context and the preview payload of the AI endpoints.
#include "ai/gateway/ai_dataset.h"

#include "data/subjects/fixture_dataset.h"
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "data/semantic/bundle_store.h"
#include "data/semantic/semantic_hints.h"
#include "data/etl/ai_privacy.h"
#include "data/etl/data_summary.h"
#include "data/etl/profile.h"
#include "data/etl/statistics_store.h"
#include "data/etl/table_summary.h"
#include "data/subjects/dataset_access.h"
#include "data/subjects/subject_data.h"
#include "platform/frame/text_form.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <cmath>
#include <vector>

namespace vx::ai {
namespace {

void log_line(const std::string& line) { foundation::print_sink()(line); }

std::string text_form(const Json& v) {
  // Null is answered before py::str is reached, so a missing identifier becomes empty text and the
  // emptiness checks further on catch it.
  if (v.is_null()) return "";
  return v.is_string() ? v.get<std::string>() : py::str(v);
}

// The store table of a dataset the user may see ("" when unknown).
std::string dataset_table(const std::string& eid) {
  // The fixture is settled first, without a lookup among the user's datasets.
  if (admin::is_health_check_fixture_etl(eid)) return std::string(admin::HEALTH_CHECK_FIXTURE_TABLE);
  std::optional<subjects::DatasetRecord> found = subjects::find_allowed_dataset(eid);
  if (!found) return "";
  auto table = found->etl.find("duckdb_table");
  return table != found->etl.end() && py::truthy(*table) ? py::str(*table) : "";
}

// A dataset that is listed without a store table counts as not held, because there would be
// nothing to read. Ids are compared through same_id, as the JSON id need not be text.
bool has_table(const Json& subject, const std::string& etl_id) {
  auto etls = subject.find("etl");
  if (etls == subject.end() || !etls->is_array()) return false;
  for (const Json& etl : *etls)
    if (etl.is_object() && subjects::same_id(etl.value("id", Json()), etl_id) && py::truthy(etl.value("duckdb_table", Json())))
      return true;
  return false;
}

// The request is taken by value, so the caller's shape keeps its own etl_id and can serve several
// reads. The output pointers inside it are copied as pointers and still lead to the caller's
// variables.
subjects::SubjectDataRequest of_dataset(const std::string& etl_id, subjects::SubjectDataRequest request = {}) {
  request.etl_id = etl_id;
  return request;
}

// JSON has no notation for NaN or infinity, hence null in their place. Other values pass
// unchanged.
Json scalar_safe(const Json& value) {
  if (value.is_number_float() && !std::isfinite(value.get<double>())) return nullptr;
  return value;
}

}  // namespace

std::pair<std::string, std::string> _normalize_dataset_identifiers(const Json& subject_id, const Json& etl_id) {
  return {py::strip(text_form(subject_id)), py::strip(text_form(etl_id))};
}

AiDataset _load_ai_dataset(const Json& subject_id, const Json& etl_id, const SubjectDataReader& reader) {
  auto [sid, eid] = _normalize_dataset_identifiers(subject_id, etl_id);
  AiDataset out{std::nullopt, sid, eid};
  if (eid.empty() || !reader) return out;
  // Subjects already queued, as text, so that no subject is read twice. "__none__" stands for null
  // here, which keeps it apart from the empty text. A null subject queues "__none__" and "" and
  // then repeats both, giving two reads; the text " 7 " queues " 7 ", "7", "__none__" and "",
  // giving up to four.
  std::vector<std::string> markers;
  auto add = [&](const Json& v) {
    std::string marker = v.is_null() ? "__none__" : text_form(v);
    for (const auto& m : markers)
      if (m == marker) return;
    markers.push_back(std::move(marker));
  };
  add(subject_id);
  add(sid);
  add(nullptr);
  add("");
  for (const std::string& marker : markers) {
    // The marker is turned back into null or text, so a subject that came as a number reaches the
    // reader as text.
    std::optional<frame::Frame> df = reader(marker == "__none__" ? Json() : Json(marker), eid);
    if (df) {
      out.df = std::move(df);
      return out;
    }
  }
  return out;
}

Json _get_or_refresh_etl_stats(const std::string& etl_id, const frame::Frame* df, std::int64_t sample_size,
                               std::optional<std::int64_t> row_count, std::string_view log_tag) {
  const std::string& sid = etl_id;
  const std::string tag(log_tag);
  if (sid.empty()) return nullptr;
  // A failed read is logged and then treated like an incomplete profile: control goes on to the
  // refresh.
  try {
    std::optional<Json> stored = etl::get_etl_statistics(sid);
    if (stored && etl::has_detailed_etl_statistics(*stored)) return *stored;
    if (stored && py::truthy(*stored)) log_line(tag + " stats_incomplete etl_id=" + sid + " refreshing");
  } catch (...) {
    log_line(tag + " stats_read_failed etl_id=" + sid + " error=" + foundation::failure_message(std::current_exception()));
  }
  const std::string table = dataset_table(sid);
  // The refresh may throw or return a profile without details; both lead to the snapshot below
  // instead of failing the request. df may still be null at this point.
  try {
    std::optional<Json> fresh =
        etl::refresh_etl_statistics(sid, table.empty() ? "etl_" + sid : table, df, sample_size, row_count);
    if (fresh && etl::has_detailed_etl_statistics(*fresh)) return *fresh;
  } catch (...) {
    log_line(tag + " stats_refresh_failed etl_id=" + sid + " error=" + foundation::failure_message(std::current_exception()));
  }
  if (!df) return nullptr;
  // With a row count, only the first sample_size rows are analysed and the count is passed beside
  // them: for 5000 rows and a sample of 100, the head of 100 rows goes in with 5000. A count of 0
  // or a negative sample size analyses an empty frame instead. Without a count, df is taken as it
  // is and the snapshot builder does its own sampling.
  Json snapshot = row_count ? (*row_count != 0 && sample_size >= 0 ? etl::_analyze_columns(df->head(sample_size), *row_count)
                                                                    : etl::_analyze_columns(frame::Frame(), *row_count))
                            : etl::build_etl_statistics_snapshot(*df, sample_size);
  if (!py::truthy(snapshot)) return nullptr;
  // The snapshot is labelled with the id and the same table name the refresh was given, including
  // the "etl_" fallback. It is returned without being stored, so the next call tries the store and
  // the refresh again.
  snapshot["etl_id"] = sid;
  snapshot["table_name"] = table.empty() ? "etl_" + sid : table;
  log_line(tag + " stats_snapshot_fallback etl_id=" + sid);
  return snapshot;
}

Json _get_semantic_context(const std::string& etl_id, const Json& available_columns, const std::string& lang) {
  Json columns = Json::array();
  if (available_columns.is_array())
    for (const Json& c : available_columns)
      if (std::string name = py::strip(text_form(c)); !name.empty()) columns.push_back(name);
  // Has the same three keys as a successful result, so callers can read it without telling the
  // cases apart.
  auto empty = [] { return Json{{"model", Json::object()}, {"summary", charts::semantic_model_summary(Json::object())}, {"prompt_text", ""}}; };
  if (py::strip(etl_id).empty()) return empty();
  try {
    Json model = charts::load_semantic_model(etl_id, columns);
    Json summary = charts::semantic_model_summary(model);
    // A missing model yields no prompt text, while the model and its summary are still returned.
    std::string prompt = summary.value("status", "") == "missing" ? "" : charts::build_semantic_prompt_text(model, columns, lang);
    return {{"model", model}, {"summary", summary}, {"prompt_text", prompt}};
  } catch (...) {
    log_line("[AI_SEMANTIC] load_failed etl_id=" + etl_id + " error=" + foundation::failure_message(std::current_exception()));
    return empty();
  }
}

Json _build_dataset_preview_payload(const frame::Frame& df, std::int64_t max_rows) {
  // A negative max_rows is raised to 0, which gives no sample rows but still the full column list.
  frame::Frame sample = df.head(std::max<std::int64_t>(0, max_rows));
  // Taken from df before the loop turns columns into text, so columns_info reports the original
  // types and not the converted ones.
  const auto types = df.dtypes();
  for (std::size_t i = 0; i < sample.num_columns(); ++i) {
    const std::string type = py::lower(std::string(types[i]));
    // A substring match on the lowered type name: "datetime64[ns]" matches, and so does
    // "timedelta64[ns]" through "time".
    if (type.find("date") != std::string::npos || type.find("time") != std::string::npos)
      sample.set_column_at(i, frame::astype_str(sample.column_at(i)));
  }
  Json rows = Json::array();
  for (std::size_t r = 0; r < sample.num_rows(); ++r) {
    Json row = Json::object();
    // Rows are keyed by column name, so of two columns sharing a name the later value stays, while
    // columns_info lists both.
    for (std::size_t c = 0; c < sample.num_columns(); ++c) row[sample.columns()[c]] = scalar_safe(sample.column_at(c).json_at(r));
    rows.push_back(std::move(row));
  }
  Json info = Json::array();
  for (std::size_t c = 0; c < df.num_columns(); ++c) info.push_back(Json{{"name", df.columns()[c]}, {"type", std::string(types[c])}});
  return {{"columns_info", info}, {"sample_rows", rows}};
}

Json _sanitize_for_json(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = _sanitize_for_json(it.value());
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(_sanitize_for_json(item));
    return out;
  }
  return scalar_safe(value);
}

std::optional<frame::Frame> read_allowed_subject_data(const Json& subject, const std::string& etl_id) {
  return read_allowed_subject_data_shaped(subject, etl_id, {});
}

std::optional<frame::Frame> read_allowed_subject_data_shaped(const Json& subject, const std::string& etl_id,
                                                             const subjects::SubjectDataRequest& shape) {
  // Either a fixture dataset or a fixture subject is enough to take this path, which reads with
  // the subject as given and skips the allowed-subject lookups.
  if (admin::is_health_check_fixture_etl(etl_id) || admin::is_health_check_fixture_subject(subject))
    return subjects::get_subject_data(subject, of_dataset(etl_id, shape));
  // The named subject is used only when it is allowed and holds the dataset with a table.
  // Otherwise the search below goes on by dataset id alone, so the data may come from another
  // allowed subject than the one named.
  if (!subject.is_null() && !text_form(subject).empty())
    if (std::optional<Json> asked = subjects::find_allowed_subject(subject); asked && has_table(*asked, etl_id))
      return subjects::get_subject_data(asked->value("id", Json()), of_dataset(etl_id, shape));
  std::optional<subjects::DatasetRecord> found = subjects::find_allowed_dataset(etl_id);
  if (!found || !has_table(found->subject, etl_id)) return std::nullopt;
  return subjects::get_subject_data(found->subject.value("id", Json()), of_dataset(etl_id, shape));
}

AiDatasetHead _load_ai_dataset_head(const Json& subject_id, const Json& etl_id, std::int64_t rows, bool typed) {
  AiDatasetHead out;
  subjects::SubjectDataRequest shape;
  shape.head = rows;
  // These point into out, which the reads fill while _load_ai_dataset runs; out therefore has to
  // outlive that call, as it does here.
  shape.total_rows = &out.total_rows;
  shape.table_read = &out.table;
  AiDataset loaded = _load_ai_dataset(subject_id, etl_id, [&](const Json& subject, const std::string& eid) {
    return read_allowed_subject_data_shaped(subject, eid, shape);
  });
  out.sid = std::move(loaded.sid);
  out.eid = std::move(loaded.eid);
  out.head = std::move(loaded.df);
  if (typed) _type_ai_dataset_head(out);
  return out;
}

// Makes no check of what the user may see, and reads once with the given subject instead of trying
// several.
AiDatasetHead _read_dataset_head(const Json& subject_id, const Json& etl_id, std::int64_t rows) {
  AiDatasetHead out;
  subjects::SubjectDataRequest shape;
  shape.etl_id = etl_id;
  shape.head = rows;
  shape.total_rows = &out.total_rows;
  shape.table_read = &out.table;
  out.head = subjects::get_subject_data(subject_id, shape);
  // Plain text forms, not trimmed as in _load_ai_dataset_head.
  out.sid = py::str(subject_id);
  out.eid = py::str(etl_id);
  _type_ai_dataset_head(out);
  return out;
}

void _type_ai_dataset_head(AiDatasetHead& loaded) {
  // Filled missing counts mark a head that is already typed, so a second call returns without
  // measuring the table again. An absent or empty head is left alone.
  if (!loaded.head || loaded.head->num_rows() == 0 || !loaded.missing.empty()) return;
  // The counts come first because the typing takes them as input: the head's own rows can't show
  // that a later row has a missing cell.
  loaded.missing = etl::table_missing_counts(loaded.table);
  loaded.head = etl::typed_as_whole(*loaded.head, loaded.missing);
}

AiDatasetView _ai_dataset_view(const AiDatasetHead& loaded, bool masked, const std::vector<std::string>& mask_columns) {
  AiDatasetView view;
  // The caller must have checked that a head was found; it is dereferenced without a test.
  const frame::Frame& head = *loaded.head;
  view.model_head = masked ? etl::mask_identifier_values_for_ai(head, mask_columns) : head;
  const auto types = view.model_head.dtypes();
  for (std::size_t i = 0; i < view.model_head.num_columns(); ++i) {
    if (i) view.cols_text += "\n";
    view.cols_text += "- " + view.model_head.columns()[i] + " (" + std::string(types[i]) + ")";
  }
  // The facts are measured with the unmasked head and the real table, and the mask plan is handed
  // over separately. The summary then combines them with the masked head. Both sides must get the
  // same mask_columns, or the facts and the rows shown would be masked differently.
  const etl::SummaryFacts facts = etl::table_summary_facts(
      loaded.table, head, masked ? etl::mask_plan(head, mask_columns) : std::vector<etl::ColumnMask>(), loaded.missing,
      loaded.total_rows);
  view.sample = etl::get_data_summary(view.model_head, facts, 5);
  return view;
}

}  // namespace vx::ai
