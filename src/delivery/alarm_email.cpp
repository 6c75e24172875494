// Alarm mail body.
#include "delivery/alarm_email.h"

#include "app/common/counts_text.h"
#include "app/foundation/languages.h"
#include "delivery/smtp_config.h"
#include "platform/py/datetime.h"
#include "platform/py/str.h"
#include "platform/text/replace.h"
#include "platform/web/response.h"

#include <stdexcept>

namespace vx::delivery {
namespace {

std::string esc(const std::string& text) { return web::escape_html(text); }

// Strings are taken as they are, and other values get their Python-style text.
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

// A number in the reader's marks; any other value its own text.
std::string number_text(const Json& value, const Json& alarm, const text::NumberMarks& marks) {
  // The alarm is passed along for its `agg_type`, which takes part in formatting the number.
  // Without that key a null goes in its place.
  if (!value.is_number()) return text_of(value);
  return alarm_value_text(value.get<double>(), alarm.value("agg_type", Json()), marks);
}

}  // namespace

// Builds the whole body as one HTML fragment: the texts are gathered first, then the markup is
// appended from top to bottom. Values and translations stay unescaped until they are put into the
// markup, so each is escaped once.
std::string create_alarm_email_html(const Json& alarm, const std::string& etl_name, const Json& current_value,
                                    const Json& threshold_value, const std::string& lang) {
  const foundation::Translator t = foundation::get_translator(lang);
  // `column` and `operator` are required, and the exception text is the missing key in quotes. An
  // alarm that is no object is reported as a missing 'column'. Both checks come before the keys
  // are indexed below.
  if (!alarm.is_object() || !alarm.contains("column")) throw std::invalid_argument("'column'");
  if (!alarm.contains("operator")) throw std::invalid_argument("'operator'");
  // The digit marks come from the translations of `lang`, so the numbers follow the language of
  // the mail.
  const text::NumberMarks marks = common::number_marks([&](std::string_view key) { return text_of(t(key)); });
  // The condition names its aggregate, "COUNT(tutar) > 10", so the current value below it reads
  // as what it is.
  const Json& agg = alarm.contains("agg_type") ? alarm["agg_type"] : Json();
  // An `agg_type` that is missing, null or empty leaves the bare column name, so column "price",
  // operator "<" and the text threshold "5" give "price < 5".
  const std::string measured =
      py::truthy(agg) ? text_of(agg) + "(" + text_of(alarm["column"]) + ")" : text_of(alarm["column"]);
  // The threshold is formatted with an empty object in place of the alarm, so the aggregate
  // doesn't affect it; the current value further down does get the alarm.
  const std::string condition =
      measured + " " + text_of(alarm["operator"]) + " " + number_text(threshold_value, Json::object(), marks);
  const std::string triggered = text_of(t("alarms.alarm_triggered"));
  const std::string condition_label = text_of(t("alarms.condition"));
  const std::string current_label = text_of(t("alarms.current_value"));
  const std::string button = text_of(t("alarms.check_now_btn"));
  const std::string footer_note = text_of(t("alarms.auto_generated_footer"));
  // The year comes from local time when the mail is built.
  const std::string year = std::to_string(py::now_local().year);

  // Styles are written on each element because mail clients often drop style sheets.
  std::string h;
  h += "<div style=\"font-family: 'Segoe UI', Tahoma, Geneva, Verdana, sans-serif; max-width: 600px; margin: 0 auto; "
       "background-color: #f8f9fa; border: 1px solid #e9ecef; border-radius: 8px; overflow: hidden;\">\n";
  h += "  <div style=\"background-color: #dc3545; padding: 20px; text-align: center;\">\n";
  h += "    <h2 style=\"color: white; margin: 0; font-size: 24px;\">\n";
  h += "      <span style=\"font-size: 30px; margin-right: 10px;\">\u26A0\uFE0F</span>" + esc(triggered) + "\n";
  h += "    </h2>\n  </div>\n";
  h += "  <div style=\"padding: 30px; background-color: white;\">\n";
  h += "    <p style=\"font-size: 16px; color: #495057; margin-bottom: 20px; text-align: center;\">\n";
  // The order matters: the translated sentence is escaped first and the placeholder filled
  // afterwards. Escaping the finished sentence would show the strong tags as text. The dataset
  // name is therefore escaped on its own before it is wrapped.
  h += "      " + text::fill_placeholders(esc(text_of(t("alarms.email_intro"))), {{"etl_name", "<strong>" + esc(etl_name) + "</strong>"}}) +
       "\n    </p>\n";
  h += "    <div style=\"background-color: #fff3cd; border: 1px solid #ffeeba; border-radius: 6px; padding: 15px; "
       "margin-bottom: 25px;\">\n";
  h += "      <table style=\"width: 100%; border-collapse: collapse;\">\n";
  h += "        <tr>\n";
  h += "          <td style=\"padding: 8px; color: #856404; font-weight: bold;\">" + esc(condition_label) + ":</td>\n";
  // The condition is escaped as a whole, which also covers operators such as "<" that would
  // otherwise open a tag.
  h += "          <td style=\"padding: 8px; text-align: right; font-family: monospace; font-size: 14px;\">" +
       esc(condition) + "</td>\n";
  h += "        </tr>\n";
  h += "        <tr style=\"border-top: 1px solid #ffeeba;\">\n";
  h += "          <td style=\"padding: 8px; color: #856404; font-weight: bold;\">" + esc(current_label) + ":</td>\n";
  h += "          <td style=\"padding: 8px; text-align: right; font-weight: bold; font-size: 16px; color: #dc3545;\">" +
       esc(number_text(current_value, alarm, marks)) + "</td>\n";
  h += "        </tr>\n      </table>\n    </div>\n";
  h += "    <div style=\"text-align: center; margin-top: 30px;\">\n";
  // The address is escaped too, because it stands inside a quoted attribute where a double quote
  // would end the value.
  h += "      <a href=\"" + esc(application_base_url() + "/alarms") +
       "\" style=\"display: inline-block; background-color: #0d6efd; color: white; padding: 12px 24px; "
       "text-decoration: none; border-radius: 4px; font-weight: bold;\">" +
       esc(button) + "</a>\n";
  h += "      <p style=\"font-size: 12px; color: #6c757d; margin-top: 10px;\">* " + esc(footer_note) + "</p>\n";
  h += "    </div>\n  </div>\n";
  h += "  <div style=\"background-color: #f1f3f5; padding: 15px; text-align: center; color: #adb5bd; font-size: 12px;\">\n";
  h += "    " + esc(text_of(t("alarms.email_service_footer"))) + " &copy; " + year + "\n  </div>\n</div>\n";
  return h;
}

}  // namespace vx::delivery
