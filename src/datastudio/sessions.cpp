// Opening preview sessions on a saved query or a dataset table, trying steps on them, and the
// plug-in list of the step editor.
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "data/semantic/bundle_store.h"
#include "data/semantic/semantic_hints.h"
#include "datastudio/dataset_build.h"
#include "datastudio/handlers.h"
#include "datastudio/preview_payload.h"
#include "datastudio/session_file.h"
#include "data/plugins/plugins.h"
#include "data/query_builder/saved_query.h"
#include "data/query_builder/source_query.h"
#include "data/steps/engine.h"
#include "data/store/catalogue.h"
#include "data/store/store_query.h"
#include "data/transform/dsl_ast.h"
#include "data/transform/dsl_execute.h"
#include "data/subjects/subject_store.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/text/replace.h"

#include <filesystem>
#include <optional>

namespace vx::datastudio {
namespace {

Json member(const Json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() ? Json(nullptr) : *it;
}

std::string plain_text(const Json& value) { return value.is_null() ? std::string() : py::str(value); }

// The preview answer of a frame: columns, the first rows and the row count.
Json preview_answer(const frame::Frame& df) {
  return Json{{"success", true}, {"columns", column_list(df)}, {"data", _build_preview_payload(df)},
              {"total_rows", static_cast<std::int64_t>(df.num_rows())}};
}

// A parse failure of a script in the reader's language: its message among the language files'
// script messages, a "cause" argument worded from the failure nested in it; the English text
// where the files lack the message.
std::string script_message(const transform::DSLParseError& e, const foundation::Translator& t) {
  const Json* templ = t.find("datastudio.dsl_" + e.key);
  if (!templ || !templ->is_string()) return e.what();
  transform::DSLMessageArgs args = e.args;
  for (auto& [name, value] : args) {
    if (name != "cause") continue;
    try {
      std::rethrow_if_nested(e);
    } catch (const transform::DSLParseError& inner) {
      value = script_message(inner, t);
    } catch (...) {
    }
  }
  return transform::fill_message(templ->get<std::string>(), args);
}

// The cause of a step whose script ran into a failure, "DSL runtime error: <cause>" worded for
// the reader around the failure's own text; nullopt when none is nested in `e`.
std::optional<std::string> runtime_failure_text(const std::exception& e, const foundation::Translator& t) {
  try {
    std::rethrow_if_nested(e);
  } catch (const transform::DSLRuntimeError& failure) {
    return transform::fill_message(text_of(t, "datastudio.dsl_runtime_error"), {{"cause", failure.cause}});
  } catch (const std::exception& inner) {
    return runtime_failure_text(inner, t);
  } catch (...) {
  }
  return std::nullopt;
}

// The cause of a step that failed because its script does not parse ("DSL parse error: line 2:
// ..."), worded for the reader; nullopt when no parse failure is nested in `e`.
std::optional<std::string> parse_failure_text(const std::exception& e, const foundation::Translator& t) {
  try {
    std::rethrow_if_nested(e);
  } catch (const transform::DSLParseError& failure) {
    return transform::fill_message(text_of(t, "datastudio.dsl_parse_error"), {{"cause", script_message(failure, t)}});
  } catch (const std::exception& inner) {
    return parse_failure_text(inner, t);
  } catch (...) {
  }
  return std::nullopt;
}

// The first field left blank on a step of the editor's kinds (a calculated column without its
// name or formula, a filter, sort or drop without its column), worded for the reader as the
// failure of that step; nullopt when every such field is filled. Other steps are the engine's.
std::optional<std::string> blank_field_text(const Json& steps, const foundation::Translator& t) {
  struct Need {
    const char* type;
    const char* param;
    const char* label;
  };
  static constexpr Need kNeeds[] = {{"calc", "col_name", "datastudio.new_column"}, {"calc", "formula", "datastudio.formula"},
                                    {"filter", "col", "datastudio.column"},        {"sort", "col", "datastudio.column"},
                                    {"drop", "col", "datastudio.column"}};
  for (const Json& step : steps) {
    if (!step.is_object() || !step.contains("type") || !step["type"].is_string()) continue;
    const std::string type = step["type"].get<std::string>();
    const Json params = member(step, "params");
    for (const Need& need : kNeeds) {
      if (type != need.type) continue;
      const Json value = params.is_object() ? member(params, need.param) : Json(nullptr);
      if (value.is_string() ? !py::strip(value.get<std::string>()).empty() : !value.is_null()) continue;
      const std::string cause = text::replace_all(text_of(t, "datastudio.step_field_blank"), "{field}", text_of(t, need.label));
      return text::replace_all(text::replace_all(text_of(t, "datastudio.step_failed"), "{type}", type), "{cause}", cause);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string view_arg(const web::Request& request, const char* name) {
  const Json& v = request.view_args[name];
  return v.is_null() ? std::string() : py::str(v);
}

std::string request_language() { return users::session_language().value_or("tr"); }

std::string reader_text(const char* key) { return text_of(foundation::get_translator(request_language()), key); }

web::Response error_answer(const std::string& message, int status) {
  return web::jsonify(Json{{"error", message}}, status);
}

std::pair<Json, Json> _find_etl_record(const Json& subjects, const Json& etl_id) {
  const std::string wanted = py::strip(plain_text(etl_id));
  if (subjects.is_array()) {
    for (const Json& subject : subjects) {
      const Json etls = member(subject, "etl");
      if (!etls.is_array()) continue;
      for (const Json& etl : etls)
        if (py::strip(plain_text(member(etl, "id"))) == wanted) return {subject, etl};
    }
  }
  return {nullptr, nullptr};
}

Json _get_etl_available_columns(const Json& etl_record) {
  const std::string table = py::strip(plain_text(member(etl_record, "duckdb_table")));
  Json out = Json::array();
  if (table.empty()) return out;
  const auto info = store::get_table_schema_info(table);
  if (!info) return out;
  for (const std::string& c : info->columns) out.push_back(c);
  return out;
}

web::Response load_source(web::Request& request) {
  const std::string query_id = view_arg(request, "query_id");
  const auto document = subjects::load_subjects_document();
  const Json* found = nullptr;
  if (document->is_array()) {
    for (const Json& subject : *document) {
      const Json* queries = nullptr;
      if (subject.is_object() && subject.contains("queries")) queries = &subject["queries"];
      if (!queries || !queries->is_array()) continue;
      for (const Json& q : *queries)
        if (q.is_object() && q.contains("id") && q["id"] == Json(query_id)) {
          found = &q;
          break;
        }
      if (found) break;
    }
  }
  if (!found) return error_answer(reader_text("datastudio.query_not_found"), 404);
  const std::string connection_id = query_builder::diagram_connection_id(member(*found, "diagram_data"));
  const std::string sql = plain_text(member(*found, "sql"));
  if (connection_id.empty() || sql.empty()) return error_answer(reader_text("datastudio.query_connection_missing"), 400);
  try {
    // The whole result, without the preview cap; missing values stay missing in the session.
    query_builder::UserQueryFrame result = query_builder::execute_user_query_frame(connection_id, sql, false);
    if (result.error) return error_answer(*result.error, 500);
    const std::string id = open_session(result.frame);
    Json body = preview_answer(result.frame);
    body["ds_session_id"] = id;
    return web::jsonify(body);
  } catch (...) {
    return error_answer(foundation::failure_message(std::current_exception(), reader_text("datastudio.unknown_error")), 500);
  }
}

web::Response load_etl_dataset(web::Request& request) {
  const Json etl_id = view_arg(request, "etl_id");
  Json subject = nullptr, record = nullptr;
  for (const Json& s : subjects::load_subjects()) {
    const Json etls = member(s, "etl");
    if (!etls.is_array()) continue;
    for (const Json& etl : etls)
      if (member(etl, "id") == etl_id) {
        subject = s;
        record = etl;
        break;
      }
    if (!record.is_null()) break;
  }
  if (record.is_null()) return error_answer(reader_text("datastudio.dataset_record_not_found"), 404);
  try {
    const Json steps = record.contains("steps") ? record["steps"] : Json::array();
    Json body{{"etl_id", member(record, "id")},
              {"etl_name", member(record, "name")},
              {"source_query_id", member(record, "source_query_id")},
              {"subject_id", plain_text(member(subject, "id"))},
              {"steps", steps.is_null() ? Json::array() : steps}};
    const std::string table = plain_text(member(record, "duckdb_table"));
    if (table.empty() || !store::table_exists(table)) {
      body["needs_build"] = true;
      body["columns"] = Json::array();
      body["data"] = Json::array();
      body["total_rows"] = 0;
      return web::jsonify(body);
    }
    const frame::Frame df = store::load_table_as_dataframe(table);
    const Json preview = _build_preview_payload(df);
    body["ds_session_id"] = open_session(df);
    body["success"] = true;
    body["columns"] = column_list(df);
    body["data"] = preview;
    body["total_rows"] = record.contains("row_count") ? record["row_count"] : Json(0);
    body["semantic_summary"] =
        charts::semantic_bundle_summary(charts::load_semantic_model_bundle(member(record, "id"), column_list(df)));
    return web::jsonify(body);
  } catch (...) {
    return error_answer(foundation::failure_message(std::current_exception(), reader_text("datastudio.unknown_error")), 500);
  }
}

web::Response apply_steps(web::Request& request) {
  const Json& body = request.get_json_object();
  const Json session = member(body, "ds_session_id");
  Json steps = member(body, "steps");
  if (!body.contains("steps")) steps = Json::array();
  if (!py::truthy(session) || !session.is_string()) return error_answer(reader_text("datastudio.session_missing"), 400);
  if (!steps.is_array()) return error_answer(reader_text("datastudio.steps_not_list"), 400);
  const auto path = session_path(temp_dir(), session.get<std::string>());
  if (!path) return error_answer(reader_text("datastudio.session_missing"), 400);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) return error_answer(reader_text("datastudio.session_gone"), 404);
  if (const std::optional<std::string> blank = blank_field_text(steps, foundation::get_translator(request_language())))
    return error_answer(*blank, 400);
  try {
    const frame::Frame df = steps::process_steps(read_session_frame(*path), steps);
    return web::jsonify(preview_answer(df));
  } catch (const steps::StepError& e) {
    // A step that fails, whether its script does not parse or it meets the data, is the
    // request's fault: answered 400 with its cause (a parse failure's line and cause), worded in
    // the reader's language around the step's own cause.
    const foundation::Translator t = foundation::get_translator(request_language());
    const std::optional<std::string> parse_failure = parse_failure_text(e, t);
    const std::string wording = text_of(t, "datastudio.step_failed");
    return error_answer(
        text::replace_all(text::replace_all(wording, "{type}", e.step_type), "{cause}",
                          parse_failure ? *parse_failure : runtime_failure_text(e, t).value_or(e.cause)),
        400);
  } catch (...) {
    return error_answer(foundation::failure_message(std::current_exception(), reader_text("datastudio.unknown_error")), 500);
  }
}

web::Response list_plugins_api(web::Request&) {
  Json out = Json::array();
  for (const plugins::PluginInfo& p : plugins::get_plugins()) {
    Json r = p.record;
    if (r.is_object()) r.erase("class");
    out.push_back(std::move(r));
  }
  return web::jsonify(out);
}

}  // namespace vx::datastudio
