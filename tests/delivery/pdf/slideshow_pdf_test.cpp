// The analysis report: the story composed from the browser's groups (renderers stood in for),
// then printed by the real Chromium and read back with pdftotext.
#include "delivery/pdf/slideshow_pdf.h"

#include "platform/document/document.h"

#include "platform/browser/browser.h"
#include "platform/py/datetime.h"
#include "support/report_tools.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vx::delivery::pdf {
namespace {

namespace fs = std::filesystem;
using document::Flowable;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Lists whatever matches in /tmp, including files left by other runs, so callers compare with a
// count taken beforehand rather than with zero.
std::vector<fs::path> chart_pictures_in_tmp() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator("/tmp"))
    if (e.path().filename().string().starts_with("chart_") && e.path().extension() == ".png") out.push_back(e.path());
  return out;
}

// Renderers that record what they were given.
struct Recorder {
  std::vector<Json> figures;
  std::vector<std::tuple<int, int, double>> sizes;
  // Counted inside render_pdf, the one moment when the chart files must exist; after the export
  // they are gone.
  std::size_t pictures_during_print = 0;
  document::Story story;
  document::DocumentOptions options;
  // The renderer callbacks capture this, so the Recorder must outlive the returned deps. Without a
  // translator, t stays empty and the export falls back to its English texts.
  PdfExportDeps deps(bool with_translator = true) {
    PdfExportDeps d;
    if (with_translator)
      d.t = [](std::string_view key) -> Json {
        // One key has a translation and the others come back unchanged, which is why the cover
        // later shows "dashboard.report_date" literally.
        if (key == "dashboard.analysis_report") return "Analiz Raporu";
        return std::string(key);
      };
    d.figure_to_png = [this](const Json& figure, int w, int h, double scale) {
      // Throws before anything is recorded, so figures and sizes hold successful drawings alone.
      // The lookup needs a "data" key; the export supplies one even for an empty chart object.
      if (figure["data"].size() == 1 && figure["data"][0].value("type", "") == "broken")
        throw std::runtime_error("plotly says no");
      figures.push_back(figure);
      sizes.emplace_back(w, h, scale);
      return std::string("png");
    };
    d.render_pdf = [this](const document::Story& s, const document::DocumentOptions& o) {
      // Copies the story, because the reference is good only during the call. Its images refer to
      // files that are deleted afterwards, so tests may read their sizes but not open them.
      story = s;
      options = o;
      pictures_during_print = chart_pictures_in_tmp().size();
      return std::string("%PDF-1.4 fake");
    };
    return d;
  }
};

// std::get throws when the flowable is not a paragraph, so a shifted story order fails the test
// here instead of comparing the wrong piece.
std::string markup(const Flowable& f) { return std::get<document::Paragraph>(f).markup; }

