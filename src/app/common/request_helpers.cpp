// Shared helpers of the handlers.
#include "app/common/request_helpers.h"

#include "app/foundation/languages.h"
#include "platform/py/errors.h"
#include "platform/py/numbers.h"
#include "platform/py/str_methods.h"
#include "platform/web/context.h"
#include "platform/web/http_error.h"

#include <cmath>

namespace vx::common {

// A translation that is not a text is returned as its JSON form, so callers get a string whatever
// the language file holds under the key.
std::string tr(std::string_view key) {
  Json value = foundation::get_translator()(key);
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// Absent and empty are treated alike here, whereas field_or_null keeps an empty value as an empty
// text.
std::optional<std::string> filled(const web::MultiDict& form, std::string_view key) {
  const std::string* value = form.find(key);
  if (!value || value->empty()) return std::nullopt;
  return *value;
}

Json field_or_null(const web::MultiDict& form, std::string_view key) {
  const std::string* value = form.find(key);
  return value ? Json(*value) : Json(nullptr);
}

namespace {

// Only the first "{field}" is filled in, 7 being the length of that placeholder. A translation
// without it is used unchanged.
std::string naming(std::string_view key, std::string_view field) {
  std::string text = tr(key);
  if (const std::size_t at = text.find("{field}"); at != std::string::npos) text.replace(at, 7, field);
  return text;
}

}  // namespace

void refuse_bad_input(std::string text) {
  throw web::HttpError(web::jsonify({{"success", false}, {"message", text}, {"error", text}}, 400));
}

// An empty body counts as a form unless the request declares JSON, so an action posted without any
// fields is still accepted by posted_form.
bool posted_as_form(const web::Request& request) {
  const std::string type = request.mimetype();
  const bool form_type = type == "application/x-www-form-urlencoded" || type == "multipart/form-data";
  return form_type || (request.body.empty() && !request.is_json());
}

const web::MultiDict& posted_form(const web::Request& request) {
  if (!posted_as_form(request)) refuse_bad_input(tr("limits.body_not_form"));
  return request.form();
}

const Json& posted_json_object(const web::Request& request) {
  const Json& body = request.get_json(false, true);
  if (!body.is_object()) refuse_bad_input(tr("limits.body_not_object"));
  return body;
}

// Absence is the only case that gives none. A field that is present but empty goes to the parser,
// so it is refused rather than treated as missing.
std::optional<std::int64_t> whole_number_field(const web::MultiDict& form, std::string_view key) {
  const std::string* value = form.find(key);
  if (!value) return std::nullopt;
  try {
    return py::parse_int(*value);
  } catch (const py::Error&) {
    // This call throws and never returns, which is why no return follows the catch block.
    refuse_not_a_number(key);
  }
}

void refuse_missing_field(std::string_view field) { refuse_bad_input(naming("limits.field_required", field)); }

void refuse_not_a_number(std::string_view field) { refuse_bad_input(naming("limits.not_a_number", field)); }

namespace {

// Returns the message instead of throwing, so that field_refusal can report it and
// refuse_overlong_text can end the request with it. For a bound of 200, a text of 200 two-byte
// letters is 400 bytes long; it fails the byte test, is counted as 200 characters and passes.
std::optional<std::string> overlong_text(std::string_view field, std::string_view text, std::size_t max) {
  // Bytes bound characters from above, so short texts are never counted.
  if (text.size() <= max || py::len_code_points(text) <= max) return std::nullopt;
  std::string message = naming("limits.text_too_long", field);
  if (const std::size_t at = message.find("{max}"); at != std::string::npos) message.replace(at, 5, std::to_string(max));
  return message;
}

// Null is let through before any type is looked at, so each case below deals with a value that was
// really given.
std::optional<std::string> broken_rule(const FieldRule& rule, const Json& value) {
  if (value.is_null()) return std::nullopt;
  // Number and id rules test this before the type, so an infinite value is reported as out of
  // range. Under the id rule it would otherwise be reported as not being an id.
  const bool non_finite = value.is_number_float() && !std::isfinite(value.get<double>());
  switch (rule.kind) {
    case FieldRule::Kind::text:
      if (!value.is_string()) return naming("limits.not_text", rule.field);
      // A bound of 0 has to leave here, since passing it on would refuse every text that is not
      // empty.
      if (rule.max_chars == 0) return std::nullopt;
      return overlong_text(rule.field, value.get_ref<const std::string&>(), rule.max_chars);
    case FieldRule::Kind::number:
      if (non_finite) return naming("limits.number_out_of_range", rule.field);
      if (!value.is_number()) return naming("limits.not_a_json_number", rule.field);
      return std::nullopt;
    case FieldRule::Kind::id:
      if (non_finite) return naming("limits.number_out_of_range", rule.field);
      // Fractional numbers, booleans, lists and objects all end here: 2.5 is refused, while 2 and
      // "2" pass.
      if (!value.is_string() && !value.is_number_integer()) return naming("limits.not_an_id", rule.field);
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void refuse_overlong_text(std::string_view field, std::string_view text, std::size_t max) {
  if (std::optional<std::string> refusal = overlong_text(field, text, max)) refuse_bad_input(std::move(*refusal));
}

// The order of the rules, not of the object's members, decides which refusal is reported when
// several fields break theirs. Fields without a rule are not looked at. A value that is no object
// gives no refusal, so a caller that needs an object has to establish that separately, as
// posted_json_object does.
std::optional<std::string> field_refusal(const Json& object, std::initializer_list<FieldRule> rules) {
  if (!object.is_object()) return std::nullopt;
  for (const FieldRule& rule : rules)
    if (const auto it = object.find(std::string(rule.field)); it != object.end())
      if (std::optional<std::string> refusal = broken_rule(rule, *it)) return refusal;
  return std::nullopt;
}

// Number and id rules are passed over without a check, so a form field that must be a number still
// has to be read with whole_number_field or its required variant.
std::optional<std::string> field_refusal(const web::MultiDict& form, std::initializer_list<FieldRule> rules) {
  for (const FieldRule& rule : rules)
    if (rule.kind == FieldRule::Kind::text && rule.max_chars > 0)
      if (const std::string* value = form.find(rule.field))
        if (std::optional<std::string> refusal = overlong_text(rule.field, *value, rule.max_chars)) return refusal;
  return std::nullopt;
}

void check_fields(const Json& object, std::initializer_list<FieldRule> rules) {
  if (std::optional<std::string> refusal = field_refusal(object, rules)) refuse_bad_input(std::move(*refusal));
}

void check_fields(const web::MultiDict& form, std::initializer_list<FieldRule> rules) {
  if (std::optional<std::string> refusal = field_refusal(form, rules)) refuse_bad_input(std::move(*refusal));
}

// A malformed value has already been refused inside whole_number_field and an absent one is
// refused here, so the last line is reached only with a number.
std::int64_t required_whole_number_field(const web::MultiDict& form, std::string_view key) {
  const std::optional<std::int64_t> n = whole_number_field(form, key);
  if (!n) refuse_missing_field(key);
  return *n;
}

web::Response redirect_to(std::string_view endpoint) { return web::redirect(web::url_for(endpoint)); }

web::Response answer(bool success, std::string message, int status) {
  return web::jsonify({{"success", success}, {"message", std::move(message)}}, status);
}

}  // namespace vx::common
