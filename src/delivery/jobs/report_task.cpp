// The scheduled dashboard report: the task's dashboard as a PDF, mailed with a short cover text
// in the task's language through the SMTP settings. No retry: a failed run waits for the next
// firing of its trigger.
#include "app/foundation/directories.h"
#include "app/foundation/failure_text.h"
#include "app/foundation/languages.h"
#include "data/dashboard_store/dashboard_store.h"
#include "delivery/jobs/job_run.h"
#include "delivery/jobs/jobs.h"
#include "delivery/jobs/task_store.h"
#include "delivery/reports/report_deps.h"
#include "delivery/smtp_config.h"
#include "platform/mail/message.h"
#include "platform/markdown/sanitize.h"
#include "platform/py/datetime.h"
#include "platform/py/str.h"
#include "platform/templates/escape.h"
#include "platform/text/file_name.h"
#include "platform/text/replace.h"

#include <sstream>
#include <string>
#include <vector>

namespace vx::delivery::jobs {

namespace {

void print(const std::string& line) { foundation::print_sink()(line); }

// Absent and null both give the empty text, so callers have one case to test; other values are
// turned into text by py::str.
std::string text_field(const Json& task, const char* key) {
  const Json v = task.value(key, Json(nullptr));
  return v.is_null() ? std::string() : py::str(v);
}

std::string translated(const foundation::Translator& t, const char* key) {
  const Json v = t(key);
  return v.is_string() ? v.get<std::string>() : py::str(v);
}

// The recipients of the task's address text: its comma-separated addresses.
std::vector<std::string> recipients_of(const std::string& email) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(email);
  while (std::getline(in, item, ',')) {
    // Pieces in which address_of finds no address are dropped, so a trailing or doubled comma adds
    // no empty recipient. The result can be empty.
    const std::string address = mail::address_of(item);
    if (!address.empty()) out.push_back(address);
  }
  return out;
}

// `intro_html` is inserted as markup, so the caller has to sanitize it first; the translated texts
// are inserted as they are too. The dashboard name is plain text and is escaped here.
std::string mail_html(const std::string& dashboard_name, const std::string& date, const foundation::Translator& t,
                      const std::string& intro_html) {
  const std::string p16 = std::string(16, ' ');
  std::string html = "<html><body style=\"font-family: Arial, sans-serif; color: #333; max-width: 600px; margin: 0 auto;\">\n";
  html += std::string(12, ' ') +
          "<div style=\"background: linear-gradient(135deg, #1e293b 0%, #334155 100%); padding: 24px; border-radius: 12px 12px 0 0;\">\n";
  html += p16 + "<h2 style=\"color: #fff; margin: 0;\">" + templates::escape_html(dashboard_name) + "</h2>\n";
  html += p16 + "<p style=\"color: #94a3b8; margin: 4px 0 0; font-size: 14px;\">" + date + "</p>\n";
  html += std::string(12, ' ') + "</div>\n";
  html += std::string(12, ' ') +
          "<div style=\"padding: 20px; border: 1px solid #e2e8f0; border-top: none; border-radius: 0 0 12px 12px;\">\n";
  html += p16 + "<p style=\"margin: 0 0 16px; line-height: 1.6;\">" + translated(t, "manage_tasks.scheduled_report_email_greeting") + "</p>\n";
  html += p16 + "<p style=\"margin: 0 0 16px; line-height: 1.6;\">" + translated(t, "manage_tasks.scheduled_report_email_body") + "</p>\n";
  html += p16;
  // Without an intro just the indentation and the line break remain, and no empty paragraph shows
  // up in the mail.
  if (!intro_html.empty())
    html += "<p style=\"margin: 0 0 16px; line-height: 1.6; color: #64748b; font-style: italic;\">" + intro_html + "</p>";
  html += "\n";
  html += p16 + "<p style=\"margin: 0; color: #64748b; font-size: 12px;\">" + translated(t, "manage_tasks.scheduled_report_email_footer") + "</p>\n";
  html += std::string(12, ' ') + "</div>\n";
  html += std::string(8, ' ') + "</body></html>";
  return html;
}

}  // namespace