TEST(SlideshowPdf, StoryOfGroupsStatisticsAndCharts) {
  const std::size_t before = chart_pictures_in_tmp().size();
  // Chart 7 carries its figure as a JSON string, the others as objects. Four of the six entries
  // fail, each in its own way: no title, unparsable JSON, a renderer that throws, and an entry
  // that is not an object.
  const Json groups = Json::parse(R"([
    {"name": "R&D <b>Satış</b>", "stats": [{"title": "Ciro", "value": 2.50}, {"title": "Adet"}, {"value": null},
                                          {"title": "Oran", "value": "%5"}],
     "charts": [
       {"id": 7, "title": "Aylık <i>ciro</i>", "json": "{\"data\":[{\"type\":\"bar\",\"x\":[1],\"y\":[2]}],\"layout\":{\"title\":\"t\",\"images\":[{\"source\":\"http://127.0.0.1:9/x.png\"},{\"source\":\"data:image/png;base64,AA\"}]}}"},
       {"id": 8, "json": {"data": []}},
       {"title": "Bozuk JSON", "json": "{nope"},
       {"id": "c3", "title": "Çizilemez", "json": {"data": [{"type": "broken"}]}},
       {"id": 9, "title": "Boş şekil", "json": {}},
       "not a chart"
     ]},
    {"name": "İkinci", "stats": [], "charts": []},
    {"name": 42}
  ])");
  Recorder rec;
  const PdfExportDeps deps = rec.deps();
  // Warnings go to standard output, so the capture must enclose the export call.
  testing::internal::CaptureStdout();
  const std::string pdf = create_slideshow_pdf(groups, "Firma & Ortak", &deps);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(pdf, "%PDF-1.4 fake");

  // Failed charts: one warning each, nothing of them in the story.
  EXPECT_TRUE(has(out, "[WARNING] Chart export hatası (ID: 8): 'title'")) << out;
  // A chart without an id is reported as None. Both the unparsable chart and the plain string end
  // up under that name.
  EXPECT_TRUE(has(out, "[WARNING] Chart export hatası (ID: None): ")) << out;
  EXPECT_TRUE(has(out, "[WARNING] Chart export hatası (ID: c3): plotly says no")) << out;
  // One line per failed chart, four in all; chart 9 has an empty figure but is still drawn.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;

  const document::Story& s = rec.story;
  ASSERT_GE(s.size(), 5u);
  EXPECT_EQ(std::get<document::Spacer>(s[0]).height, 60);
  EXPECT_EQ(markup(s[1]), "Firma &amp; Ortak - Analiz Raporu");
  EXPECT_EQ(std::get<document::Paragraph>(s[1]).style->font_name, "DejaVuSans-Bold");
  EXPECT_EQ(std::get<document::Paragraph>(s[1]).style->leading, 14);
  EXPECT_EQ(markup(s[3]), "dashboard.report_date: " + py::strftime(py::now_local(), "%d.%m.%Y"));
  EXPECT_EQ(std::get<document::Spacer>(s[4]).height, 60);
  // Group 1: heading (escaped), 14.4 space, the statistics grid, 21.6 space, two charts, a break.
  EXPECT_EQ(markup(s[5]), "R&amp;D &lt;b&gt;Satış&lt;/b&gt;");
  EXPECT_NEAR(std::get<document::Spacer>(s[6]).height, 14.4, 1e-9);
  const auto& table = std::get<document::Table>(s[7]);
  ASSERT_EQ(table.rows.size(), 2u);
  // Three statistics share a row, with values in the odd columns, so the fourth opens row 1.
  // Values print as plain text: 2.50 becomes "2.5", a missing value "0" and a null "None".
  EXPECT_EQ(std::get<std::string>(table.rows[0][1]), "2.5");
  EXPECT_EQ(std::get<std::string>(table.rows[0][3]), "0");
  EXPECT_EQ(std::get<std::string>(table.rows[0][5]), "None");
  EXPECT_EQ(std::get<std::string>(table.rows[1][1]), "%5");
  EXPECT_NEAR(std::get<document::Spacer>(s[8]).height, 21.6, 1e-9);
  const auto& block = std::get<document::KeepTogether>(s[9]);
  ASSERT_EQ(block.items.size(), 4u);
  EXPECT_EQ(markup(block.items[0]), "Aylık &lt;i&gt;ciro&lt;/i&gt;");
  const auto& image = std::get<document::Image>(block.items[2]);
  // The width of 576 keeps the 1000 x 600 shape of the drawn picture: 576 x 0.6 = 345.6.
  EXPECT_NEAR(image.width, 576, 1e-9);
  EXPECT_NEAR(image.height, 345.6, 1e-9);
  // Chart 9 directly follows chart 7, which shows that the failed charts between them left no gap
  // or empty block.
  EXPECT_EQ(markup(std::get<document::KeepTogether>(s[10]).items[0]), "Boş şekil");
  EXPECT_TRUE(std::holds_alternative<document::PageBreak>(s[11]));
  // Group 2: heading and space only (an empty statistics list adds nothing); group 3 last, no break.
  EXPECT_EQ(markup(s[12]), "İkinci");
  EXPECT_TRUE(std::holds_alternative<document::PageBreak>(s[14]));
  EXPECT_EQ(markup(s[15]), "42");
  // Group 3 adds its heading at 15 and a space at 16, which makes 17. A page break stands between
  // groups, not after the last.
  EXPECT_EQ(s.size(), 17u);

  // Figures: the remote layout picture dropped, the data: one kept; sizes 1000 x 600 at 2.
  ASSERT_EQ(rec.figures.size(), 3u) << "chart 8 is exported before its missing title shows";
  EXPECT_EQ(rec.figures[0]["layout"]["images"], Json::parse(R"([{"source":"data:image/png;base64,AA"}])"));
  EXPECT_EQ(rec.figures[2], Json::parse(R"({"data":[],"layout":{}})"));
  EXPECT_EQ(rec.sizes[0], std::make_tuple(1000, 600, 2.0));
  // Landscape A4, margins 30/30/20/18, no decoration.
  EXPECT_EQ(rec.options.margin_left, 30);
  EXPECT_EQ(rec.options.margin_top, 20);
  EXPECT_EQ(rec.options.margin_bottom, 18);
  EXPECT_FALSE(rec.options.header);
  EXPECT_FALSE(rec.options.footer);
  // The pictures existed while printing (the two drawn, plus the one without a title) and are gone.
  EXPECT_EQ(rec.pictures_during_print, before + 3);
  EXPECT_EQ(chart_pictures_in_tmp().size(), before);
}

