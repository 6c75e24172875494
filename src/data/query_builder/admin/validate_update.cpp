// The check made before a saved query's SQL changes: the new text runs once as a zero-row probe,
// and every auto-generated dataset built from the query must still find the source columns its
// steps read (or, without such steps, the columns its store table has).
#include "app/common/request_helpers.h"
#include "data/query_builder/admin/handlers.h"
#include "data/query_builder/admin/validate_update.h"

#include "data/query_builder/source_connection.h"
#include "data/query_builder/source_query.h"
#include "data/store/catalogue.h"
#include "data/subjects/subject_store.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"
#include "platform/web/response.h"

#include <algorithm>
#include <set>

namespace vx::query_builder::admin {

using Json = vx::json::Json;

namespace {
// Text form of a value; absent, null, false, zero and empty values give "".
std::string value_text(const Json& v) { return py::truthy(v) ? py::str(v) : std::string(); }
}  // namespace

// The replacement runs before the trim, so outer blanks have already become "_" and the trim only
// takes off other white space such as tabs or line breaks: "Order Date" gives "order_date", and "
// Net" gives "_net".
std::string _normalize_step_column_name(const Json& name) {
  std::string s = value_text(name);
  for (char& c : s)
    if (c == ' ' || c == '-' || c == '.') c = '_';
  return py::strip(py::lower(s));
}

// Walks the formula byte by byte and cuts out each word: "Net - Cost * 2" gives "cost" and "net",
// the 2 being skipped because a word cannot start with a digit. Bytes outside ASCII end a word.
std::set<std::string> _extract_formula_column_refs(const Json& formula) {
  static const std::set<std::string> reserved{"and", "else", "false", "if", "in", "is", "like", "none", "not", "null", "or", "true"};
  std::set<std::string> out;
  const std::string text = value_text(formula);
  std::size_t i = 0;
  auto ident_start = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto ident_char = [&](unsigned char c) { return ident_start(c) || (c >= '0' && c <= '9'); };
  while (i < text.size()) {
    if (!ident_start(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && ident_char(static_cast<unsigned char>(text[j]))) ++j;
    // Normalised before the reserved words are checked, since that list is in lower case: "AND" is
    // recognised as "and".
    const std::string name = _normalize_step_column_name(Json(text.substr(i, j - i)));
    if (!name.empty() && !reserved.count(name)) out.insert(name);
    // j is at least i + 1 here, so the scan moves forward with each word.
    i = j;
  }
  return out;
}

namespace {

// Expects a key already passed through key_text. "group_column" matches by its ending, "columns"
// does not match.
bool column_key(const std::string& key_norm) {
  return key_norm.ends_with("_column") || key_norm == "column" || key_norm == "source_column" || key_norm == "target_column";
}

// Keys are only trimmed and lower-cased; unlike column names, their blanks and hyphens are not
// turned into "_".
std::string key_text(const std::string& key) { return py::lower(py::strip(key)); }

void add(std::set<std::string>& out, const Json& value) {
  std::string n = _normalize_step_column_name(value);
  if (!n.empty()) out.insert(std::move(n));
}

std::string join(const std::string& sep, const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : std::string()) + parts[i];
  return out;
}

web::Response error(const std::string& text, int status) { return web::jsonify(Json{{"error", text}}, status); }

// Returns a copy, with null both for an absent key and for a value that is not an object, so that
// lookups can be chained without checks in between.
Json member(const Json& obj, const char* key) { return obj.is_object() && obj.contains(key) ? obj[key] : Json(nullptr); }

}  // namespace

// Example: a step of type " Calc " with the formula "net * qty" and a "group_column" of "Region"
// gives "net", "qty" and "region". Steps that are not objects are skipped, and params of another
// kind count as empty.
std::set<std::string> _extract_required_source_columns(const Json& steps) {
  std::set<std::string> required;
  if (!steps.is_array()) return required;
  for (const Json& step : steps) {
    if (!step.is_object()) continue;
    const std::string type = py::lower(py::strip(value_text(member(step, "type"))));
    const Json p = member(step, "params");
    const Json params = p.is_object() ? p : Json::object();
    if (type == "calc") {
      const std::set<std::string> refs = _extract_formula_column_refs(member(params, "formula"));
      required.insert(refs.begin(), refs.end());
    }
    // "col" is matched exactly as written and needs its own line, because column_key does not
    // accept it.
    if (params.contains("col")) add(required, params["col"]);
    for (auto it = params.begin(); it != params.end(); ++it) {
      const std::string k = key_text(it.key());
      if (column_key(k)) {
        add(required, it.value());
      } else if (k == "plugin_params" && it.value().is_object()) {
        for (auto pit = it.value().begin(); pit != it.value().end(); ++pit)
          if (column_key(key_text(pit.key()))) add(required, pit.value());
      }
    }
  }
  return required;
}

// Missing input and a failing probe answer 400, and an exception 500. A column mismatch is a
// regular answer with "valid" false, so the caller has to read that field and not the status
// alone.
web::Response validate_update(web::Request& request) {
  const Json& raw = request.get_json();
  const Json body = raw.is_object() ? raw : Json::object();
  const Json query_id = member(body, "query_id");
  const Json sql = member(body, "sql");
  const Json connection_id = member(body, "connection_id");
  // query_id must not be null past this point: member gives null for a dataset without
  // source_query_id, and such datasets would then count as dependent.
  if (!py::truthy(query_id) || !py::truthy(sql) || !py::truthy(connection_id)) return error(common::tr("query_builder.update_missing_parameter"), 400);
  try {
    std::vector<Json> dependent;
    // Looks through the datasets of all subjects, not only those of the subject that holds the
    // query.
    for (const Json& subject : subjects::load_subjects()) {
      const Json etls = member(subject, "etl");
      if (!etls.is_array()) continue;
      for (const Json& etl : etls)
        if (member(etl, "source_query_id") == query_id) dependent.push_back(etl);
    }
    // Without dependent datasets the new SQL is not run at all, so "valid" says nothing about its
    // syntax here.
    if (dependent.empty()) return web::jsonify(Json{{"valid", true}});

    const std::string connection = py::str(connection_id);
    const std::string provider = get_connection_params(connection).provider.value_or("");
    // The text goes inside parentheses, where a closing ";" would be a syntax error. Blanks are
    // trimmed first so that the ";" is really at the end: "select a from t; " becomes "select a
    // from t".
    const std::string text = py::rstrip(py::strip(py::str(sql)), ";");
    // SQL Server has no LIMIT, hence TOP 0 there; any other provider, an unknown one included,
    // gets LIMIT 0. Both return no rows but still give the column names.
    const std::string probe = provider == "mssql" ? "SELECT TOP 0 * FROM (" + text + ") AS subq"
                                                  : "SELECT * FROM (" + text + ") AS subq LIMIT 0";
    const Json answer = execute_user_query(connection, probe, false);
    if (answer.contains("error")) return error(text::fill_placeholders(common::tr("query_builder.update_sql_error"), {{"cause", py::str(answer["error"])}}), 400);
    std::set<std::string> new_columns;
    const Json cols = member(answer, "columns");
    // Lower-cased like the names they are compared with, so a change of case alone is not a
    // mismatch.
    if (cols.is_array())
      for (const Json& c : cols) new_columns.insert(py::lower(py::str(c)));

    std::vector<std::string> errors;
    for (const Json& etl : dependent) {
      if (!etl.is_object()) throw std::runtime_error("a dataset record is not a mapping");
      const std::string table = value_text(member(etl, "duckdb_table"));
      // A dataset with no table name, or whose table the store does not know, has no columns to
      // compare and is passed over.
      if (table.empty()) continue;
      const std::optional<store::TableInfo> info = store::get_table_info(table);
      if (!info) continue;
      std::set<std::string> current;
      for (const std::string& c : info->columns) {
        std::string n = py::lower(py::strip(c));
        if (!n.empty()) current.insert(std::move(n));
      }
      std::vector<std::string> missing_columns;
      for (const std::string& c : current)
        if (!new_columns.count(c)) missing_columns.push_back(c);
      const Json steps = member(etl, "steps");
      const std::set<std::string> required = _extract_required_source_columns(steps.is_array() ? steps : Json::array());
      if (!py::truthy(member(etl, "is_auto_generated"))) continue;
      // Called only when a message is built, so a dataset without a name raises the exception, and
      // with it the 500, only if it has missing columns.
      auto name_of = [&] {
        if (!etl.contains("name")) throw std::runtime_error("'name'");
        return py::str(etl["name"]);
      };
      // The columns read by the steps take precedence over those of the table. If the steps read
      // "net", the table has "net" and "old", and the new SQL gives only "net", the change passes;
      // without such steps "old" would be reported.
      if (!required.empty()) {
        std::vector<std::string> missing_required;
        for (const std::string& c : required)
          if (!new_columns.count(c)) missing_required.push_back(c);
        if (!missing_required.empty())
          errors.push_back(text::fill_placeholders(common::tr("query_builder.update_missing_etl_columns"),
                                                   {{"name", name_of()}, {"columns", join(", ", missing_required)}}));
      } else if (!missing_columns.empty()) {
        errors.push_back(text::fill_placeholders(common::tr("query_builder.update_missing_columns"),
                                                 {{"name", name_of()}, {"columns", join(", ", missing_columns)}}));
      }
    }
    // Errors are gathered over all datasets first, so one answer lists every conflict, one per
    // line.
    if (!errors.empty())
      return web::jsonify(Json{{"valid", false}, {"error", common::tr("query_builder.update_column_mismatch") + "\n" + join("\n", errors)}});
    return web::jsonify(Json{{"valid", true}});
  } catch (const std::exception& e) {
    return error(e.what(), 500);
  }
}

}  // namespace vx::query_builder::admin
