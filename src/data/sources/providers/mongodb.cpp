// MongoDB: form and connection test.
#include "data/sources/providers/mongodb.h"

#include <exception>

#include "data/sources/providers/form_markup.h"
#include "platform/py/numbers.h"
#include "platform/py/str.h"
#include "platform/text/percent.h"

namespace vx::sources::providers {
namespace {

const LangTexts kFormTexts = with_server_form_texts({{"mongodb"}});

const LangTexts kMessages{{"mongodb_messages"}};

constexpr const char* kMechanisms[] = {"SCRAM-SHA-1", "SCRAM-SHA-256"};

}  // namespace

std::string mongodb_form_html(const Json& config, std::string_view lang) {
  const TextTable& t = kFormTexts.pick(lang);
  std::string out;
  name_group(out, config, t, true);
  server_groups(out, config, t, "27017");
  field_group(out, FieldSpec("username", text(t, "username"), prefill(config, "username")));
  // A stored password never reaches the browser.
  field_group(out, FieldSpec("password", text(t, "password"), "").as("password"));
  field_group(out, FieldSpec("auth_source", text(t, "auth_source"), prefill(config, "auth_source", "admin"))
                       .with_help(text(t, "auth_source_help")));
  // Escaped, which changes none of the plain names it is compared with.
  const std::string mechanism = prefill(config, "auth_mechanism");
  out += "<div class=\"mb-3\">\n";
  out += "  <label class=\"form-label\">" + text(t, "auth_mechanism") + "</label>\n";
  out += "  <select class=\"form-select\" name=\"auth_mechanism\">\n";
  out += std::string("    <option value=\"default\"") +
         (mechanism.empty() || mechanism == "default" ? " selected" : "") + ">" + text(t, "mechanism_default") + "</option>\n";
  for (const char* m : kMechanisms)
    out +=
        std::string("    <option value=\"") + m + "\"" + (mechanism == m ? " selected" : "") + ">" + m + "</option>\n";
  out += "  </select>\n";
  out += "</div>\n";
  checkbox_group(out, "ssl", text(t, "use_ssl"), ticked(config, "ssl"));
  return out;
}

MongoTarget mongodb_target(const Json& params) {
  MongoTarget target;
  const std::int64_t port = py::parse_int(param(params, "port").value_or("27017"));
  const std::string user = param(params, "username").value_or("");
  const std::string password = param(params, "password").value_or("");
  target.uri = "mongodb://";
  if (!user.empty() && !password.empty()) {
    // Every reserved character of the user information is escaped, so ":", "@", "/" and "%"
    // in a name or password reach the server unchanged.
    target.uri += text::percent_encode(user, "") + ":" + text::percent_encode(password, "") + "@";
    target.options.auth_source = param(params, "auth_source").value_or("admin");
    const std::string mechanism = param(params, "auth_mechanism").value_or("default");
    if (mechanism != "default") target.options.auth_mechanism = mechanism;
  }
  target.uri += param(params, "server").value_or("") + ":" + py::str_int(port) + "/";
  target.options.tls = box_on(params, "ssl");
  return target;
}

ProviderTestResult mongodb_test_connection(const Json& params, std::string_view lang) {
  const TextTable& m = kMessages.pick(lang);
  try {
    const MongoTarget target = mongodb_target(params);
    const Json info = mongo::run_admin_command(target.uri, target.options, "buildInfo");
    Json version = "N/A";
    if (info.is_object() && info.contains("version") && !info["version"].is_null()) version = info["version"];
    return test_success(text(m, "success"),
                        Json{{"server_version", version}, {"database", param_value(params, "database")}});
  } catch (const std::exception& e) {
    return test_failure(text(m, "error") + " " + e.what());
  }
}

}  // namespace vx::sources::providers