TEST(SlideshowPdf, DefaultsAndFailuresThatEndTheExport) {
  Recorder rec;
  const PdfExportDeps no_t = rec.deps(false);
  create_slideshow_pdf(Json::array(), "Firma", &no_t);
  ASSERT_EQ(rec.story.size(), 5u) << "an empty report is the cover only";
  EXPECT_EQ(markup(rec.story[1]), "Firma - Analysis Report");
  EXPECT_TRUE(markup(rec.story[3]).starts_with("Report Date: "));

  // A bad chart costs one warning, but a malformed group, statistics entry or charts value ends
  // the whole export with an exception.
  const struct {
    const char* groups;
    const char* why;
  } failing[] = {
      {R"([{"stats": []}])", "a group without a name"},
      {R"(["x"])", "a group that is not an object"},
      {R"([{"name": "a", "stats": [1]}])", "a statistics entry that is not an object"},
      {R"([{"name": "a", "charts": null}])", "charts null"},
      {R"({"name": "a"})", "grouped_data not a list"},
  };
  for (const auto& f : failing)
    EXPECT_ANY_THROW(create_slideshow_pdf(Json::parse(f.groups), "Firma", &no_t)) << f.why;
  // No renderer: the report cannot be printed.
  EXPECT_THROW(create_slideshow_pdf(Json::array(), "Firma"), MissingPdfDependency);
}

// A listening loopback socket that counts the connections it was offered.
class Listener {
 public:
  Listener() {
    // Non-blocking, so that accept returns at once when nobody has connected; otherwise
    // connections() would hang in the very case the test hopes for.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    // The port stays 0 from the zeroed struct, so the system picks a free one and getsockname
    // reads it back. Parallel runs therefore do not compete for a fixed port.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Listener() { ::close(fd_); }
  // The kernel completes connections into the listen queue without an accept, so they can be
  // counted after the export. Counting empties the queue, and a second call sees new arrivals
  // only.
  int connections() {
    int n = 0;
    for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) ::close(c);
    return n;
  }
  int port = 0;

 private:
  int fd_ = -1;
};

