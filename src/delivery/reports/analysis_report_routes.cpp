/*
 * Serves the analysis report over HTTP: as a PDF stored for one later download, as an HTML
 * preview, or as a mail with the PDF attached. The handlers read the request with read_request,
 * which also limits the text lengths, then have check_grouped_data refuse malformed groups before
 * anything is built. An export writes its file through store_report and only then records the
 * maker in the process-wide ReportOwners; download_pdf takes that record away before it opens the
 * file, so a report is served once and to its maker. Slideshow and favourites share one
 * implementation and differ in file prefix and MailTexts. A web::HttpError passes through with its
 * own status, other exceptions are logged and answered with 500.
 */
#include "delivery/reports/analysis_report_routes.h"

#include "app/common/request_helpers.h"
#include "app/foundation/write_failure.h"
#include "app/users/current_user.h"
#include "app/users/route_guard.h"
#include "delivery/pdf/slideshow_pdf.h"
#include "delivery/reports/report_deps.h"
#include "delivery/smtp_config.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/mail/message.h"
#include "platform/os/effect_gate.h"
#include "platform/os/files.h"
#include "platform/py/datetime.h"
#include "platform/py/str.h"
#include "platform/templates/escape.h"
#include "platform/text/regex.h"
#include "platform/text/replace.h"
#include "platform/web/context.h"
#include "platform/web/http_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace vx::delivery::reports {

namespace fs = std::filesystem;
using json::member_or_null;

namespace {

// Strings are taken as they are, since py::str is meant for the other types: a number such as 5
// becomes its text.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : py::str(v); }
// Request values enter the mail's HTML through this function, so markup typed into a name or title
// is shown as text.
std::string escaped(const Json& v) { return templates::escape_html(text_of(v)); }

// The member `key` of a record; a missing one (or a value that is not a record) fails.
const Json& required(const Json& record, const char* key) {
  // Returns a reference into `record`, which must outlive its use. The routes run
  // check_grouped_data first, so in create_email_html these exceptions concern other callers.
  if (!record.is_object()) throw std::invalid_argument("A report entry must be an object");
  const auto it = record.find(key);
  if (it == record.end()) throw std::out_of_range(std::string("'") + key + "'");
  return *it;
}

// The two fields every route reads, with their defaults.
struct ReportRequest {
  // The defaults hold for absent keys only: without "grouped_data" the report has no groups and
  // consists of its cover.
  Json grouped_data = Json::array();
  Json display_name = "Firma";
  std::vector<std::string> recipients;  // of `email`: one or several addresses
  std::string email;                    // the recipients as the logs name them
};

// What the report and the mail body read of `groups`, checked before either is made, so that a
// malformed request is refused with 400 naming the place instead of failing half-way: a list of
// objects with a name; statistics, when given, a list of objects; charts, when given, a list.
// The mail body also prints every statistic's title and value and every chart's title.
void check_grouped_data(const Json& groups, bool for_mail) {
  // The checks go from the outside in, list, object, members, and each relies on the one before
  // having ended the request: asking a group for its members makes sense only once it is known to
  // be an object.
  if (!groups.is_array()) common::refuse_bad_input("grouped_data must be a list");
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const Json& group = groups[g];
    // The place named in the answer counts from 0: the third group is "grouped_data[2]".
    const std::string at = "grouped_data[" + std::to_string(g) + "]";
    if (!group.is_object()) common::refuse_bad_input(at + " must be an object");
    if (!group.contains("name")) common::refuse_bad_input(at + " has no name");
    const Json& stats = member_or_null(group, "stats");
    // The same truth test as in the PDF and the mail body, so statistics they would skip (null, an
    // empty list) are not refused here.
    if (py::truthy(stats)) {
      if (!stats.is_array()) common::refuse_bad_input(at + ".stats must be a list");
      for (const Json& stat : stats)
        if (!stat.is_object() || (for_mail && !(stat.contains("title") && stat.contains("value"))))
          common::refuse_bad_input(at + ".stats: every statistic must be an object with a title and a value");
    }
    // An absent key is fine, while "charts": null goes on to the list test and is refused, just as
    // create_slideshow_pdf and create_email_html would throw on it.
    if (!group.contains("charts")) continue;
    const Json& charts = group["charts"];
    if (!charts.is_array()) common::refuse_bad_input(at + ".charts must be a list");
    // For a PDF alone the entries are not examined, because the report leaves out a chart it
    // cannot draw. The mail body has no such escape: a chart without a title would make required()
    // throw.
    if (for_mail)
      for (const Json& chart : charts)
        if (!chart.is_object() || !chart.contains("title"))
          common::refuse_bad_input(at + ".charts: every chart must be an object with a title");
  }
}

