// The favourites report and the analysis report through the whole application: the routes'
// answers, rights and stored introduction; reports of DuckDB charts printed by the real Chromium
// and read back with pdftotext; one-time downloads from the report folder; mails through the
// real SMTP sink of scripts/test-services, read back by Python's mail reader.
#include "data/store/store_query.h"
#include "delivery/delivery_support.h"
#include "delivery/reports/analysis_report_routes.h"
#include "platform/py/datetime.h"
#include "support/report_tools.h"

#include <unistd.h>

#include <fstream>
#include <regex>

namespace vx::delivery::testing {
namespace {

using AnalysisReports = DeliveryTest;

std::string run(const std::string& command) { return test_support::command_output(command); }
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The PDF's pages as pdftotext lays them out.
struct PdfText {
  // The members below are initialised before this body runs, so the folder and the path already
  // exist. The stream is a temporary that closes at the end of its statement, which puts the whole
  // PDF on disk before pdfinfo opens it.
  explicit PdfText(const std::string& pdf) {
    std::ofstream(file, std::ios::binary) << pdf;
    const std::string info = run("pdfinfo " + file.string());
    const auto at = info.find("Pages:");
    // The label is six characters long and stoi skips the blanks after it. Output without the
    // label, as for a file pdfinfo cannot read, gives zero pages, so the page list stays empty and
    // page_of answers -1.
    const int n = at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
    for (int p = 1; p <= n; ++p)
      pages.push_back(run("pdftotext -layout -f " + std::to_string(p) + " -l " + std::to_string(p) + " " + file.string() + " -"));
  }
  // The first page (from 0) holding `part`, or -1.
  int page_of(const std::string& part) const {
    // The lowest page wins when a text stands on several, so a heading repeated on every page
    // answers 0. Compare with a text that belongs to one chart when the order of pages is at
    // stake.
    for (std::size_t i = 0; i < pages.size(); ++i)
      if (has(pages[i], part)) return static_cast<int>(i);
    return -1;
  }
  test_support::TempDir dir;
  // This initialiser reads the folder's path, and members are initialised in the order they are
  // declared, so the folder has to stay declared above it.
  fs::path file = dir.path / "report.pdf";
  std::vector<std::string> pages;
};

// System charts 1 and 2 of subject 10 (ayse's), 5 of subject 20; user chart 7 is ayse's, 8 can's.
// ayse's favourites name them out of store order, with repeats and the older bare id.
void put_favourites() {
  const Json spec = Json::parse(R"({"chart_family": "bar", "x_dimension": "region",
                                    "measures": [{"column": "amount", "aggregation": "sum"}]})");
  // The extra members are merged last, so they can add a description or an owner and would also
  // replace a member set above.
  auto chart = [&](Json id, const char* title, Json subject, Json extra = Json::object()) {
    Json c = {{"id", id}, {"title", title}, {"subject_id", subject}, {"etl_id", "e-sales"}, {"metric_spec", spec}};
    c.update(extra);
    return c;
  };
  put_config("charts_config.json",
             Json{{"charts", Json::array({chart(1, "Bölge cirosu", 10, {{"description", "Tüm siparişler"}}),
                                          chart(2, "R&D <b> İkinci", 10), chart(5, "Gizli İK", 20)})}});
  // The owner is stored once as the number 2 and once as the text "3", so both forms of a user id
  // go through the rights check.
  put_config("user_charts.json",
             Json{{"user_charts", Json::array({chart(7, "Ayşe'nin grafiği", 10, {{"user_id", 2}}),
                                               chart(8, "Başkasının grafiği", 10, {{"user_id", "3"}})})}});
  Json users = default_users();
  // Of these six entries three charts remain for ayse. The bare "1" is system chart 1 and the
  // second "system_2" is a repeat, while "user_8" belongs to can and "system_5" to a subject she
  // may not see. In store order that leaves 1, 2 and then her own 7.
  users["ayse"]["favorites"] = Json::array({"system_2", "user_7", "user_8", "system_5", "1", "system_2"});
  put_config("users.json", users);
  auto conn = store::get_connection(false);
  conn->execute("CREATE OR REPLACE TABLE orders AS SELECT i AS id, CASE WHEN i % 2 = 0 THEN 'Kuzey' ELSE 'Güney' END "
                "AS region, i * 1.5 AS amount FROM range(40) t(i)");
}

// The file must exist, because the optional is dereferenced without a test. The record is returned
// as a copy, so each call shows the state of the store at that moment.
Json stored_user(const std::string& code) { return (*read_config("users.json"))[code]; }

// The favourites report follows the order the favourites page shows: the system charts in their
// store's order, then the user's own.
TEST_F(AnalysisReports, FavouritesDownloadInThePagesOrder) {
  put_favourites();
  web::TestClient ayse = client_as(2, "ayse", "user");
  auto r = ayse.post("/export_favorites_pdf", form({}));
  ASSERT_EQ(r.status(), 200) << r.body().substr(0, 300);
  EXPECT_EQ(r.header("Content-Type"), "application/pdf");
  EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=favorites_report.pdf");
  EXPECT_TRUE(stored_user("ayse")["favorites_intro_text"].is_null()) << "no field stores null";
  const PdfText pdf(r.body());
  // One page for each of charts 1, 2 and 7. A repeat that was not removed, or a chart that was not
  // filtered out, would show here as a fourth page.
  ASSERT_EQ(pdf.pages.size(), 3u);
  EXPECT_EQ(pdf.page_of("Bölge cirosu"), 0);
  EXPECT_EQ(pdf.page_of("Tüm siparişler"), 0);
  // The title holds a literal "<b>" and an ampersand. Finding them as text on the page shows that
  // the title was escaped and not read as markup.
  EXPECT_EQ(pdf.page_of("R&D <b> İkinci"), 1);
  EXPECT_EQ(pdf.page_of("Ayşe'nin grafiği"), 2);
  EXPECT_EQ(pdf.page_of("Başkasının"), -1) << "another user's chart";
  EXPECT_EQ(pdf.page_of("Gizli İK"), -1) << "a chart of a subject ayse may not see";
  for (std::size_t p = 0; p < pdf.pages.size(); ++p) {
    EXPECT_TRUE(has(pdf.pages[p], "Favoriler Raporu")) << "the session's language, Turkish";
    EXPECT_TRUE(has(pdf.pages[p], "Sayfa " + std::to_string(p + 1)));
  }
  // The listing opens with two header lines, so tail starts at the third and wc counts one line
  // for each picture. The titles alone would not show that the charts were drawn.
  EXPECT_EQ(run("pdfimages -list " + pdf.file.string() + " | tail -n +3 | wc -l"), "3\n");
  EXPECT_TRUE(fs::is_empty(env()->base() / "static" / "temp")) << "no picture left behind";

  // With an introduction: stored on her record, shown first on a page of its own.
  r = ayse.post("/export_favorites_pdf", form({{"intro_text", "<p>Önsöz <b>kalın</b><script>alert(1)</script></p>"}}));
  ASSERT_EQ(r.status(), 200);
  // The introduction is stored exactly as it was posted, script included, and the cleaning happens
  // when the report is made: the same text printed in the PDF below has lost the script. A change
  // that reads the stored text elsewhere has to clean it there too.
  EXPECT_EQ(stored_user("ayse")["favorites_intro_text"], "<p>Önsöz <b>kalın</b><script>alert(1)</script></p>");
  const PdfText with_intro(r.body());
  ASSERT_EQ(with_intro.pages.size(), 4u);
  EXPECT_EQ(with_intro.page_of("Önsöz kalın"), 0);
  EXPECT_EQ(with_intro.page_of("alert"), -1);

  // No favourites: the message is flashed on the favourites page; signed out: to sign-in.
  web::TestClient can = client_as("3", "can", "user");
  // The introduction is stored before the favourites are looked up, so it is kept although no
  // report comes of this request. The message is not in the answer itself: it appears on the page
  // the redirect leads to.
  r = can.post("/export_favorites_pdf", form({{"intro_text", "x"}}));
  EXPECT_EQ(r.status(), 302);
  EXPECT_EQ(r.location(), "/favorites");
  EXPECT_EQ(stored_user("can")["favorites_intro_text"], "x");
  EXPECT_TRUE(has(can.get("/favorites").body(), "Henüz favori grafik seçilmedi"));
  web::TestClient anonymous(app());
  // The two routes refuse a signed-out user in different ways. The download is opened by the
  // browser and redirects to the sign-in page, while the mail route answers status 401 with a JSON
  // message.
  EXPECT_EQ(anonymous.post("/export_favorites_pdf", form({})).location(), "/login");
  r = anonymous.post("/send_favorites_email", form({{"email", "a@b.test"}}));
  EXPECT_EQ(r.status(), 401);
  EXPECT_EQ(r.json()["message"], "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın.");
  // The first three bodies are valid JSON but not objects, so they hold no fields to read. The
  // last is a number far beyond the range of a double. All four must end in status 400 and not in
  // a server error.
  for (const char* body : {"[1]", "\"x\"", "null", "1e999999"}) {
    web::TestRequestOptions options;
    options.body = body;
    options.content_type = "application/json";
    EXPECT_EQ(ayse.post("/export_favorites_pdf", options).status(), 400) << body;
    EXPECT_EQ(ayse.post("/send_favorites_email", options).status(), 400) << body;
  }
}

TEST_F(AnalysisReports, FavouritesMailThroughTheSink) {
  const auto s = sink();
  put_favourites();
  // The mail and the answers are in the sender's language.
  struct Case {
    const char* lang;
    const char* no_smtp;
    const char* required;
    const char* sent;
    const char* subject;
    const char* attached;
    const char* error;
    const char* generated_on;  // the date and time in the reader's form, as the PDF writes them
  } cases[] = {
      {"tr", "SMTP yapılandırılmamış", "E-posta adresi gerekli", "Email başarıyla gönderildi", "Favoriler Raporu",
       "Favoriler raporu PDF dosyası olarak ektedir.", "E-posta hatası: ", R"(Oluşturulma: \d\d\.\d\d\.\d{4} \d\d:\d\d<)"},
      {"en", "SMTP not configured", "Email is required", "Email sent successfully", "Favorites Report",
       "Please find the attached favorites report PDF.", "Email error: ", R"(Generated on: \d\d/\d\d/\d{4} \d\d:\d\d<)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lang);
    // Each language starts from empty settings, because the pass before it ends with a wrong
    // password and a company theme in the store. Without this the first answer of the second pass
    // would not be the one for missing settings.
    put_config("smtp_config.json", Json::object());
    put_config("company_profile.json", Json::object());
    // The language and the process id make the address unique to this pass, so the counts below do
    // not take in mails the sink received for another pass or another run.
    const std::string to = "favori-" + std::string(k.lang) + "-" + std::to_string(::getpid()) + "@firma.test";
    web::TestClient ayse = client_as(2, "ayse", "user");
    speak(ayse, k.lang);
    auto r = ayse.post("/send_favorites_email", form({{"email", to}}));
    EXPECT_EQ(r.status(), 500);
    EXPECT_EQ(r.json()["message"], k.no_smtp);
    // The mail settings are still empty here, yet the answer is about the address: it is checked
    // before the settings. An address with a line break in it gets the same answer as an empty
    // one.
    for (const char* email : {"", "a@b.test\r\nBcc: x@evil.test"}) {
      r = ayse.post("/send_favorites_email", form({{"email", email}}));
      EXPECT_EQ(r.status(), 400);
      EXPECT_EQ(r.json()["message"], k.required);
    }
    put_config("company_profile.json", Json{{"report_theme", {{"primary_color", "#8a1c1c"}, {"footer_text", "ACME & Ortakları"}}}});
    put_config("smtp_config.json", Json{{"smtp_server", s.host}, {"smtp_port", s.port}, {"from_email", s.user},
                                        {"from_password", s.password}, {"test_mode", true}});
    // The image carries an event handler. The mail must keep the bold word and lose the handler,
    // while the user's record, checked further down, keeps the introduction as posted.
    r = ayse.post("/send_favorites_email", form({{"email", to}, {"intro_text", "<p>Merhaba <b>ekip</b></p><img src=x onerror=alert(1)>"}}));
    ASSERT_EQ(r.status(), 200) << r.body();
    EXPECT_EQ(r.json()["message"], k.sent);
    const auto mails = s.messages_to(to);
    ASSERT_EQ(mails.size(), 1u) << "test mode does not stop this mail";
    const Json mail = vx::testing::read_mail(mails[0]);
    EXPECT_EQ(mail["subject"], k.subject);
    EXPECT_EQ(mail["tree"], "multipart/mixed(text/html,application/octet-stream)");
    const std::string html = mail["parts"][0]["content"].get<std::string>();
    EXPECT_TRUE(has(html, "<b>ekip</b>") && has(html, "#8a1c1c") && has(html, "ACME &amp; Ortakları")) << html;
    EXPECT_TRUE(has(html, k.subject) && has(html, k.attached)) << html;
    // Each pattern ends in "<", so the minutes must be followed directly by a tag. A time written
    // with seconds would not match.
    EXPECT_TRUE(std::regex_search(html, std::regex(k.generated_on))) << html;
    EXPECT_FALSE(has(html, "onerror"));
    EXPECT_EQ(mail["parts"][1]["filename"], "favorites_report.pdf");
    // Python's reader undoes the transfer encoding and takes the first five bytes of the one part
    // that has a file name. The line break in the expected text comes from print, not from the
    // file.
    const std::string head = run("/usr/bin/python3 -c \"import email,sys;m=email.message_from_bytes(open(sys.argv[1],'rb').read());"
                                 "print([p.get_payload(decode=True)[:5] for p in m.walk() if p.get_filename()][0].decode())\" '" +
                                 mails[0].string() + "'");
    EXPECT_EQ(head, "%PDF-\n");
    EXPECT_EQ(stored_user("ayse")["favorites_intro_text"], "<p>Merhaba <b>ekip</b></p><img src=x onerror=alert(1)>");

    // The whole settings file is replaced, so the test mode flag is gone along with the right
    // password. The count at the end stays at the one mail sent before.
    put_config("smtp_config.json", Json{{"smtp_server", s.host}, {"smtp_port", s.port}, {"from_email", s.user},
                                        {"from_password", "wrong"}});
    r = ayse.post("/send_favorites_email", form({{"email", to}}));
    EXPECT_EQ(r.status(), 500);
    EXPECT_TRUE(r.json()["message"].get<std::string>().starts_with(k.error)) << r.body();
    EXPECT_EQ(s.count_to(to), 1u);
  }
}

// The first group has statistics and a chart whose figure is JSON kept in a string. The second has
// no statistics, and its chart has no "json" member, so one request covers both a drawn chart and
// one that has to be left out.
Json groups() {
  return Json::parse(R"([
    {"name": "R&D <b> Satış", "stats": [{"title": "Toplam Ciro", "value": 1250.5}, {"title": "Müşteri", "value": 42}],
     "charts": [{"id": 1, "title": "Bölge Dağılımı",
                 "json": "{\"data\":[{\"type\":\"bar\",\"x\":[\"Kuzey\",\"Güney\"],\"y\":[3,5]}],\"layout\":{}}"}]},
    {"name": "İkinci Grup", "charts": [{"id": 2, "title": "Şekilsiz"}]}
  ])");
}

// The rvalue parameter lets a caller pass the answer of a post directly. Callers that hand over
// their own variable assign it anew before they read it again. What comes back is the bare file
// name, ready for a path in the report folder or for the download URL.
std::string report_name(web::TestResponse&& r) {
  const std::string url = r.json()["download_url"].get<std::string>();
  EXPECT_TRUE(url.starts_with("/download_pdf/")) << url;
  return url.substr(std::string("/download_pdf/").size());
}

TEST_F(AnalysisReports, ExportAndOneTimeDownload) {
  web::TestClient ayse = client_as(2, "ayse", "user");
  ::testing::internal::CaptureStdout();
  auto r = ayse.post("/export_pdf_slideshow", test_support::json_body({{"grouped_data", groups()}, {"display_name", "Çağrı & Oğul"}}));
  // The capture is ended before the first assertion, because a failing ASSERT leaves the test at
  // once and would leave standard output captured for the tests that follow.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.status(), 200) << r.body();
  EXPECT_EQ(r.json()["success"], true);
  const std::string name = report_name(std::move(r));
  EXPECT_TRUE(name.starts_with("slideshow_report_") && reports::is_report_file_name(name)) << name;
  // Masking with all nine permission bits leaves exactly read and write for the owner. Any bit for
  // the group or for others would make the comparison fail.
  EXPECT_EQ(fs::status(reports::analysis_report_dir() / name).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A chart without a figure does not fail the report. It is skipped with this warning, which
  // names the chart's id and the missing member, and the rest is still printed.
  EXPECT_TRUE(has(out, "[WARNING] Chart export hatası (ID: 2): 'json'")) << out;

  // Served once, to the user who made it alone, then gone: its name holds only the second it
  // was made in, so another user could guess it.
  web::TestClient can = client_as("3", "can", "user");
  // This try comes before the maker's own download on purpose: afterwards the file is gone, and a
  // 404 would no longer show that the user was checked. The status is the same as for a file that
  // does not exist.
  r = can.get("/download_pdf/" + name);
  EXPECT_EQ(r.status(), 404);
  EXPECT_TRUE(fs::exists(reports::analysis_report_dir() / name)) << "another user's try leaves it to its maker";
  r = ayse.get("/download_pdf/" + name);
  ASSERT_EQ(r.status(), 200);
  EXPECT_EQ(r.header("Content-Type"), "application/pdf");
  EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=" + name);
  const PdfText pdf(r.body());
  // The chart without a figure adds no page, but its group still gets one with its name. That is
  // why "İkinci Grup" is found on page 2, counted from 0, and "Şekilsiz" nowhere.
  ASSERT_EQ(pdf.pages.size(), 3u) << "cover and group 1, its chart, group 2";
  EXPECT_EQ(pdf.page_of("Çağrı & Oğul - Analiz Raporu"), 0) << "the session's language, Turkish";
  EXPECT_EQ(pdf.page_of("Rapor Tarihi: " + py::strftime(py::now_local(), "%d.%m.%Y")), 0);
  EXPECT_EQ(pdf.page_of("R&D <b> Satış"), 0);
  EXPECT_EQ(pdf.page_of("Toplam Ciro"), 0);
  EXPECT_EQ(pdf.page_of("1250.5"), 0);
  EXPECT_EQ(pdf.page_of("Bölge Dağılımı"), 1);
  EXPECT_EQ(pdf.page_of("İkinci Grup"), 2);
  EXPECT_EQ(pdf.page_of("Şekilsiz"), -1);
  EXPECT_FALSE(fs::exists(reports::analysis_report_dir() / name));
  EXPECT_EQ(ayse.get("/download_pdf/" + name).status(), 404);

  // Two exports in one second get different names; the favourites prefix.
  r = ayse.post("/export_pdf_favorites", test_support::json_body(Json::object()));
  ASSERT_EQ(r.status(), 200) << r.body();
  const std::string first = report_name(std::move(r));
  // The two posts run back to back and will often fall in the same second, so the time in the name
  // is not enough to tell them apart and a name already taken has to be stepped over.
  const std::string second = report_name(ayse.post("/export_pdf_favorites", test_support::json_body(Json::object())));
  EXPECT_TRUE(first.starts_with("favorites_report_"));
  EXPECT_NE(first, second);

  // The name rule; a link in the folder is not followed.
  const fs::path dir = reports::analysis_report_dir();
  // The name fits the pattern, so the request gets past the name rule and reaches the check for
  // links. The year 2099 keeps it apart from reports made now, and a link left by an earlier run
  // is removed because creating it again would fail.
  const std::string link = "slideshow_report_20990101_000000.pdf";
  fs::remove(dir / link);
  fs::create_symlink(dir / first, dir / link);
  // A report file another local user put there is not served (tried only where it can be made).
  const std::string foreign = "slideshow_report_20990101_000002.pdf";
  std::ofstream(dir / foreign) << "%PDF-1.4 planted";
  // Giving a file to another user normally needs root. Where that is refused the file still
  // belongs to the user running the test, so the checks on it further down are skipped.
  const bool foreign_made = ::chown((dir / foreign).c_str(), 65534, 65534) == 0;
  // A well-formed name that cannot be served answers 404, a malformed one 400. The order of the
  // first two rows matters: the same report is served once and is gone the second time. The digit
  // groups are checked one by one, so 7 and 7 digits are refused although 8 and 6 add up to the
  // same length.
  const struct {
    std::string name;
    int status;
  } downloads[] = {
      {second, 200},
      {second, 404},
      {"slideshow_report_20990101_000001.pdf", 404},
      {link, 404},
      {"slideshow_report_2099010_0000001.pdf", 400},
      {"slideshow_report_20990101_000000.PDF", 400},
      {"slideshow_report_20990101_000000", 400},
      {"report_20990101_000000.pdf", 400},
      {"slideshow_report_20990101_00000a.pdf", 400},
      {"..%2F..%2Fetc%2Fpasswd.pdf", 0},  // a slash: the URL map itself answers 404
      {"..", 400},
      {"slideshow_report_..pdf", 400},
      {"a%5Cslideshow_report_20990101_000000.pdf", 400},
      {"slideshow_report_20990101_000000.pdf%00.pdf", 400},
  };
  for (const auto& d : downloads) {
    r = ayse.get("/download_pdf/" + d.name);
    // Zero is not a status but a mark: the router refuses this name before the route runs, so the
    // 404 is checked and the route's own message is not.
    if (d.status == 0) {
      EXPECT_EQ(r.status(), 404) << d.name;
      continue;
    }
    EXPECT_EQ(r.status(), d.status) << d.name;
    if (d.status != 200) {
      EXPECT_EQ(r.body(), d.status == 400 ? "Geçersiz dosya formatı" : "Dosya bulunamadı") << d.name;
    }
  }
  if (foreign_made) {
    EXPECT_EQ(ayse.get("/download_pdf/" + foreign).status(), 404);
    EXPECT_TRUE(fs::exists(dir / foreign));
  }
  fs::remove(dir / foreign);
  // The request through the link was answered 404 above. That the report it points to is still
  // there shows that the single-use deletion did not follow the link either.
  EXPECT_TRUE(fs::exists(dir / first)) << "a link's target is not served or deleted";
  fs::remove(dir / link);
  fs::remove(dir / first);

  // Answers besides the report.
  web::TestClient anonymous(app());
  r = anonymous.post("/export_pdf_slideshow", test_support::json_body(Json::object()));
  EXPECT_EQ(r.status(), 401);
  EXPECT_EQ(r.json(), Json({{"error", "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."}}));
  EXPECT_EQ(anonymous.get("/download_pdf/" + second).location(), "/login");
  // This address redirects to the dashboard even for a signed-out client, and it does not accept
  // HEAD although it accepts GET, so the two methods have to be kept apart when the route is
  // changed.
  r = anonymous.get("/export_pdf");
  EXPECT_EQ(r.status(), 302);
  EXPECT_EQ(r.location(), "/dashboard");
  EXPECT_EQ(ayse.head("/export_pdf").status(), 405);
  for (const char* body : {"[1]", "\"x\"", "null", "1e999999", "{"}) {
    web::TestRequestOptions options;
    options.body = body;
    options.content_type = "application/json";
    for (const char* url : {"/export_pdf_slideshow", "/export_pdf_favorites", "/preview_email_slideshow", "/send_email_favorites"})
      EXPECT_EQ(ayse.post(url, options).status(), 400) << url << " " << body;
  }
  // Groups of the wrong shape are refused before any report or mail is made, on every route
  // that takes them; the mail's routes also need the titles and values they print.
  const struct {
    // Each message names the place that is wrong with an index counted from 0: a list where only
    // the second group is bad is reported as grouped_data[1]. The last field marks rows that the
    // export routes accept.
    const char* groups;
    const char* message;
    bool mail_only;
  } malformed[] = {
      {R"([{"stats": []}])", "grouped_data[0] has no name", false},
      {R"("x")", "grouped_data must be a list", false},
      {R"([1, 2])", "grouped_data[0] must be an object", false},
      {R"([{"name": "a", "stats": [5]}])", "grouped_data[0].stats: every statistic must be an object with a title and a value", false},
      {R"([{"name": "a", "stats": "x"}])", "grouped_data[0].stats must be a list", false},
      {R"([{"name": "a"}, {"name": "b", "charts": {"id": 1}}])", "grouped_data[1].charts must be a list", false},
      {R"([{"name": "a", "stats": [{"title": "t"}]}])", "grouped_data[0].stats: every statistic must be an object with a title and a value", true},
      {R"([{"name": "a", "charts": [7]}])", "grouped_data[0].charts: every chart must be an object with a title", true},
  };
  // In a report folder of their own, so that only their own reports are counted.
  test_support::TempDir own_reports("vx-reports");
  ::setenv("VEXORANT_REPORT_DIR", own_reports.path.c_str(), 1);
  for (const auto& m : malformed) {
    const Json body = {{"grouped_data", Json::parse(m.groups)}, {"email", "a@firma.test"}};
    for (const char* url : {"/export_pdf_slideshow", "/export_pdf_favorites", "/preview_email_slideshow",
                            "/preview_email_favorites", "/send_email_slideshow", "/send_email_favorites"}) {
      // The four preview and send routes have "mail" in their path and the two export routes do
      // not. A new route in the list has to keep to this for the branch below to hold.
      const bool mail = std::string_view(url).find("mail") != std::string_view::npos;
      r = ayse.post(url, test_support::json_body(body));
      // A chart given as a number, or a statistic without a value, does not stop an export. Two
      // such rows on two export routes make four reports, which is the number of files counted at
      // the end.
      if (m.mail_only && !mail) {
        EXPECT_EQ(r.status(), 200) << url << " " << m.groups;
        continue;
      }
      EXPECT_EQ(r.status(), 400) << url << " " << m.groups;
      EXPECT_EQ(r.json()["success"], false);
      EXPECT_EQ(r.json()["message"], m.message) << url;
    }
  }
  // Only the exports of the two mail-only cases made reports.
  EXPECT_EQ(std::distance(fs::directory_iterator(own_reports.path), fs::directory_iterator()), 4);
  ::unsetenv("VEXORANT_REPORT_DIR");
}

TEST_F(AnalysisReports, MailPreviewTestModeAndSending) {
  const auto s = sink();
  web::TestClient ayse = client_as(2, "ayse", "user");
  // The angle brackets and the ampersand are there for the preview, which has to show them
  // escaped. Before the mails are sent the name is set to a plain one, so that the subject can be
  // compared as a whole.
  Json body = {{"grouped_data", groups()}, {"display_name", "<Çağrı & Oğul>"}};
  auto r = ayse.post("/preview_email_favorites", test_support::json_body(body));
  ASSERT_EQ(r.status(), 200) << r.body();
  const std::string html = r.json()["preview_html"].get<std::string>();
  EXPECT_TRUE(has(html, "&lt;Çağrı &amp; Oğul&gt;")) << html;
  EXPECT_TRUE(has(html, "R&amp;D &lt;b&gt; Satış"));
  EXPECT_TRUE(has(html, "<strong>Tarih:</strong> " + py::strftime(py::now_local(), "%d.%m.%Y")));
  EXPECT_TRUE(has(html, ">1250.5<") && has(html, ">Şekilsiz<"));
  EXPECT_EQ(reports::create_email_html(Json::array(), "Firma").find("<h3"), std::string::npos);
  // The two lists are treated differently when they are null: null charts make the builder throw,
  // while null statistics pass as if there were none. The routes check the shape beforehand, so
  // this concerns code that calls the builder directly.
  EXPECT_THROW(reports::create_email_html(Json::parse(R"([{"name": "a", "charts": null}])"), "F"), std::exception);
  EXPECT_NO_THROW(reports::create_email_html(Json::parse(R"([{"name": "a", "stats": null}])"), "F"));
  r = ayse.post("/preview_email_slideshow", test_support::json_body({{"grouped_data", Json::parse(R"([{"x": 1}])")}}));
  EXPECT_EQ(r.status(), 400);
  EXPECT_EQ(r.json()["message"], "grouped_data[0] has no name");

  const std::string to = "analiz-" + std::to_string(::getpid()) + "@firma.test";
  // No recipient: answered before anything is made.
  for (const char* url : {"/send_email_slideshow", "/send_email_favorites"}) {
    // The groups are wrong as well, but the answer speaks of the address. This fixes the order:
    // the recipient is checked before the shape of the groups.
    r = ayse.post(url, test_support::json_body({{"grouped_data", "not even a list"}, {"email", ""}}));
    EXPECT_EQ(r.status(), 400) << url;
    EXPECT_EQ(r.json()["message"], "Email adresi gerekli");
    r = ayse.post(url, test_support::json_body({{"email", to + "\nBcc: x@evil.test"}}));
    EXPECT_EQ(r.status(), 400) << url;
  }
  put_config("smtp_config.json", Json{{"smtp_server", s.host}, {"smtp_port", s.port}, {"from_email", s.user},
                                      {"from_password", s.password}, {"test_mode", true}});
  body["email"] = to;
  ::testing::internal::CaptureStdout();
  r = ayse.post("/send_email_slideshow", test_support::json_body(body));
  // As above, the capture ends before anything is asserted. The line printed on standard output is
  // the trace of the simulated mail, and the sink's count of 0 shows that nothing went out. The
  // favourites mail in the test before ignores the same flag and is sent.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.status(), 200) << r.body();
  EXPECT_EQ(r.json()["message"], "Test Modu: Email gönderimi simüle edildi.");
  EXPECT_TRUE(has(out, "[INFO] TEST MODE: Dashboard mail would be sent to " + to)) << out;
  EXPECT_EQ(s.count_to(to), 0u);

  put_config("smtp_config.json", Json{{"smtp_server", s.host}, {"smtp_port", s.port}, {"from_email", s.user},
                                      {"from_password", s.password}});
  body["display_name"] = "Çağrı";
  // The slideshow is sent first and the favourites second. The checks below rely on the sink
  // listing the mails in that order, so changing the order here means changing the indexes there.
  for (const char* url : {"/send_email_slideshow", "/send_email_favorites"}) {
    r = ayse.post(url, test_support::json_body(body));
    ASSERT_EQ(r.status(), 200) << r.body();
    EXPECT_EQ(r.json()["message"], "Email başarıyla gönderildi");
  }
  const auto mails = s.messages_to(to);
  ASSERT_EQ(mails.size(), 2u);
  const std::string day = py::strftime(py::now_local(), "%d.%m.%Y");
  const Json slideshow = vx::testing::read_mail(mails[0]);
  const Json favourites = vx::testing::read_mail(mails[1]);
  EXPECT_EQ(slideshow["subject"], "Çağrı - Analiz Raporu (" + day + ")");
  EXPECT_EQ(favourites["subject"], "Çağrı - Favoriler Analiz Raporu (" + day + ")");
  for (const Json* m : {&slideshow, &favourites}) {
    EXPECT_EQ((*m)["tree"], "multipart/mixed(text/html,application/octet-stream)");
    EXPECT_TRUE(has((*m)["parts"][0]["content"].get<std::string>(), "Analiz Raporu"));
    EXPECT_EQ((*m)["envelope"]["rcpt_tos"], Json::array({to}));
  }
  const std::string slide_file = slideshow["parts"][1]["filename"].get<std::string>();
  // The length pins the form of the time stamp: 6 characters for "rapor_", 15 for eight digits, an
  // underscore and six digits, and 4 for ".pdf" make 25.
  EXPECT_TRUE(slide_file.starts_with("rapor_") && slide_file.ends_with(".pdf") && slide_file.size() == 25) << slide_file;
  EXPECT_TRUE(favourites["parts"][1]["filename"].get<std::string>().starts_with("favoriler_rapor_"));

  // A refused login: each route's failure answer; nothing more is sent.
  put_config("smtp_config.json", Json{{"smtp_server", s.host}, {"smtp_port", s.port}, {"from_email", s.user},
                                      {"from_password", "wrong"}});
  r = ayse.post("/send_email_slideshow", test_support::json_body(body));
  EXPECT_EQ(r.status(), 500);
  const std::string failure = r.json()["message"].get<std::string>();
  EXPECT_FALSE(failure.empty());
  // The same refused login is reported in two ways: the slideshow route answers with the bare
  // failure text, the favourites route puts its own sentence in front of it. The text kept from
  // the first answer serves to build the second.
  r = ayse.post("/send_email_favorites", test_support::json_body(body));
  EXPECT_EQ(r.status(), 500);
  EXPECT_EQ(r.json()["message"], "Email gönderilemedi: " + failure);
  EXPECT_EQ(s.count_to(to), 2u);

  // From an English page: the answers and the mail in English.
  speak(ayse, "en");
  r = ayse.post("/send_email_slideshow", test_support::json_body({{"email", ""}}));
  EXPECT_EQ(r.json()["message"], "E-mail address required");
  // The wrong password is still stored, so this request fails on purpose and shows the failure
  // sentence in English. The right one is put back before the English mail is sent.
  r = ayse.post("/send_email_favorites", test_support::json_body(body));
  EXPECT_TRUE(r.json()["message"].get<std::string>().starts_with("The e-mail could not be sent: ")) << r.body();
  put_config("smtp_config.json", Json{{"smtp_server", s.host}, {"smtp_port", s.port}, {"from_email", s.user},
                                      {"from_password", s.password}});
  r = ayse.post("/send_email_favorites", test_support::json_body(body));
  ASSERT_EQ(r.status(), 200) << r.body();
  EXPECT_EQ(r.json()["message"], "Email sent successfully");
  ASSERT_EQ(s.count_to(to), 3u);
  // The last mail in the list is the one just sent. The two Turkish ones to the same address stand
  // before it, which is why the count is now 3.
  const Json english = vx::testing::read_mail(s.messages_to(to).back());
  // Its date in the English form, its attachment named in English.
  EXPECT_EQ(english["subject"], "Çağrı - Favorites Analysis Report (" + py::strftime(py::now_local(), "%d/%m/%Y") + ")");
  EXPECT_TRUE(english["parts"][1]["filename"].get<std::string>().starts_with("favorites_report_")) << english.dump();
  const std::string english_html = english["parts"][0]["content"];
  for (const std::string& text : {std::string("Analysis Report"),
                                   "<strong>Date:</strong> " + py::strftime(py::now_local(), "%d/%m/%Y"),
                                   std::string("This report was created automatically by Vexorant.")})
    EXPECT_TRUE(has(english_html, text)) << text;
  EXPECT_FALSE(has(english_html, "Analiz Raporu"));
  web::TestClient anonymous(app());
  // The preview answers a signed-out client with an object that holds "error" alone, and in
  // Turkish: this client has a session of its own and does not share the English chosen above.
  r = anonymous.post("/preview_email_slideshow", test_support::json_body(body));
  EXPECT_EQ(r.status(), 401);
  EXPECT_EQ(r.json(), Json({{"error", "Oturum açık değil ya da oturumunuz sona erdi. Lütfen yeniden giriş yapın."}}));
}

}  // namespace
}  // namespace vx::delivery::testing
