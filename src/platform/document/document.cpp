/*
 * Turns a story of paragraphs, images, tables and spacers into one HTML page and has the browser
 * print it to PDF. render_pdf joins the two halves: render_print_html builds the body with its
 * styles, and print_options builds the margins with the header and footer templates. The body goes
 * through flowable_html, which calls table_html for tables and is called back by it for cells that
 * hold further flowables. All lengths are in points until the fit script, which works in CSS
 * pixels. Both halves must take the same margins and padding off the page.
 */
#include "platform/document/document.h"

#include "platform/templates/escape.h"
#include "platform/text/regex.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

namespace vx::document {

namespace {

std::string escape(std::string_view text) { return templates::escape_html(text); }

// Writes a length with three decimals, so 12.5 becomes "12.500pt".
std::string pt(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3fpt", v);
  return buf;
}

std::string base64(std::string_view bytes) {
  // Base64 gives 4 characters for each 3 bytes begun, so 5 bytes need 8. EVP_EncodeBlock also
  // writes a NUL behind them, which falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string png_data_uri(std::string_view png) { return "data:image/png;base64," + base64(png); }

// A value outside the three cases, kAlignLeft included, gives "left".
const char* align_css(int alignment) {
  switch (alignment) {
    case kAlignCenter: return "center";
    case kAlignRight: return "right";
    case kAlignJustify: return "justify";
    default: return "left";
  }
}

// CSS font declarations of a font name: "<family>[-Bold|-Oblique|-Italic|-BoldOblique|-BoldItalic]".
std::string font_css(std::string_view name, std::string_view default_family) {
  std::string family(name);
  bool bold = false, italic = false;
  for (std::string_view suffix : {"-BoldOblique", "-BoldItalic", "-Bold", "-Oblique", "-Italic"}) {
    // The size test leaves a name that is nothing but a suffix whole; it then matches no family
    // and falls back to the default.
    if (family.size() > suffix.size() && family.ends_with(suffix)) {
      family.resize(family.size() - suffix.size());
      bold = suffix.find("Bold") != std::string_view::npos;
      italic = suffix.find("Oblique") != std::string_view::npos || suffix.find("Italic") != std::string_view::npos;
      break;
    }
  }
  const auto& known = known_font_families();
  // The weight and slant were taken off before this check, so they outlive the fallback: an
  // unknown "Foo-Bold" with the default "DejaVuSans" gives DejaVuSans in bold.
  if (std::none_of(known.begin(), known.end(), [&](const FontFamily& f) { return f.name == family; }))
    family = std::string(default_family);
  return "font-family:'" + family + "','DejaVu Sans';font-weight:" + (bold ? "bold" : "normal") +
         ";font-style:" + (italic ? "italic" : "normal") + ";";
}

// The space before and after is set as padding and not as margin. Margins of neighbours would
// collapse into the larger one, while paddings add up: 6pt after one paragraph and 4pt before the
// next leave 10pt.
std::string paragraph_css(const ParagraphStyle& s, std::string_view default_family) {
  std::string css = font_css(s.font_name, default_family);
  css += "font-size:" + pt(s.font_size) + ";line-height:" + pt(s.leading) + ";text-align:" + align_css(s.alignment) +
         ";color:" + css_color(s.text_color) + ";padding-top:" + pt(s.space_before) +
         ";padding-bottom:" + pt(s.space_after) + ";";
  if (s.break_anywhere) css += "word-break:break-all;overflow-wrap:anywhere;";
  return css;
}

// A width of 0 means that no border is drawn on that side.
struct Line {
  double width = 0;
  std::string color;
};

// What one cell looks like once the table's commands have been applied; the values here hold where
// no command touches the cell. The colours and alignments are ready CSS words, while the font is
// still a name for font_css. An empty background writes no background rule.
struct CellLook {
  std::string background;
  std::string color = "#000000";
  std::string align = "left";
  std::string valign = "bottom";
  std::string font;
  double font_size = 10;
  double leading = 12;
  double pad_top = 3, pad_bottom = 3, pad_left = 6, pad_right = 6;
  std::array<Line, 4> border;  // top, right, bottom, left
};

// Changes ASCII letters only, whatever the locale, so that command names and alignments match in
// either case.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Declared ahead because flowable_html and table_html call each other.
std::string table_html(const Table& t, const DocumentOptions& o, double frame_width);

std::string image_html(const Image& img) {
  // Written as !(x > 0) so that a NaN size is caught along with zero and negative ones. Such an
  // image yields no tag at all.
  if (img.png.empty() || !(img.width > 0) || !(img.height > 0)) return "";
  return "<img src=\"" + png_data_uri(img.png) + "\" style=\"width:" + pt(img.width) + ";height:" + pt(img.height) +
         ";object-fit:contain;display:inline-block;vertical-align:top\">";
}

// Appends the HTML of one flowable to out. frame_width is the width in points open to it, which
// table_html uses for a table without a full set of column widths. The classes "p", "keep" and
// "break" get their meaning from the style sheet in render_print_html.
void flowable_html(const Flowable& f, const DocumentOptions& o, double frame_width, std::string& out) {
  std::visit(
      [&](const auto& item) {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, Paragraph>) {
          // A paragraph without a style takes the defaults of ParagraphStyle. The object must live
          // as long as s, which may refer to it.
          const ParagraphStyle fallback;
          const ParagraphStyle& s = item.style ? *item.style : fallback;
          out += "<div class=\"p\" style=\"" + paragraph_css(s, o.default_font) + "\">" + markup_to_html(item.markup) +
                 "</div>\n";
        } else if constexpr (std::is_same_v<T, Spacer>) {
          out += "<div style=\"height:" + pt(std::max(0.0, item.height)) + "\"></div>\n";
        } else if constexpr (std::is_same_v<T, Image>) {
          // line-height:0 takes away the text line around the inline image, which could otherwise
          // make the block taller than the picture.
          out += std::string("<div class=\"keep\" style=\"text-align:") + align_css(item.h_align) + ";line-height:0\">" +
                 image_html(item) + "</div>\n";
        } else if constexpr (std::is_same_v<T, Table>) {
          out += table_html(item, o, frame_width);
        } else if constexpr (std::is_same_v<T, KeepTogether>) {
          out += "<div class=\"keep\">";
          for (const Flowable& inner : item.items) flowable_html(inner, o, frame_width, out);
          // The items were written between the two tags, so the page-break rule of "keep" covers
          // the whole group and not each item by itself.
          out += "</div>\n";
        } else {
          // The last branch takes every type not named above as a page break, so a new kind of
          // flowable needs its own branch before it.
          out += "<div class=\"break\"></div>\n";
        }
      },
      static_cast<const Flowable::variant&>(f));
}

// Works in two passes: first all style commands are applied to a grid of CellLook, then each cell
// is written once with its final look. Commands run in their given order, so where two set the
// same property of a cell the later one wins.
std::string table_html(const Table& t, const DocumentOptions& o, double frame_width) {
  const int nrows = static_cast<int>(t.rows.size());
  int ncols = 0;
  for (const auto& r : t.rows) ncols = std::max(ncols, static_cast<int>(r.size()));
  // The grid is as wide as the longest row or the list of widths, whichever is more. Shorter rows
  // are filled up with empty cells that still get their background and borders.
  ncols = std::max(ncols, static_cast<int>(t.col_widths.size()));
  if (nrows == 0 || ncols == 0) return "";

  std::vector<std::vector<CellLook>> looks(static_cast<std::size_t>(nrows),
                                           std::vector<CellLook>(static_cast<std::size_t>(ncols)));
  for (auto& row : looks)
    for (auto& c : row) c.font = o.default_font;
  // Negative indexes count from the end: with 5 rows, -1 is row 4 and -2 is row 3.
  auto resolve = [](int i, int n) { return i < 0 ? n + i : i; };
  for (const TableCommand& cmd : t.style) {
    // Clamping keeps every index inside looks. A range that reaches past the table ends at its
    // last row or column, and one that is empty after clamping makes the loops below run zero
    // times.
    const int c0 = std::max(0, resolve(cmd.col0, ncols)), c1 = std::min(ncols - 1, resolve(cmd.col1, ncols));
    const int r0 = std::max(0, resolve(cmd.row0, nrows)), r1 = std::min(nrows - 1, resolve(cmd.row1, nrows));
    const std::string op = upper(cmd.op);
    const Line line{cmd.number, css_color(cmd.text)};
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        CellLook& k = looks[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        // The empty fallback makes a colour that css_color refuses clear the background instead of
        // painting a substitute.
        if (op == "BACKGROUND") k.background = css_color(cmd.text, "");
        else if (op == "ROWBACKGROUNDS" && !cmd.colors.empty())
          k.background = css_color(cmd.colors[static_cast<std::size_t>(r - r0) % cmd.colors.size()], "");
        else if (op == "TEXTCOLOR") k.color = css_color(cmd.text);
        else if (op == "ALIGN") {
          const std::string a = upper(cmd.text);
          k.align = a == "CENTER" || a == "CENTRE" ? "center" : a == "RIGHT" ? "right" : "left";
        } else if (op == "VALIGN") {
          const std::string a = upper(cmd.text);
          k.valign = a == "TOP" ? "top" : a == "MIDDLE" ? "middle" : "bottom";
        } else if (op == "FONTNAME" || op == "FONT") k.font = cmd.text;
        else if (op == "FONTSIZE") k.font_size = cmd.number;
        else if (op == "LEADING") k.leading = cmd.number;
        else if (op == "TOPPADDING") k.pad_top = cmd.number;
        else if (op == "BOTTOMPADDING") k.pad_bottom = cmd.number;
        else if (op == "LEFTPADDING") k.pad_left = cmd.number;
        else if (op == "RIGHTPADDING") k.pad_right = cmd.number;
        else if (op == "GRID") k.border = {line, line, line, line};
        else if (op == "BOX" || op == "OUTLINE") {
          // Only cells on the edge of the range get a line, each on its outer side; a corner cell
          // gets two.
          if (r == r0) k.border[0] = line;
          if (c == c1) k.border[1] = line;
          if (r == r1) k.border[2] = line;
          if (c == c0) k.border[3] = line;
        } else if (op == "INNERGRID") {
          // The reverse of BOX: lines go only on sides shared with another cell of the range. Both
          // neighbours set the shared line, and border-collapse in the style sheet merges the two
          // into one.
          if (r > r0) k.border[0] = line;
          if (c < c1) k.border[1] = line;
          if (r < r1) k.border[2] = line;
          if (c > c0) k.border[3] = line;
        } else if (op == "LINEABOVE") k.border[0] = line;
        else if (op == "LINEBELOW") k.border[2] = line;
        else if (op == "LINEBEFORE") k.border[3] = line;
        else if (op == "LINEAFTER") k.border[1] = line;
      }
    }
  }