TEST(SlideshowPdfPrint, GroupsOnTheirOwnPagesReadBack) {
  // Must be listening before the export starts, since its port goes into the picture address.
  Listener web;
  const std::string remote = "http://127.0.0.1:" + std::to_string(web.port) + "/logo.png";
  Json groups = Json::parse(R"([
    {"name": "R&D <b> Şubat", "stats": [{"title": "Toplam Ciro", "value": 1250.5}, {"title": "Müşteri", "value": 42}]},
    {"name": "İkinci Grup", "charts": [
       {"id": 1, "title": "Bölge Dağılımı ığüşöçİ",
        "json": {"data": [{"type": "bar", "x": ["Kuzey", "Güney"], "y": [3, 5]}], "layout": {}}},
       {"id": 2, "title": "Pasta", "json": {"data": [{"type": "pie", "labels": ["a", "b"], "values": [1, 2]}], "layout": {}}}]}
  ])");
  // Added in code because the port is known only at run time.
  groups[1]["charts"][0]["json"]["layout"]["images"] =
      Json::array({{{"source", remote}, {"xref", "paper"}, {"yref", "paper"}, {"x", 0}, {"y", 1}, {"sizex", 1}, {"sizey", 1}}});
  PdfExportDeps deps;
  // Here the date label is the translated one, so the cover title shows its key instead.
  deps.t = [](std::string_view key) -> Json { return key == "dashboard.report_date" ? "Rapor Tarihi" : std::string(key); };
  deps.figure_to_png = [](const Json& figure, int w, int h, double scale) {
    return test_support::test_chromium().figure_to_png(figure, {.width = w, .height = h, .scale = scale});
  };
  deps.render_pdf = [](const document::Story& story, const document::DocumentOptions& options) {
    return document::render_pdf(test_support::test_chromium(), story, options);
  };
  const std::string pdf = create_slideshow_pdf(groups, "Çağrı & Oğul", &deps);
  ASSERT_TRUE(pdf.starts_with("%PDF"));
  EXPECT_EQ(web.connections(), 0) << "the layout picture's address was never asked";

  test_support::TempDir dir;
  const std::string file = (dir.path / "slides.pdf").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before pdfinfo opens it.
  std::ofstream(file, std::ios::binary) << pdf;
  const std::string info = test_support::command_output("pdfinfo " + file);
  // -f and -l select the first and last page, and the final dash sends the text to standard
  // output.
  const std::string p1 = test_support::command_output("pdftotext -layout -f 1 -l 1 " + file + " -");
  const std::string p2 = test_support::command_output("pdftotext -layout -f 2 -l 2 " + file + " -");
  EXPECT_TRUE(has(p1, "Çağrı & Oğul - dashboard.analysis_report")) << p1;
  EXPECT_TRUE(has(p1, "Rapor Tarihi: " + py::strftime(py::now_local(), "%d.%m.%Y"))) << p1;
  EXPECT_TRUE(has(p1, "R&D <b> Şubat")) << p1;
  // 1250.5 appears without grouping or padding, as slideshow statistics are printed as they came.
  EXPECT_TRUE(has(p1, "Toplam Ciro") && has(p1, "1250.5") && has(p1, "Müşteri") && has(p1, "42")) << p1;
  EXPECT_FALSE(has(p1, "İkinci Grup"));
  EXPECT_TRUE(has(p2, "İkinci Grup") && has(p2, "Bölge Dağılımı ığüşöçİ")) << p2;
  // The second chart does not fit below the first: it opens a third page.
  EXPECT_TRUE(has(info, "Pages:           3")) << info;
  EXPECT_TRUE(has(test_support::command_output("pdftotext -f 3 -l 3 " + file + " -"), "Pasta"));
  // pdfimages prints two header lines, so tail starts at the third and leaves one line per
  // picture: the bar chart and the pie.
  EXPECT_EQ(test_support::command_output("pdfimages -list " + file + " | tail -n +3 | wc -l"), "2\n");
}

}  // namespace
}  // namespace vx::delivery::pdf