// The texts the report and the mail print, each at most kReportTextLimit characters.
void check_report_texts(const ReportRequest& r) {
  check_report_text("display_name", r.display_name);
  // Wrong shapes are passed over in this function, here and in the loops below: it judges lengths
  // only, and check_grouped_data refuses the shapes afterwards with a message of its own.
  if (!r.grouped_data.is_array()) return;
  for (std::size_t g = 0; g < r.grouped_data.size(); ++g) {
    const Json& group = r.grouped_data[g];
    if (!group.is_object()) continue;
    const std::string at = "grouped_data[" + std::to_string(g) + "]";
    check_report_text(at + ".name", member_or_null(group, "name"));
    for (const char* list : {"stats", "charts"}) {
      const Json& items = member_or_null(group, list);
      if (!items.is_array()) continue;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is_object()) continue;
        // Gives labels such as "grouped_data[0].stats[2]", to which ".title" or ".value" is added.
        const std::string item = at + "." + list + "[" + std::to_string(i) + "]";
        check_report_text(item + ".title", member_or_null(items[i], "title"));
        // Only statistics print a value, so a "value" inside a chart is not measured.
        if (std::string_view(list) == "stats") check_report_text(item + ".value", member_or_null(items[i], "value"));
      }
    }
  }
}

// Depends on the request alone and returns copies, so it can run twice for one request: once as
// the early check set up in register_analysis_report_routes and again in the handler.
ReportRequest read_request(const web::Request& request, bool with_email) {
  const Json& body = common::posted_json_object(request);
  ReportRequest r;
  // A key that is present replaces the default whatever its value; "grouped_data": null therefore
  // arrives as null and is refused by check_grouped_data.
  if (body.contains("grouped_data")) r.grouped_data = body["grouped_data"];
  if (with_email) {
    // Read only for sending, so exports and previews work without an address.
    r.recipients = report_recipients("email", member_or_null(body, "email"));
    for (const std::string& address : r.recipients) r.email += (r.email.empty() ? "" : ", ") + address;
  }
  if (body.contains("display_name")) r.display_name = body["display_name"];
  check_report_texts(r);
  return r;
}

// A header text without line breaks.
std::string header_safe(std::string text) {
  // A CR or LF inside a header value would end that header and begin another. Each such character
  // becomes one space, so the length stays the same: "a\r\nb" turns into "a", two spaces, "b".
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return text;
}

// api_signed_out() yields a handler, which is called at once; the function form is what
// users::signed_in_api takes.
web::Response unauthorized() { return users::api_signed_out()(); }

// --- Report files ---------------------------------------------------------------------------

// Who made each report file this server wrote and has not served yet. A name holds only the
// second it was made in, so anyone could guess it: the file goes to the user who made it alone.
class ReportOwners {
 public:
  // Called once the file is complete, and again by download_pdf when serving failed, to restore
  // the record it had taken.
  void add(const std::string& name, const std::string& user) {
    std::lock_guard lock(mutex_);
    owners_[name] = user;
  }
  // Takes the name from the list when `user` made it; false for another user's or an unknown name.
  bool take(const std::string& name, const std::string& user) {
    // Lookup and removal happen under one lock, so of two simultaneous downloads of the same name
    // exactly one gets true.
    std::lock_guard lock(mutex_);
    auto it = owners_.find(name);
    // Both refusals look alike to the caller, so the answer does not reveal whether another user
    // has a report of that name. The record of the real maker stays untouched.
    if (it == owners_.end() || it->second != user) return false;
    owners_.erase(it);
    return true;
  }

 private:
  std::mutex mutex_;
  // File name to the maker's id. It lives in memory only: after a restart, files written earlier
  // have no owner here and take() answers false for them.
  std::map<std::string, std::string> owners_;
};

// One list for the process, created at the first call; C++ guarantees that simultaneous first
// calls build it once.
ReportOwners& report_owners() {
  static ReportOwners owners;
  return owners;
}