  // With a positive width for every column the table is as wide as their sum. One open column is
  // enough to make it fill the frame: widths 100, 0 and 0 in a 500pt frame leave 400pt for the two
  // open columns to share.
  double given = 0;
  bool all_given = true;
  for (int c = 0; c < ncols; ++c) {
    const double w = c < static_cast<int>(t.col_widths.size()) ? t.col_widths[static_cast<std::size_t>(c)] : 0;
    if (w > 0) given += w;
    else all_given = false;
  }
  // The class "fit" is what render_print_html searches for and its script selects, so this text
  // has to stay the same in all three places. The margins place the table, since text-align does
  // not move a block: auto on both sides centres it.
  std::string out = std::string("<div") + (t.shrink_to_page ? " class=\"fit\"" : "") + " style=\"text-align:" +
                    align_css(t.h_align) + "\"><table style=\"width:" +
                    (all_given ? pt(given) : pt(frame_width)) + ";margin-left:" +
                    (t.h_align == kAlignLeft ? "0" : "auto") + ";margin-right:" +
                    (t.h_align == kAlignRight ? "0" : "auto") + "\"><colgroup>";
  for (int c = 0; c < ncols; ++c) {
    const double w = c < static_cast<int>(t.col_widths.size()) ? t.col_widths[static_cast<std::size_t>(c)] : 0;
    out += w > 0 ? "<col style=\"width:" + pt(w) + "\">" : "<col>";
  }
  out += "</colgroup>";
  auto w_of = [&](int c) { return c < static_cast<int>(t.col_widths.size()) ? t.col_widths[static_cast<std::size_t>(c)] : 0.0; };
  // The first header_rows rows go into thead, which the browser repeats at the top of each page
  // the table runs on to. A negative count becomes 0, and then row 0 opens tbody directly.
  const int header_rows = std::clamp(t.repeat_rows, 0, nrows);
  for (int r = 0; r < nrows; ++r) {
    if (r == 0 && header_rows > 0) out += "<thead>";
    if (r == header_rows) out += header_rows > 0 ? "</thead><tbody>" : "<tbody>";
    out += "<tr>";
    const auto& row = t.rows[static_cast<std::size_t>(r)];
    for (int c = 0; c < ncols; ++c) {
      const CellLook& k = looks[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      std::string css = font_css(k.font, o.default_font) + "font-size:" + pt(k.font_size) + ";line-height:" +
                        pt(k.leading) + ";color:" + k.color + ";text-align:" + k.align + ";vertical-align:" + k.valign +
                        ";padding:" + pt(k.pad_top) + " " + pt(k.pad_right) + " " + pt(k.pad_bottom) + " " +
                        pt(k.pad_left) + ";";
      if (!k.background.empty()) css += "background:" + k.background + ";";
      // Same order as CellLook::border.
      static const char* sides[4] = {"top", "right", "bottom", "left"};
      for (int i = 0; i < 4; ++i)
        if (k.border[static_cast<std::size_t>(i)].width > 0)
          css += std::string("border-") + sides[i] + ":" + pt(k.border[static_cast<std::size_t>(i)].width) + " solid " +
                 k.border[static_cast<std::size_t>(i)].color + ";";
      std::string content;
      if (c < static_cast<int>(row.size())) {
        const Cell& cell = row[static_cast<std::size_t>(c)];
        if (const auto* s = std::get_if<std::string>(&cell)) {
          // Plain text keeps its spaces and line breaks and does not wrap, and tags in it show as
          // typed. Wrapping and markup need a Paragraph cell.
          css += "white-space:pre;";
          content = escape(*s);
        } else if (const auto* p = std::get_if<Paragraph>(&cell)) {
          const ParagraphStyle fallback;
          content = "<div style=\"" + paragraph_css(p->style ? *p->style : fallback, o.default_font) + "\">" +
                    markup_to_html(p->markup) + "</div>";
        } else if (const auto* img = std::get_if<Image>(&cell)) {
          content = image_html(*img);
        } else {
          // The paddings come off because a nested table may fill this width: a 200pt column with
          // the default 6pt on each side leaves 188pt.
          const double inner = std::max(0.0, (w_of(c) > 0 ? w_of(c) : frame_width) - k.pad_left - k.pad_right);
          for (const Flowable& f : std::get<CellStack>(cell).items) flowable_html(f, o, inner, content);
        }
      }
      out += "<td style=\"" + css + "\">" + content + "</td>";
    }
    out += "</tr>";
  }
  out += "</tbody></table></div>\n";
  return out;
}

}  // namespace

// Serves both as the list of names font_css accepts and as the source of the @font-face rules, so
// a family added here is known to both.
const std::vector<FontFamily>& known_font_families() {
  static const std::vector<FontFamily> families = {
      {"DejaVuSans", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"},
      {"DejaVuSerif", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"},
      {"DejaVuSansMono", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
       "DejaVuSansMono-BoldOblique.ttf"},
  };
  return families;
}

// Passes only "#" with 3 or 6 hex digits; a colour name such as "red" gives the fallback. The
// fallback itself is not checked.
std::string css_color(std::string_view color, std::string_view fallback) {
  static const text::Regex hex("#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})");
  if (hex.fullmatch(color)) return std::string(color);
  return std::string(fallback);
}

// Lets through b, i, u and s tags without attributes, br, and well-formed entities, and escapes
// every other "<", ">" and "&". So "<B>x</B> & &lt; <p>" becomes "<b>x</b> &amp; &lt; &lt;p&gt;".
// Each pattern is tried at the current position, and a match moves i past the whole tag or entity,
// so its characters are not escaped again.
std::string markup_to_html(std::string_view markup) {
  static const text::Regex tag("<(/?)(b|i|u|s)>", text::IGNORECASE);
  static const text::Regex br("<br\\s*/?>", text::IGNORECASE);
  static const text::Regex entity("&(?:[A-Za-z][A-Za-z0-9]{0,31}|#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6});");
  std::string out;
  out.reserve(markup.size() + 16);
  std::size_t i = 0;
  while (i < markup.size()) {
    const char c = markup[i];
    if (c == '<') {
      if (auto m = tag.match(markup, i)) {
        std::string name(m->group(2));
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        out += "<" + std::string(m->group(1)) + name + ">";
        i = static_cast<std::size_t>(m->end());
        continue;
      }
      if (auto m = br.match(markup, i)) {
        out += "<br>";
        i = static_cast<std::size_t>(m->end());
        continue;
      }
      out += "&lt;";
    } else if (c == '&') {
      if (auto m = entity.match(markup, i)) {
        out += m->group(0);
        i = static_cast<std::size_t>(m->end());
        continue;
      }
      out += "&amp;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out.push_back(c);
    }
    ++i;
  }
  return out;
}

std::string render_print_html(const Story& story, const DocumentOptions& o) {
  std::string out;
  out += "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + escape(o.title.empty() ? " " : o.title) +
         "</title><style>\n";
  for (const FontFamily& f : known_font_families()) {
    // One rule for each weight and slant, so that bold and italic text uses its own font file and
    // is not a slanted or thickened regular face.
    const std::pair<const std::string*, const char*> faces[4] = {
        {&f.regular, "font-weight:normal;font-style:normal"},
        {&f.bold, "font-weight:bold;font-style:normal"},
        {&f.italic, "font-weight:normal;font-style:italic"},
        {&f.bold_italic, "font-weight:bold;font-style:italic"}};
    for (const auto& [file, look] : faces)
      out += "@font-face{font-family:'" + f.name + "';src:url('/fonts/" + *file + "');" + look + "}\n";
  }
  out += "html,body{margin:0;padding:0}\n"
         "body{" + font_css(o.default_font, o.default_font) +
         "font-size:10pt;-webkit-print-color-adjust:exact;print-color-adjust:exact}\n"
         ".p{margin:0;overflow-wrap:break-word}\n"
         ".keep{break-inside:avoid}\n"
         ".break{break-after:page;height:0}\n"
         "table{border-collapse:collapse;table-layout:fixed;border-spacing:0}\n"
         "thead{display:table-header-group}\n"
         "tr{break-inside:avoid}\n"
         "td{overflow:visible;box-sizing:border-box}\n"
         "</style></head><body>\n";
  // Must agree with print_options, which adds the padding once to each margin. A 595pt page with
  // 50pt margins and 6pt padding leaves 595 - 100 - 12 = 483pt.
  const double frame_width =
      o.page_width - o.margin_left - o.margin_right - 2 * std::max(0.0, o.frame_padding);
  for (const Flowable& f : story) flowable_html(f, o, frame_width, out);
  // Tables that must not run over two pages are zoomed down to the frame's height once the
  // fonts are in (their height is only known after layout).
  if (out.find("<div class=\"fit\"") != std::string::npos) {
    // The script measures in CSS pixels, 96 to the inch against 72 points, so a frame of 720pt is
    // 960px high.
    const double frame_height_px =
        (o.page_height - o.margin_top - o.margin_bottom - 2 * std::max(0.0, o.frame_padding)) * 96.0 / 72.0;
    char script[512];
    // The zoom is rounded down to three decimals and then cut by another 2 percent: a table of
    // 1200px in a 960px frame gets 0.8 * 0.98 = 0.784. snprintf cuts off what does not fit in the
    // buffer, so a longer script needs a larger one.
    std::snprintf(script, sizeof script,
                  "<script>document.fonts.ready.then(function(){var H=%.3f;"
                  "document.querySelectorAll('div.fit').forEach(function(e){var h=e.getBoundingClientRect().height;"
                  "if(h>H)e.style.zoom=String(Math.floor(H/h*1000)/1000*0.98);});});</script>\n",
                  frame_height_px);
    out += script;
  }
  out += "</body></html>\n";
  return out;
}

browser::PdfOptions print_options(const DocumentOptions& o) {
  browser::PdfOptions p;
  p.page_width = o.page_width;
  p.page_height = o.page_height;
  // The padding becomes part of the margin, so the printed area is the frame that
  // render_print_html laid the story out for.
  const double pad = std::max(0.0, o.frame_padding);
  p.margin_top = o.margin_top + pad;
  p.margin_right = o.margin_right + pad;
  p.margin_bottom = o.margin_bottom + pad;
  p.margin_left = o.margin_left + pad;
  // Chromium does not apply the page's own styles to header and footer templates, so they carry
  // their own. Without the exact colour setting the band's background could be left out in print.
  const std::string base =
      "<style>html,body{margin:0;padding:0}*{-webkit-print-color-adjust:exact;print-color-adjust:exact}</style>";
  const std::string font = "font-family:'DejaVu Sans',sans-serif;";
  // DejaVu's line box of line-height 1 holds its baseline this far above its bottom.
  constexpr double kBaselineFromBottom = 0.154;
  if (o.header) {
    const HeaderBand& h = *o.header;
    std::string t = base + "<div style=\"position:absolute;left:0;top:0;width:" + pt(o.page_width) + ";height:" +
                    pt(p.margin_top) + ";" + font + "\">";
    t += "<div style=\"position:absolute;left:0;top:0;width:100%;height:" + pt(h.height) +
         ";background:" + css_color(h.color, "#2c3e50") + "\"></div>";
    if (!h.logo_png.empty())
      t += "<img src=\"" + png_data_uri(h.logo_png) + "\" style=\"position:absolute;left:" + pt(h.logo_x) + ";top:" +
           pt(h.height - h.logo_bottom - h.logo_height) + ";width:" + pt(h.logo_width) + ";height:" + pt(h.logo_height) +
           ";object-fit:contain\">";
    // Places the text box so that its baseline falls on title_baseline. With height 60, baseline
    // 30 and size 20, top is 60 - 30 - 16.92 = 13.08; the box ends at 33.08 and its baseline lies
    // 3.08 higher, at 30.
    const double top = h.height - h.title_baseline - h.title_size * (1 - kBaselineFromBottom);
    t += "<div style=\"position:absolute;left:0;width:100%;text-align:center;top:" + pt(top) + ";font-size:" +
         pt(h.title_size) + ";line-height:1;white-space:pre;color:" + css_color(h.title_color, "#ffffff") + "\">" +
         escape(h.title) + "</div>";
    if (!h.subtitle.empty()) {
      const double sub_top = h.height - h.subtitle_baseline - h.subtitle_size * (1 - kBaselineFromBottom);
      t += "<div style=\"position:absolute;left:0;width:100%;text-align:center;top:" + pt(sub_top) + ";font-size:" +
           pt(h.subtitle_size) + ";line-height:1;white-space:pre;color:" + css_color(h.title_color, "#ffffff") + "\">" +
           escape(h.subtitle) + "</div>";
    }
    t += "</div>";
    p.header_template = t;
  }
  if (o.footer) {
    const Footer& f = *o.footer;
    std::string t = base + "<div style=\"position:absolute;left:0;bottom:0;width:" + pt(o.page_width) + ";height:" +
                    pt(p.margin_bottom) + ";" + font + "font-size:" + pt(f.text_size) + ";line-height:1;color:#000\">";
    // Footer measures run up from the lower edge of the page, as CSS bottom does, so nothing is
    // turned round here. Half the width is taken off to centre the line on rule_y: at 30 with
    // width 1 it covers 29.5 to 30.5.
    t += "<div style=\"position:absolute;left:" + pt(f.inset) + ";right:" + pt(f.inset) + ";bottom:" +
         pt(f.rule_y - f.rule_width / 2) + ";height:0;border-top:" + pt(f.rule_width) + " solid " +
         css_color(f.rule_color, "#2c3e50") + "\"></div>";
    // The box starts below the baseline by the part of the line under it: baseline 20 and size 10
    // give 18.46.
    const std::string bottom = pt(f.baseline - f.text_size * kBaselineFromBottom);
    if (!f.text.empty())
      t += "<div style=\"position:absolute;left:" + pt(f.inset) + ";bottom:" + bottom + ";white-space:pre\">" +
           escape(f.text) + "</div>";
    t += "<div style=\"position:absolute;right:" + pt(f.inset) + ";bottom:" + bottom + ";white-space:pre\">" +
         escape(f.page_label) + " <span class=\"pageNumber\"></span></div></div>";
    p.footer_template = t;
  }
  return p;
}

// Both calls must get the same options, since the body's layout and the print margins depend on
// each other.
std::string render_pdf(browser::Browser& browser, const Story& story, const DocumentOptions& options) {
  return browser.html_to_pdf(render_print_html(story, options), print_options(options));
}

}  // namespace vx::document
