/*
 * Turns grouped slideshow data into a list of document parts (paragraphs, spacers, tables,
 * pictures) and hands it to the print function in `deps`, whose bytes are the result. The cover
 * comes first, then one section per group, in the order given; a chart travels from figure JSON
 * through `figure_to_png` into a picture block. A failing chart costs only itself, while an
 * exception outside the chart loop's try ends the call without a PDF. Texts from the request pass
 * through markup_of before they become paragraphs, and required() separates the members that must
 * exist from the optional ones read with member_or_null.
 */
#include "delivery/pdf/slideshow_pdf.h"

#include "app/common/date_text.h"
#include "delivery/pdf/report_files.h"

#include "platform/browser/browser.h"
#include "platform/json/members.h"
#include "platform/log/setup.h"
#include "platform/os/random.h"
#include "platform/py/datetime.h"
#include "platform/py/errors.h"
#include "platform/py/str.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vx::delivery::pdf {

namespace fs = std::filesystem;
using document::Flowable;
using document::Paragraph;
using document::StylePtr;
using json::member_or_null;

namespace {

// The report language's date form ("%d.%m.%Y", "%d/%m/%Y"); the Turkish one without a translator.
std::string date_format(const PdfExportDeps* deps) {
  return common::date_form([&](std::string_view key) { return _t(deps, key); });
}

// Points per inch: sizes thought of in inches are multiplied by it, so 0.2 * kInch is 14.4 points.
constexpr double kInch = 72;
constexpr const char* kTempDir = "/tmp";

// The TrueType pairs looked for, in order; the first whose regular face exists gives the fonts.
struct FontPair {
  const char* regular;
  const char* bold;
};
constexpr FontPair kFontPairs[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
    {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
     "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"},
    {"/usr/share/fonts/truetype/freefont/FreeSans.ttf", "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf"},
    {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"},
};

// A plain text as paragraph markup: printed as typed.
std::string markup_of(const Json& value) { return _prepare_pdf_text(Json(text_of(value))); }

// The member `key` of an object; a missing one fails like a failed lookup ("'key'").
const Json& required(const Json& object, const char* key) {
  // The result is a reference into `object`, valid only as long as that object lives and is not
  // changed. The two failures differ in type: a value that is not an object is a TypeError, a
  // missing key an out_of_range whose text is the quoted key.
  if (!object.is_object()) throw py::TypeError("'" + std::string(object.type_name()) + "' object is not subscriptable");
  const auto it = object.find(key);
  if (it == object.end()) throw std::out_of_range(std::string("'") + key + "'");
  return *it;
}

// The fonts of the report: the document embeds DejaVu; a system that has none of the faces
// is set in the built-in pair.
std::pair<std::string, std::string> report_fonts() {
  for (const FontPair& pair : kFontPairs) {
    // With an error_code exists() does not throw: a path that cannot be examined counts as absent
    // and the next pair is tried.
    std::error_code ec;
    if (!fs::exists(pair.regular, ec)) continue;
    // The pair found does not change the regular name; only the bold name depends on a file, so a
    // regular face without its bold partner is combined with the built-in bold one.
    return {"DejaVuSans", fs::exists(pair.bold, ec) ? "DejaVuSans-Bold" : "Helvetica-Bold"};
  }
  return {"Helvetica", "Helvetica-Bold"};
}

StylePtr centred_style(const char* name, const std::string& font, double size, double leading, const char* color,
                       double before, double after) {
  auto s = std::make_shared<document::ParagraphStyle>();
  s->name = name;
  s->font_name = font;
  s->font_size = size;
  s->leading = leading;
  s->alignment = document::kAlignCenter;
  s->text_color = color;
  s->space_before = before;
  s->space_after = after;
  return s;
}

}  // namespace

std::string create_slideshow_pdf(const Json& grouped_data, const Json& display_name, const PdfExportDeps* deps) {
  if (!grouped_data.is_array()) throw py::TypeError("grouped_data must be a list");
  const auto [regular, bold] = report_fonts();
  const StylePtr title_style = centred_style("CustomTitle", bold, 24, 14, "#2d3748", 30, 30);
  const StylePtr info_style = centred_style("Info", regular, 14, 12, "#718096", 0, 20);
  const StylePtr group_style = centred_style("SubjectTitle", bold, 28, 22, "#667eea", 30, 15);
  const StylePtr chart_style = centred_style("ChartHeading", bold, 20, 18, "#2d3748", 12, 10);

  document::Story story;
  story.emplace_back(document::Spacer{1, 60});
  story.emplace_back(
      Paragraph{markup_of(display_name) + " - " + markup_of(_t(deps, "dashboard.analysis_report", "Analysis Report")),
                title_style});
  story.emplace_back(document::Spacer{1, 10});
  story.emplace_back(Paragraph{markup_of(_t(deps, "dashboard.report_date", "Report Date")) + ": " +
                                   py::strftime(py::now_local(), date_format(deps)),
                               info_style});
  story.emplace_back(document::Spacer{1, 60});

  TempPictures pictures;
  for (std::size_t g = 0; g < grouped_data.size(); ++g) {
    const Json& group = grouped_data[g];
    story.emplace_back(Paragraph{markup_of(required(group, "name")), group_style});
    story.emplace_back(document::Spacer{1, 0.2 * kInch});
    const Json& stats = member_or_null(group, "stats");
    // Missing, null and empty statistics all end here: neither the grid nor the gap below it is
    // added.
    if (py::truthy(stats)) {
      story.emplace_back(create_stats_table_for_pdf(stats, regular));
      story.emplace_back(document::Spacer{1, 0.3 * kInch});
    }
    const Json& charts = member_or_null(group, "charts");
    // An absent "charts" reads as null and means no charts, but "charts": null is present without
    // being a list and throws. This stands outside the try below, so it ends the whole report.
    if (group.contains("charts") && !charts.is_array()) throw py::TypeError("charts must be a list");
    for (const Json& chart : charts.is_array() ? charts : Json::array()) {
      // Each chart has its own try. The story is touched only by the last statement in it, so a
      // failure at any earlier step leaves no heading or half-filled block behind.
      try {
        const Json& raw = required(chart, "json");
        const Json figure_json = raw.is_string() ? json::loads(raw.get<std::string>()) : raw;
        if (!figure_json.is_object()) throw py::ValueError("The figure must be an object");
        Json data = member_or_null(figure_json, "data");
        Json layout = member_or_null(figure_json, "layout");
        // A missing or null member gets its empty form, so {"data": [...]} alone is a valid
        // figure; a member of another wrong type, such as "data": 5, is refused below.
        if (data.is_null()) data = Json::array();
        if (layout.is_null()) layout = Json::object();
        if (!data.is_array() || !layout.is_object()) throw py::ValueError("Invalid figure: data must be a list, layout an object");
        // Only data: pictures of the layout are kept; the renderer fetches nothing.
        const Json figure = browser::without_remote_images(Json{{"data", std::move(data)}, {"layout", std::move(layout)}});
        const auto& to_png = _require_dep(deps, &PdfExportDeps::figure_to_png, "figure_to_png");
        std::string png = to_png(figure, 1000, 600, 2.0);
        // Must come before the picture block is filled: there the bytes are moved out of `png`,
        // and a later write would find nothing to store.
        pictures.write(fs::path(kTempDir) / ("chart_" + os::uuid4_hex() + ".png"), png);
        const std::string heading = markup_of(required(chart, "title"));
        // Heading and picture form one unit, so a page break cannot separate a chart from its
        // title. The picture box of 8 x 4.8 inches has the same 5:3 proportion as the 1000 x 600
        // drawing, so nothing is stretched.
        document::KeepTogether block;
        block.items.emplace_back(Paragraph{heading, chart_style});
        block.items.emplace_back(document::Spacer{1, 0.1 * kInch});
        block.items.emplace_back(document::Image{std::move(png), 8 * kInch, 4.8 * kInch, document::kAlignCenter});
        block.items.emplace_back(document::Spacer{1, 0.2 * kInch});
        story.emplace_back(std::move(block));
      } catch (const std::exception& e) {
        const Json& id = member_or_null(chart, "id");
        log::print("[WARNING] Chart export hatası (ID: " + (id.is_null() ? std::string("None") : text_of(id)) +
                   "): " + e.what());
      }
    }
    // Breaks stand between groups only: with three groups they follow the first and the second.
    // The first group starts right below the cover, and an empty list yields the cover alone.
    if (g + 1 < grouped_data.size()) story.emplace_back(document::PageBreak{});
  }

  document::DocumentOptions options;
  // Margins are in points. A landscape A4 page of about 842 x 595 leaves 842 - 60 = 782 by 595 -
  // 38 = 557 before padding, room for a 576 x 345.6 picture with its heading.
  options.page_width = kPageWidth;
  options.page_height = kPageHeight;
  options.margin_left = 30;
  options.margin_right = 30;
  options.margin_top = 20;
  options.margin_bottom = 18;
  options.frame_padding = 6;
  options.title = text_of(display_name);
  options.default_font = "DejaVuSans";
  // Fetched outside any try, unlike the picture function: without a print function there is no
  // report to return, so the failure reaches the caller.
  const auto& render = _require_dep(deps, &PdfExportDeps::render_pdf, "render_pdf");
  return render(story, options);
}

}  // namespace vx::delivery::pdf