// The id in text form. Export and download must both obtain it here, because ReportOwners compares
// the two texts for equality.
std::string requester_id() {
  const users::CurrentUser user = users::current_user();
  return user.id ? py::str(*user.id) : std::string();
}

// Writes `pdf` to a new file "<prefix><stamp>.pdf" in the report folder and returns its name.
std::string store_report(const std::string& prefix, const std::string& pdf) {
  // The file appears under its final name at once and is filled afterwards, so callers may hand
  // out the name only after this function has returned.
  const fs::path dir = analysis_report_dir();
  os::begin_lasting_effect();
  // A folder named by the setting that is not there yet is made, for the server's user alone.
  std::error_code made;
  // create_directories returns true only when it made the folder, so the rights of an existing
  // one, such as /tmp, are never narrowed. Errors land in `made` and are not examined: a folder
  // that cannot be used shows itself when the file is opened.
  if (fs::create_directories(dir, made)) fs::permissions(dir, fs::perms::owner_all, made);
  py::DateTime when = py::now_local();
  // A taken name moves the stamp on by one second: if 12:00:00 is in use, 12:00:01 is tried, for
  // up to 600 names or ten minutes ahead. The stamp can thus lie later than the real time of
  // writing.
  for (int attempt = 0; attempt < 600; ++attempt, when = py::add_seconds(when, 1)) {
    // Prefix and stamp must fit the pattern in is_report_file_name (eight digits, "_", six
    // digits), or download_pdf would refuse the name it is given.
    const std::string name = prefix + py::strftime(when, "%Y%m%d_%H%M%S") + ".pdf";
    const fs::path path = dir / name;
    // O_CREAT with O_EXCL creates the file or fails in one step, so two requests in the same
    // second cannot share a file, and a symbolic link already at that name counts as taken. Mode
    // 0600 keeps the report readable for the server's user alone.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a taken name leads to another try; a missing folder or lacking rights would fail the
      // same way for every stamp.
      if (errno == EEXIST) continue;
      throw std::runtime_error("Cannot create " + path.string() + ": " + std::strerror(errno));
    }
    std::size_t written = 0;
    // write() may accept fewer bytes than asked, so the loop continues from `written` until
    // everything is stored. For an empty `pdf` it does not run at all.
    while (written < pdf.size()) {
      const ssize_t n = ::write(fd, pdf.data() + written, pdf.size() - written);
      if (n < 0 && errno == EINTR) continue;
      // A result of 0 is treated as a failure too; otherwise the loop could repeat without
      // progress.
      if (n <= 0) {
        // Saved first, because close() and unlink() may overwrite errno and the message would then
        // name the wrong cause. The partial file is removed before throwing.
        const int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(err));
      }
      written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so success is not assumed before it
    // returns 0.
    if (::close(fd) != 0) throw std::runtime_error("Cannot write " + path.string());
    return name;
  }
  throw std::runtime_error("No free report file name");
}

// Reads, checks, builds, stores, then registers the owner. `log_head` starts the log line for a
// failure at any of these steps.
web::Response export_report(web::Request& request, const char* prefix, const char* log_head) {
  try {
    const ReportRequest r = read_request(request, false);
    // false: the PDF asks less of the entries than the mail body does.
    check_grouped_data(r.grouped_data, false);
    const pdf::PdfExportDeps deps = _get_pdf_export_deps();
    const std::string bytes = pdf::create_slideshow_pdf(r.grouped_data, r.display_name, &deps);
    // Declared outside the inner try because the owner record and the download address need it
    // afterwards.
    std::string name;
    try {
      name = store_report(prefix, bytes);
    } catch (const std::exception& e) {
      // Where the folder is lies with the server: the log names it, the answer does not.
      log::print(std::string(log_head) + e.what());
      // Judged from the exception's text, which is why store_report puts the system's error text
      // into its messages.
      foundation::note_write_outcome(foundation::lacks_space(e.what()));
      return web::jsonify(Json{{"success", false}, {"message", common::tr("dashboard.analysis_file_store_failed")}}, 500);
    }
    // Comes after the complete write and before the answer: the client learns the name only when
    // its owner is known, so an immediate download already finds the record.
    report_owners().add(name, requester_id());
    return web::jsonify(Json{{"success", true}, {"download_url", "/download_pdf/" + name}});
  } catch (const web::HttpError&) {
    // Refusals of a malformed request travel as HttpError. Without this clause the general handler
    // below would turn their 400 into a 500.
    throw;
  } catch (const std::exception& e) {
    log::print(std::string(log_head) + e.what());
    return web::jsonify(Json{{"success", false}, {"message", e.what()}}, 500);
  }
}