// Runs in a fixed order: check the task, build the PDF, look at test mode, then compose, send and
// note the run time. Each early return records its own ending first, so the run gets one ending
// event.
void execute_dashboard_report_task(const Json& task_id) {
  const std::string id = py::str(task_id);
  JobRun run("report", id, "Dashboard Report Task " + id);
  print("[" + local_time_text() + "] Starting dashboard report task: " + id + " (Thread: " + thread_number() + ")");

  const std::optional<Json> task = find_task(task_id);
  if (!task) {
    print("Dashboard report task " + id + " not found!");
    return run.failed("Dashboard report task " + id + " not found!");
  }
  const Json dashboard_id = task->value("dashboard_id", Json(nullptr));
  const std::string email = text_field(*task, "email");
  // An address with a line break would become a header of its own: it counts as none.
  if (dashboard_id.is_null() || py::str(dashboard_id).empty() || email.empty() || mail::has_header_break(email)) {
    print("Dashboard report task " + id + " missing dashboard_id or email");
    return run.failed("Dashboard report task " + id + " missing dashboard_id or email");
  }
  const std::string intro_text = text_field(*task, "intro_text");
  const bool merge = flag_set(task->value("intro_merge_with_next", Json(nullptr)));
  // A missing or non-string language falls back to "tr". The same value goes to the PDF and to the
  // mail's translator, which keeps the two in one language.
  const std::string lang = task->contains("lang") && (*task)["lang"].is_string() ? (*task)["lang"].get<std::string>() : "tr";

  try {
    // The report's own texts follow the task's language, as its mail does.
    const pdf::DashboardPdfResult pdf =
        reports::generate_dashboard_pdf_file(dashboard_id, Json(intro_text), merge, lang);
    // No PDF is an ordinary result here, not an exception: the run ends as failed with the
    // generator's own error text when it gave one, and no mail goes out.
    if (!pdf.pdf) {
      const std::string reason = "Dashboard report task " + id + ": PDF generation failed: " +
                                 pdf.error.value_or("PDF generation failed");
      print(reason);
      return run.failed(reason);
    }

    // Loaded on each run, so a change to the settings applies from the next firing without
    // registering the task again.
    const Json config = load_smtp_config();
    const Json test_mode = config.is_object() ? config.value("test_mode", Json(false)) : Json(false);
    // Tested after the PDF is built, so test mode still exercises the report itself. Returning
    // here also leaves the task's last run time untouched, as nothing was sent.
    if (py::truthy(test_mode)) {
      print("[INFO] TEST MODE: Dashboard report email would be sent to " + email);
      return run.skipped("TEST MODE: Dashboard report email would be sent to " + email);
    }

    const std::string dashboard_name = dashboard_name_of(dashboards::load_dashboards(), dashboard_id);
    const foundation::Translator t = foundation::get_translator(lang);
    // One reading of the clock supplies the date for both subject and body, so they agree even
    // when the run crosses midnight.
    const py::DateTime now = py::now_local();
    // The date's layout is itself a translation, a strftime pattern chosen by the task's language.
    const std::string date = py::strftime(now, translated(t, "common.date_format"));
    std::string subject = translated(t, "manage_tasks.scheduled_report_email_subject");
    // The placeholders are filled by plain replacement, so a translation may put them in any order
    // or leave one out.
    subject = text::replace_all(subject, "{dashboard_name}", dashboard_name);
    subject = text::replace_all(subject, "{date}", date);

    mail::Message message;
    message.from = sender_of(config);
    message.to = recipients_of(email);
    message.subject = subject;
    // The intro is sanitized before mail_html places it in the page; an empty one stays empty,
    // which is what makes mail_html omit its paragraph.
    message.html = mail_html(dashboard_name, date, t, intro_text.empty() ? "" : markdown::sanitize_html(intro_text));
    // The local time to the second sets apart the attachments of successive runs: at 09:05:07 the
    // name ends in "_090507.pdf". The PDF bytes are copied into the message.
    message.attachments.push_back(
        {text::download_file_name(dashboard_name, "dashboard") + "_" + py::strftime(py::now_local(), "%Y%m%d_%H%M%S") + ".pdf",
         "application/octet-stream", *pdf.pdf});
    // The message is moved from and must not be used afterwards. An exception from here skips the
    // two calls that record success.
    send_with_config(config, std::move(message));
    print("[INFO] Dashboard report email sent to " + email);
    // Comes after the send, so the last run time moves only when sending has returned without an
    // exception.
    record_last_run(task_id);
    run.completed();
  } catch (...) {
    // The exception stops here: it is printed and recorded with its trace but not thrown on to the
    // scheduler, unlike in check_alarms_with_telemetry.
    const std::exception_ptr error = std::current_exception();
    print("[ERROR] Dashboard report task " + id + " failed: " + foundation::failure_message(error, "Unknown error"));
    foundation::print_sink()(foundation::failure_trace(error));
    run.failed_with(error);
  }
}

}  // namespace vx::delivery::jobs
