// One HTTP request as the application sees it.
#include "platform/web/request.h"

#include "platform/web/header_values.h"
#include "platform/web/http_error.h"
#include "platform/web/url.h"

#include <charconv>

namespace vx::web {

// Upper-cases only ASCII letters, whatever the locale: "get" becomes "GET", and other bytes stay
// as they are.
Request::Request(std::string method_, std::string_view target) : method(std::move(method_)) {
  for (char& c : method)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  set_target(target);
}

// Splits before decoding, so an escaped "%3F" stays part of the path and does not start a query.
// For example, "a/b?x=1#top" gives the raw path "/a/b" and the query "x=1"; a target of "?x=1"
// gives the path "/".
void Request::set_target(std::string_view target) {
  std::size_t q = target.find('?');
  raw_path_ = std::string(target.substr(0, q));
  query_string_ = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  std::size_t hash = query_string_.find('#');
  if (hash != std::string::npos) query_string_.resize(hash);
  if (raw_path_.empty() || raw_path_.front() != '/') raw_path_.insert(raw_path_.begin(), '/');
  path_ = to_valid_utf8(percent_decode(raw_path_));
  // The cached arguments belong to the old query; args() parses the new one when next asked.
  args_.reset();
}

const MultiDict& Request::args() const {
  if (!args_) args_ = parse_query(query_string_);
  return *args_;
}

// Parsed on the first call and kept, so later changes to the headers do not show here. Several
// Cookie headers are merged in their order.
const MultiDict& Request::cookies() const {
  if (!cookies_) {
    MultiDict all;
    for (const auto& [k, v] : headers.items())
      if (detail::ascii_iequal(k, "Cookie"))
        for (auto& item : parse_cookie_header(v)) all.add(item.first, item.second);
    cookies_ = std::move(all);
  }
  return *cookies_;
}

// Fills form_ and files_ together, at most once, whichever of form() and files() is called first.
// A body of another type leaves both empty.
void Request::parse_form() const {
  if (form_parsed_) return;
  form_parsed_ = true;
  OptionsHeader type = parse_options_header(content_type());
  if (type.value == "application/x-www-form-urlencoded") {
    MultiDict fields = parse_query(body);
    // The limit is inclusive: with max_parts at 1000, 1000 fields pass and 1001 give 413.
    // Multipart bodies get the same limits inside parse_multipart.
    if (fields.size() > form_limits_.max_parts) throw HttpError(413, "The form has too many fields.");
    form_ = std::move(fields);
  } else if (type.value == "multipart/form-data") {
    MultipartForm parsed = parse_multipart(body, type.params.get("boundary"), form_limits_);
    form_ = std::move(parsed.fields);
    files_ = std::move(parsed.files);
  }
}

void Request::set_form(MultiDict fields, Files files) {
  form_ = std::move(fields);
  files_ = std::move(files);
  // Keeps parse_form() from running later and replacing these with what it reads from the body.
  form_parsed_ = true;
}

const MultiDict& Request::form() const {
  parse_form();
  return form_;
}

const Files& Request::files() const {
  parse_form();
  return files_;
}

MultiDict Request::values() const {
  MultiDict out = args();
  for (const auto& [k, v] : form()) out.add(k, v);
  return out;
}

std::string Request::mimetype() const { return parse_options_header(content_type()).value; }

std::optional<std::size_t> Request::content_length() const {
  const std::string* v = headers.find("Content-Length");
  if (!v) return std::nullopt;
  std::size_t n = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  // The whole value must be digits that fit in size_t: "12" is 12, while "", "-1", "12a" and an
  // overflowing number give nullopt.
  if (ec != std::errc() || p != v->data() + v->size()) return std::nullopt;
  return n;
}

bool Request::is_json() const {
  std::string m = mimetype();
  return m == "application/json" || (m.starts_with("application/") && m.ends_with("+json"));
}

const Json& Request::get_json(bool force, bool silent) const {
  static const Json null_value;
  // A kept value is returned before the content type is looked at, so after a successful forced
  // call a plain call succeeds too. Failures are not kept: a silent call that gave null does not
  // stop a later one from throwing.
  if (json_) return *json_;
  if (!force && !is_json()) {
    if (silent) return null_value;
    throw HttpError(415, "The request body was not read as JSON: its content type is not 'application/json'.");
  }
  try {
    json_ = vx::json::loads(body);
  } catch (const std::exception&) {
    if (silent) return null_value;
    throw HttpError(400, "The request body is not valid JSON.");
  }
  return *json_;
}

const Json& Request::get_json_object() const {
  const Json& value = get_json();
  if (!value.is_object()) throw HttpError(400, "The request body is not a JSON object.");
  return value;
}

// Built from the raw path so that its escapes survive; an empty query adds no "?".
std::string Request::url() const {
  std::string out = scheme + "://" + host() + raw_path_;
  if (!query_string_.empty()) out += "?" + query_string_;
  return out;
}

}  // namespace vx::web