// --- Mail -----------------------------------------------------------------------------------

// The log lines of a report's mail, and the language-file keys of its subject and of the text
// a failure is answered with (nullptr: the failure's own message).
struct MailTexts {
  const char* preview_log;
  const char* test_mode_log;
  const char* subject_key;
  const char* attachment_prefix;  // the language-file key of the attachment name's start
  const char* sent_log;
  const char* failure_log;
  // Looked up as a key only when it is not null; the text found there has an {error} placeholder
  // filled with the exception's message.
  const char* failure_key;
};

// The null at the end makes a failed slideshow mail answer with the exception's own message.
constexpr MailTexts kSlideshowMail{"[ERROR] Email preview hatası: ",
                                   "[INFO] TEST MODE: Dashboard mail would be sent to ",
                                   "dashboard.analysis_mail_subject",
                                   "dashboard.analysis_attachment_name",
                                   "[INFO] Email başarıyla gönderildi: ",
                                   "[ERROR] Email gönderme hatası: ",
                                   nullptr};
// Unlike the slideshow texts, these have a failure key, so the answer is a translated sentence
// around the error.
constexpr MailTexts kFavoritesMail{"[ERROR] Favorites email preview hatası: ",
                                   "[INFO] TEST MODE: Favorites mail would be sent to ",
                                   "dashboard.favorites_analysis_mail_subject",
                                   "dashboard.favorites_attachment_name",
                                   "[INFO] Favorites email başarıyla gönderildi: ",
                                   "[ERROR] Favorites email gönderme hatası: ",
                                   "dashboard.analysis_mail_failed"};

// Builds only the mail's HTML: no PDF is made, no mail settings are read and nothing is stored or
// sent.
web::Response preview(web::Request& request, const MailTexts& texts) {
  try {
    const ReportRequest r = read_request(request, false);
    // true: title and value of each statistic and the title of each chart are demanded here, so
    // that create_email_html finds what it requires.
    check_grouped_data(r.grouped_data, true);
    return web::jsonify(Json{{"success", true}, {"preview_html", create_email_html(r.grouped_data, r.display_name)}});
  } catch (const web::HttpError&) {
    throw;
  } catch (const std::exception& e) {
    log::print(std::string(texts.preview_log) + e.what());
    return web::jsonify(Json{{"success", false}, {"message", e.what()}}, 500);
  }
}

