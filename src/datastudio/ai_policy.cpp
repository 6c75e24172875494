// A dataset's AI insight policy (inside its record) and its semantic model (its own file).
#include "app/foundation/languages.h"
#include "app/users/current_user.h"
#include "data/semantic/bundle_store.h"
#include "data/semantic/semantic_hints.h"
#include "datastudio/dataset_build.h"
#include "datastudio/handlers.h"
#include "data/subjects/subject_store.h"
#include "platform/py/datetime.h"
#include "platform/web/http_error.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"

namespace vx::datastudio {
namespace {

// Both the reader (policy_of) and the writer (save_etl_ai_policy) go through this key, so changing
// it would leave policies already stored in records unread.
constexpr const char* kPolicyKey = "ai_insight_policy";

// Gives null when the key is absent or holds something other than an object, so a dataset without
// a policy still answers successfully with "policy": null.
Json policy_of(const Json& record) {
  auto it = record.find(kPolicyKey);
  return it != record.end() && it->is_object() ? *it : Json(nullptr);
}

// The body, with an empty or false value counting as an empty object.
Json body_object(web::Request& request) {
  const Json& raw = request.get_json();
  // Truthiness is tested before the type, so null, "" and [] all become {} while a filled list
  // such as [1] goes on to the 400 below.
  if (!py::truthy(raw)) return Json::object();
  if (!raw.is_object()) throw web::HttpError(400, text_of(foundation::get_translator(request_language()), "common.body_must_be_object"));
  return raw;
}

std::string not_found_text() { return text_of(foundation::get_translator(request_language()), "datastudio.etl_not_found"); }

}  // namespace

web::Response get_etl_ai_policy(web::Request& request) {
  const std::string etl_id = view_arg(request, "etl_id");
  const auto [subject, record] = _find_etl_record(subjects::load_subjects(), Json(etl_id));
  if (record.is_null()) return error_answer(reader_text("datastudio.etl_record_missing"), 404);
  return web::jsonify(Json{{"success", true}, {"etl_id", etl_id}, {"policy", policy_of(record)}});
}

web::Response save_etl_ai_policy(web::Request& request) {
  const Json body = body_object(request);
  const std::string etl_id = view_arg(request, "etl_id");
  // The policy is built afresh instead of merged with the stored one: a setting left out of the
  // body returns to its default, and other body keys are dropped. Posting {"enabled": false}
  // therefore stores enabled false, mask_identifiers true and mask_columns []. An explicit null is
  // kept, since contains tests presence and not value.
  Json policy = Json::object();
  policy["enabled"] = body.contains("enabled") ? body["enabled"] : Json(true);
  policy["mask_identifiers"] = body.contains("mask_identifiers") ? body["mask_identifiers"] : Json(true);
  policy["mask_columns"] = body.contains("mask_columns") ? body["mask_columns"] : Json::array();
  policy["updated_at"] = now_text();
  policy["updated_by"] = users::current_user().id.value_or(Json(nullptr));
  const std::string wanted = py::strip(etl_id);
  // The callback returns true once it has changed a record and false when no id matched; the
  // outcome checks below turn the latter into the 404.
  const subjects::WriteOutcome outcome = subjects::update_subjects([&](Json& subjects) {
    for (Json& s : subjects) {
      if (!s.is_object() || !s.contains("etl") || !s["etl"].is_array()) continue;
      for (Json& etl : s["etl"]) {
        const Json id = etl.is_object() ? etl.value("id", Json(nullptr)) : Json(nullptr);
        // Ids are compared as stripped text, so a stored number 7 matches "7" or " 7 " from the
        // route. Null is mapped to an empty string first, because Python's text for it would be
        // "None".
        if (py::strip(id.is_null() ? std::string() : py::str(id)) != wanted) continue;
        etl[kPolicyKey] = policy;
        // Stops at the first match, so a later record with the same id keeps its old policy.
        return true;
      }
    }
    return false;
  });
  if (outcome == subjects::WriteOutcome::not_found) return error_answer(reader_text("datastudio.etl_record_missing"), 404);
  // Reached with the record found but the store not written, hence a 500 and not a 404.
  if (outcome != subjects::WriteOutcome::saved)
    return error_answer(text_of(foundation::get_translator(request_language()), "common.save_failed"), 500);
  return web::jsonify(Json{{"success", true}, {"etl_id", etl_id}, {"policy", policy}});
}

web::Response get_etl_semantic_model(web::Request& request) {
  const std::string etl_id = view_arg(request, "etl_id");
  const auto [subject, record] = _find_etl_record(subjects::load_subjects(), Json(etl_id));
  if (record.is_null()) return error_answer(not_found_text(), 404);
  const Json columns = _get_etl_available_columns(record);
  const Json bundle = charts::load_semantic_model_bundle(Json(etl_id), columns);
  return web::jsonify(Json{{"success", true},
                           {"etl_id", etl_id},
                           {"columns", columns},
                           {"bundle", bundle},
                           {"model", charts::load_semantic_model(Json(etl_id), columns)},
                           {"summary", charts::semantic_bundle_summary(bundle)}});
}

// The bundle form replaces the whole bundle; the model form replaces the profile of the
// model's id and keeps the others.
web::Response save_etl_semantic_model(web::Request& request) {
  const Json body = body_object(request);
  const std::string etl_id = view_arg(request, "etl_id");
  const foundation::Translator t = foundation::get_translator(request_language());
  const auto [subject, record] = _find_etl_record(subjects::load_subjects(), Json(etl_id));
  if (record.is_null()) return error_answer(text_of(t, "datastudio.etl_not_found"), 404);
  const Json columns = _get_etl_available_columns(record);
  Json bundle, model;
  // A bundle object takes precedence when the body carries both forms; a "bundle" of another type
  // falls through to the model form.
  if (body.contains("bundle") && body["bundle"].is_object()) {
    bundle = charts::save_semantic_model_bundle(Json(etl_id), body["bundle"], columns);
    // Loaded after the save so that the answer shows the model as it stands under the new bundle;
    // the other branch reloads the bundle for the same reason.
    model = charts::load_semantic_model(Json(etl_id), columns);
  } else {
    // The model may be wrapped or bare: {"model": {...}} saves the inner object, while a body
    // without a model object is itself saved as the model.
    const Json payload = body.contains("model") && body["model"].is_object() ? body["model"] : body;
    model = charts::save_semantic_model(Json(etl_id), payload, columns);
    bundle = charts::load_semantic_model_bundle(Json(etl_id), columns);
  }
  return web::jsonify(Json{{"success", true},
                           {"message", text_of(t, "datastudio.semantic_saved")},
                           {"bundle", bundle},
                           {"model", model},
                           {"summary", charts::semantic_bundle_summary(bundle)}});
}

}  // namespace vx::datastudio
