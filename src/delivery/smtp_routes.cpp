// SMTP settings page and test mail.
#include "delivery/smtp_routes.h"

#include "app/common/request_helpers.h"
#include "delivery/smtp_config.h"
#include "platform/mail/message.h"
#include "platform/py/datetime.h"
#include "platform/py/whole_number.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"
#include "platform/web/templates.h"

#include <optional>
#include <string>

namespace vx::delivery {

using common::answer;
using common::tr;

namespace {

// int() of a posted port; 587 when the field is absent. nullopt with the reason for anything else.
struct Port {
  std::optional<std::int64_t> value;
  std::string error;
};
// Only parses: a number such as 70000 comes back as a value, and test_smtp() checks the range
// itself. A field that is present but empty goes to the parser and does not take the 587.
Port posted_port(const web::MultiDict& form) {
  const std::string* text = form.find("smtp_port");
  if (!text) return {587, {}};
  try {
    return {py::int_of(Json(*text)), {}};
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
}

// The page never receives the password: its input is always empty.
web::Response settings_page(Json config, int status = 200) {
  // Worked out before the erase below, since the template learns only whether a password exists.
  // The record is taken by value, so erasing leaves the caller's copy whole.
  bool has_password = false;
  if (config.is_object()) {
    auto it = config.find("from_password");
    has_password = it != config.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
    config.erase("from_password");
  }
  return web::html(web::render_template("smtp_config.html", {{"config", config}, {"has_password", has_password}}),
                   status);
}

// An absent field reads as empty text. A browser leaves an unticked checkbox out of the form, so
// `test_mode` then compares unequal to "on" and is stored as false.
std::string text_field(const web::MultiDict& form, std::string_view key) {
  const std::string* value = form.find(key);
  return value ? *value : std::string();
}

}  // namespace

web::Response smtp_config(web::Request& request) {
  // Loaded before the method is looked at because every path may need it: GET shows it, a refused
  // POST shows it again, and an accepted POST may take the stored password from it.
  Json current = load_smtp_config();
  if (request.method != "POST") return settings_page(std::move(current));
  // A body that is not a form would read as an empty one and clear the settings.
  if (!common::posted_as_form(request)) {
    web::flash(tr("limits.body_not_form"), "danger");
    return settings_page(std::move(current), 400);
  }

  const auto& form = request.form();
  const Port port = posted_port(form);
  if (!port.value) {
    web::flash(tr("smtp_config.invalid_port"), "danger");
    return settings_page(std::move(current), 400);
  }
  // The record is built from the form alone: a stored key outside these five is not carried over.
  Json config = {{"smtp_server", common::field_or_null(form, "smtp_server")},
                 {"smtp_port", *port.value},
                 {"from_email", common::field_or_null(form, "from_email")},
                 {"from_password", text_field(form, "from_password")},
                 {"test_mode", text_field(form, "test_mode") == "on"}};
  // An empty password field keeps the stored password.
  if (config["from_password"].get_ref<const std::string&>().empty() && current.is_object()) {
    // load_smtp_config() has already decrypted this password and save_smtp_config() encrypts it
    // again; copying the token from the file here would encrypt it twice.
    auto stored = current.find("from_password");
    if (stored != current.end() && stored->is_string()) config["from_password"] = *stored;
  }
  if (save_smtp_config(config))
    web::flash(tr("smtp_config.save_success"), "success");
  else
    web::flash(tr("common.save_failed"), "danger");
  return settings_page(std::move(config));
}

web::Response test_smtp(web::Request& request) {
  const auto& form = common::posted_form(request);
  const std::string server = text_field(form, "smtp_server");
  const Port port = posted_port(form);
  const std::string sender = text_field(form, "from_email");
  std::string password = text_field(form, "from_password");
  // The page never shows the stored password, so its field is empty right after a save: the
  // stored one is used, but only for the server and sender it was stored with.
  if (password.empty()) {
    const Json stored = load_smtp_config();
    // Gives empty text when the stored record is no object or the value is no string, so such a
    // record never matches a non-empty server name.
    const auto field = [&](const char* key) {
      const auto it = stored.is_object() ? stored.find(key) : stored.end();
      return stored.is_object() && it != stored.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // With a password stored for server A, a form naming server B keeps the password empty and
    // ends at the missing-fields answer. The stored password is thus never sent to a host that was
    // merely typed in.
    if (!server.empty() && field("smtp_server") == server && field("from_email") == sender) password = field("from_password");
  }
  std::string recipient = text_field(form, "test_email");
  // A recipient with a line break is treated as absent.
  if (recipient.empty() || mail::has_header_break(recipient)) recipient = sender;

  // The port was parsed above, but its error is reported here, ahead of the missing fields. Only
  // this refusal passes status 400.
  if (!port.value) return answer(false, text::fill_placeholders(common::tr("smtp_config.msg_error"), {{"error", port.error}}), 400);
  if (server.empty() || sender.empty() || password.empty())
    return answer(false, common::tr("smtp_config.msg_missing_fields"));
  if (sender.find('@') == std::string::npos || (!recipient.empty() && recipient.find('@') == std::string::npos))
    return answer(false, common::tr("smtp_config.msg_invalid_email"));
  // Checked before the cast to int below, which relies on the value being in 1..65535.
  if (*port.value < 1 || *port.value > 65535) return answer(false, common::tr("smtp_config.msg_port_range"));

  try {
    mail::Message message;
    message.from = sender;
    message.to = {recipient};
    message.subject = common::tr("smtp_config.test_mail_subject");
    message.text = text::fill_placeholders(common::tr("smtp_config.test_mail_body"),
                                           {{"server", server},
                                            {"port", std::to_string(*port.value)},
                                            {"sender", sender},
                                            {"time", py::strftime(py::now_local(), "%Y-%m-%d %H:%M:%S")}});
    // Built from the posted fields and not through smtp_server_of(), so settings can be tried
    // before they are saved.
    mail::SmtpServer smtp;
    smtp.host = server;
    smtp.port = static_cast<int>(*port.value);
    smtp.username = sender;
    smtp.password = password;
    smtp.extra_ca_file = smtp_ca_file();
    mail::send_message(smtp, message);
  } catch (const std::exception& e) {
    // Anything thrown while the mail is composed or sent ends as a negative answer carrying the
    // error's text, so it does not leave the handler.
    return answer(false, text::fill_placeholders(common::tr("smtp_config.msg_error"), {{"error", e.what()}}));
  }
  return answer(true, text::fill_placeholders(common::tr("smtp_config.msg_test_sent"), {{"recipient", recipient}}));
}

void register_delivery_routes(const users::ProvideHandler& provide) {
  provide("smtp_config", users::admin_page(), smtp_config);
  provide("test_smtp",
          users::admin_api(users::json_refusal_key("smtp_config.msg_sign_in"),
                           users::json_refusal_key("smtp_config.msg_admin_only")),
          test_smtp);
}

}  // namespace vx::delivery