// PDF and body are finished before the mail settings are read. A report that cannot be built
// therefore fails in test mode as well, and no mail goes out without its attachment.
web::Response send(web::Request& request, const MailTexts& texts) {
  try {
    const ReportRequest r = read_request(request, true);
    // No address, or one with a line break: treated as absent.
    if (r.recipients.empty())
      return web::jsonify(Json{{"success", false}, {"message", common::tr("dashboard.analysis_mail_email_required")}}, 400);
    check_grouped_data(r.grouped_data, true);
    const pdf::PdfExportDeps deps = _get_pdf_export_deps();
    std::string bytes = pdf::create_slideshow_pdf(r.grouped_data, r.display_name, &deps);
    std::string body = create_email_html(r.grouped_data, r.display_name);
    Json config = load_smtp_config();
    // Settings that are not an object are replaced by an empty one, so the member lookups and the
    // assignment of the default server below work on an object.
    if (!config.is_object()) config = Json::object();
    // Test mode answers with success and its own message after the report was built, but before a
    // message is put together or sent.
    if (py::truthy(member_or_null(config, "test_mode"))) {
      log::print(std::string(texts.test_mode_log) + r.email);
      return web::jsonify(Json{{"success", true}, {"message", common::tr("dashboard.analysis_mail_test_mode")}});
    }
    // Covers a missing, null or empty server name alike.
    if (!py::truthy(member_or_null(config, "smtp_server"))) config["smtp_server"] = "localhost";
    mail::Message message;
    // Mixed, since the message carries an HTML body together with an attached file.
    message.container = mail::Message::Container::mixed;
    message.to = r.recipients;
    // header_safe runs on the finished subject, after the placeholders are filled, so a line break
    // is caught whether it came from the display name or from the language file.
    message.subject = header_safe(text::fill_placeholders(
        common::tr(texts.subject_key), {{"name", text_of(r.display_name)}, {"date", py::strftime(py::now_local(), common::tr("common.date_format"))}}));
    // `body` is given up here and `bytes` below; neither is used again in this function.
    message.html = std::move(body);
    // The attachment's name in the reader's words ("rapor_…", "report_…").
    message.attachments.push_back({common::tr(texts.attachment_prefix) + "_" +
                                       py::strftime(py::now_local(), "%Y%m%d_%H%M%S") + ".pdf",
                                   "application/octet-stream", std::move(bytes)});
    // The log line and the success answer follow the call, so an exception from it skips both and
    // ends in the failure branch.
    send_with_config(config, std::move(message));
    log::print(std::string(texts.sent_log) + r.email);
    return web::jsonify(Json{{"success", true}, {"message", common::tr("dashboard.report_email_sent")}});
  } catch (const web::HttpError&) {
    throw;
  } catch (const std::exception& e) {
    log::print(std::string(texts.failure_log) + e.what());
    // With a failure key the error is set into the translated text, without one it is the whole
    // message; the log line above carries the plain error in both cases.
    const std::string message =
        texts.failure_key ? text::fill_placeholders(common::tr(texts.failure_key), {{"error", e.what()}}) : std::string(e.what());
    return web::jsonify(Json{{"success", false}, {"message", message}}, 500);
  }
}

}  // namespace

// An unset and an empty variable both give /tmp. It is read anew on each call, and store_report
// and download_pdf both ask here, so they agree on the folder only while the setting stays the
// same.
fs::path analysis_report_dir() {
  const auto value = os::getenv("VEXORANT_REPORT_DIR");
  return value && !value->empty() ? fs::path(*value) : fs::path("/tmp");
}

bool is_report_file_name(const std::string& name) {
  // Compiled once and kept. fullmatch demands that the whole name fits, so a slash, ".." or an
  // added suffix is refused and the name cannot lead out of the report folder. Digits are not
  // checked as a date: 99999999_999999 passes.
  static const text::Regex rule("(?:slideshow_report_|favorites_report_)[0-9]{8}_[0-9]{6}\\.pdf");
  return rule.fullmatch(name).has_value();
}

std::string create_email_html(const Json& grouped_data, const Json& display_name) {
  // The shape checks are repeated in this function because it can be called without
  // check_grouped_data; here they throw invalid_argument instead of refusing with 400.
  if (!grouped_data.is_array()) throw std::invalid_argument("grouped_data must be a list");
  // Styles are written into each element, since many mail programs drop style sheets. The
  // request's texts go through escaped(), the translated ones through escape_html, apart from the
  // date pattern handed to strftime.
  std::string html =
      "<div style=\"font-family: Arial, sans-serif; max-width: 900px; margin: 0 auto; background-color: #f7fafc;\">\n"
      "  <div style=\"background: linear-gradient(135deg, #667eea 0%, #764ba2 100%); padding: 30px; text-align: center;\">\n"
      "    <h1 style=\"color: white; margin: 0;\">" + escaped(display_name) + "</h1>\n"
      "    <h2 style=\"color: rgba(255,255,255,0.9); margin: 10px 0 0 0; font-weight: normal;\">" +
      templates::escape_html(common::tr("dashboard.analysis_report")) + "</h2>\n"
      "  </div>\n"
      "  <div style=\"padding: 30px;\">\n"
      "    <p style=\"color: #718096; font-size: 14px; text-align: center;\"><strong>" +
      templates::escape_html(common::tr("dashboard.analysis_mail_date")) + "</strong> " +
      py::strftime(py::now_local(), common::tr("common.date_format")) + "</p>\n";
  for (const Json& group : grouped_data) {
    html += "    <div style=\"background: white; border-radius: 10px; padding: 25px; margin-bottom: 30px; "
            "box-shadow: 0 2px 10px rgba(0,0,0,0.05);\">\n"
            "      <h3 style=\"color: #667eea; border-bottom: 2px solid #667eea; padding-bottom: 10px; margin-top: 0;\">" +
            escaped(required(group, "name")) + "</h3>\n";
    const Json& stats = member_or_null(group, "stats");
    if (py::truthy(stats)) {
      if (!stats.is_array()) throw std::invalid_argument("stats must be a list");
      html += "      <div style=\"display: flex; gap: 15px; margin-bottom: 25px; flex-wrap: wrap;\">\n";
      for (const Json& stat : stats) {
        // Both members are fetched before the card is appended, so a missing one throws with no
        // half-written card in `html`.
        const std::string title = escaped(required(stat, "title"));
        const std::string value = escaped(required(stat, "value"));
        html += "        <div style=\"flex: 1; min-width: 150px; padding: 15px; background: linear-gradient(135deg, "
                "#667eea 0%, #764ba2 100%); border-radius: 8px; color: white;\">\n"
                "          <div style=\"font-size: 12px; opacity: 0.9; margin-bottom: 5px;\">" + title + "</div>\n"
                "          <div style=\"font-size: 24px; font-weight: bold;\">" + value + "</div>\n"
                "        </div>\n";
      }
      html += "      </div>\n";
    }
    // The grid is opened even for a group without charts, because the closing tags at the end of
    // the loop always close both the grid and the group's box.
    html += "      <div style=\"display: grid; grid-template-columns: 1fr; gap: 20px;\">\n";
    if (group.contains("charts")) {
      const Json& charts = group["charts"];
      if (!charts.is_array()) throw std::invalid_argument("charts must be a list");
      // A chart contributes its title and a placeholder text; the pictures themselves are only in
      // the PDF.
      for (const Json& chart : charts)
        html += "        <div style=\"background: #f7fafc; padding: 20px; border-radius: 8px; border: 1px solid #e2e8f0;\">\n"
                "          <p style=\"text-align: center; color: #2d3748; font-weight: bold; margin: 0 0 15px 0;\">" +
                escaped(required(chart, "title")) + "</p>\n"
                "          <div style=\"background: white; padding: 40px; text-align: center; border-radius: 5px; "
                "color: #718096;\"><em>" + templates::escape_html(common::tr("dashboard.analysis_mail_chart_placeholder")) +
                "</em></div>\n"
                "        </div>\n";
    }
    // Closes the chart grid, then the box of the group.
    html += "      </div>\n    </div>\n";
  }
  html += "  </div>\n"
          "  <div style=\"background: #2d3748; color: white; padding: 20px; text-align: center;\">\n"
          "    <p style=\"margin: 0; font-size: 12px; opacity: 0.8;\">" +
          templates::escape_html(common::tr("dashboard.analysis_mail_footer")) + "</p>\n"
          "  </div>\n"
          "</div>";
  return html;
}

// The prefix must be one of the two that is_report_file_name accepts, here and in the favourites
// export, or the download address in the answer would be refused.
web::Response export_pdf_slideshow(web::Request& request) {
  return export_report(request, "slideshow_report_", "[ERROR] PDF oluşturma hatası: ");
}
web::Response export_pdf_favorites(web::Request& request) {
  return export_report(request, "favorites_report_", "[ERROR] Favorites PDF oluşturma hatası: ");
}

web::Response download_pdf(web::Request& request) {
  const Json& raw = member_or_null(request.view_args, "filename");
  // A missing file name or one that is not a string becomes "", which fails the pattern and is
  // answered with 400.
  const std::string name = raw.is_string() ? raw.get<std::string>() : std::string();
  if (!is_report_file_name(name)) return web::text(common::tr("dashboard.analysis_file_invalid"), 400);
  const fs::path path = analysis_report_dir() / name;
  // Another user's report, or a file this server did not make, is not there for this user.
  const std::string user = requester_id();
  // The record is taken before the file is opened, so a second request for the same name gets 404
  // while the first is still reading.
  if (!report_owners().take(name, user)) return web::text(common::tr("dashboard.analysis_file_not_found"), 404);
  try {
    // No link is followed, and only a regular file of the server's own user is served.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      // ENOENT is a file already gone, ELOOP is what O_NOFOLLOW reports for a symbolic link. Both
      // are answered as not found, and the owner record stays removed; other errors go to the
      // handler below, which restores it.
      if (errno == ENOENT || errno == ELOOP) return web::text(common::tr("dashboard.analysis_file_not_found"), 404);
      throw std::runtime_error(std::strerror(errno));
    }
    std::string bytes;
    struct stat st {};
    // Checked on the open descriptor and not on the path, so the file examined is the file read.
    // O_NONBLOCK keeps open() from waiting on a pipe with no writer; such a pipe is then turned
    // away here as not regular.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      ::close(fd);
      return web::text(common::tr("dashboard.analysis_file_not_found"), 404);
    }
    // Only saves reallocations: the loop reads to the end of the file whatever size was reported.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Kept before close() can overwrite errno, so that the message names the reading error.
        const int err = errno;
        ::close(fd);
        throw std::runtime_error(std::strerror(err));
      }
      if (n == 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    web::Response response(std::move(bytes), 200, "application/pdf");
    // The name can stand without quotes because the pattern leaves only letters, digits, "_" and
    // "." in it.
    response.headers.set("Content-Disposition", "attachment; filename=" + name);
    // The content is already in the response, so the file can go. A failed removal does not
    // disturb the download and merely leaves out the log line; the name is no longer served, as
    // its owner record is gone.
    if (::unlink(path.c_str()) == 0) log::print("[INFO] PDF silindi: " + name);
    return response;
  } catch (const std::exception& e) {
    report_owners().add(name, user);  // not served: its maker may try again
    log::print(std::string("[ERROR] PDF indirme hatası: ") + e.what());
    // By now the record is back in the list, so the same address works again for this user if the
    // cause has passed.
    return web::text(text::fill_placeholders(common::tr("dashboard.analysis_file_failed"), {{"error", e.what()}}), 500);
  }
}

web::Response export_pdf(web::Request& request) {
  // Only GET is led on to the dashboard page; other methods get 405 as JSON.
  if (request.method != "GET") return web::jsonify(Json{{"error", common::tr("dashboard.analysis_method_not_allowed")}}, 405);
  web::flash(common::tr("dashboard.analysis_use_dashboard_page"), "info");
  return web::redirect(web::url_for("dashboard"));
}

web::Response preview_email_slideshow(web::Request& request) { return preview(request, kSlideshowMail); }
web::Response preview_email_favorites(web::Request& request) { return preview(request, kFavoritesMail); }
web::Response send_email_slideshow(web::Request& request) { return send(request, kSlideshowMail); }
web::Response send_email_favorites(web::Request& request) { return send(request, kFavoritesMail); }

// Binds each endpoint name to its access rule and handler through `provide`. JSON endpoints use
// the API rule with unauthorized() as the answer for signed-out users, while the download uses the
// page rule.
void register_analysis_report_routes(const users::ProvideHandler& provide) {
  const users::Access api = users::signed_in_api(unauthorized);
  // The text check is wrapped around the heavy slot and not placed inside it, so that a request
  // with refused texts need not occupy a slot. The ReportRequest made here is thrown away; the
  // handler reads its own.
  const auto checked = [](web::Handler handler) {
    return texts_checked_first([](const web::Request& request) { read_request(request, false); }, std::move(handler));
  };
  // As above, but the recipients are read in the early check as well.
  const auto checked_with_email = [](web::Handler handler) {
    return texts_checked_first([](const web::Request& request) { read_request(request, true); }, std::move(handler));
  };
  provide("export_pdf_slideshow", api, checked(users::within_heavy_slot(export_pdf_slideshow)));
  provide("export_pdf_favorites", api, checked(users::within_heavy_slot(export_pdf_favorites)));
  // Previews take no heavy slot, since they draw no charts and print no PDF; their texts are
  // checked when the handler calls read_request.
  provide("preview_email_slideshow", api, preview_email_slideshow);
  provide("preview_email_favorites", api, preview_email_favorites);
  provide("send_email_slideshow", api, checked_with_email(users::within_heavy_slot(send_email_slideshow)));
  provide("send_email_favorites", api, checked_with_email(users::within_heavy_slot(send_email_favorites)));
  provide("download_pdf", users::signed_in_page(), download_pdf);
  // Open to everyone: the handler reads no report data and only redirects or answers 405.
  provide("export_pdf", users::anyone(), export_pdf);
}

}  // namespace vx::delivery::reports
