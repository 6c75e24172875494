// Paged report documents as data, printed to PDF by the managed Chromium (platform/browser).
//
// A document is a story: a list of flowables (paragraphs in a small inline markup, spacers,
// tables, images, blocks kept together, page breaks) laid out on pages of one size with margins,
// and a page decoration drawn on every page (a coloured header band with a logo and a title, a
// footer rule with a text and the page label "<label> N"). The story stays plain data, so what a
// report composes can be checked before anything is rendered; `render_print_html` turns it into
// print HTML and `render_pdf` prints it.
//
// Lengths are points (1/72 inch). Paragraph markup: <b>, <i>, <u>, <s> (without attributes), the
// line breaks <br/>, <br>, <br />, and character entities; anything else is shown as text
// (escaped), so no markup makes a document fail and no attribute, link or script of a user's
// text reaches the printed page. Fonts are TrueType files
// embedded from `DocumentOptions::fonts_dir` (DejaVu by default; a font name the document does not
// know is set in the default family).
#pragma once

#include "platform/browser/browser.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vx::document {

// Alignment codes of paragraphs: 0 left, 1 centre, 2 right, 4 justify.
inline constexpr int kAlignLeft = 0;
inline constexpr int kAlignCenter = 1;
inline constexpr int kAlignRight = 2;
inline constexpr int kAlignJustify = 4;

struct ParagraphStyle {
  std::string name = "Normal";
  std::string font_name = "DejaVuSans";  // "<family>" or "<family>-Bold"
  double font_size = 10;
  double leading = 12;
  int alignment = kAlignLeft;
  double space_before = 0;
  double space_after = 0;
  std::string text_color = "#000000";  // "#rgb" or "#rrggbb"; anything else is black
  bool break_anywhere = false;         // lines may break between any two characters

  bool operator==(const ParagraphStyle&) const = default;
};

// Styles are shared by pointer: paragraphs set in the same style hold the same object, a changed
// copy is a new object.
using StylePtr = std::shared_ptr<const ParagraphStyle>;

struct Paragraph {
  std::string markup;
  StylePtr style;
};

struct Spacer {
  double width = 1;
  double height = 0;
};

// A PNG drawn into a box of `width` x `height` with its aspect ratio kept, centred in the box.
struct Image {
  std::string png;
  double width = 0;
  double height = 0;
  int h_align = kAlignCenter;  // position of the box in the frame: 0 left, 1 centre, 2 right
};

struct PageBreak {};

struct Flowable;
// Flowables stacked top to bottom inside one table cell, laid out to the cell's width.
struct CellStack {
  std::vector<Flowable> items;
};

// One cell: a plain text (one line, not wrapped), a paragraph (wrapped to the column), an image
// or a stack of flowables (paragraphs, images, tables ...).
using Cell = std::variant<std::string, Paragraph, Image, CellStack>;

// A style command over the cells from (col0, row0) to (col1, row1), both included; negative
// indices count from the end (-1 the last). Commands apply in order, later ones win:
//   BACKGROUND colour; ROWBACKGROUNDS colours (cycled over the rows of the range); TEXTCOLOR
//   colour; ALIGN LEFT|CENTER|CENTRE|RIGHT; VALIGN TOP|MIDDLE|BOTTOM; FONTNAME name; FONTSIZE
//   number; LEADING number; TOPPADDING, BOTTOMPADDING, LEFTPADDING, RIGHTPADDING number;
//   GRID, BOX, INNERGRID, LINEABOVE, LINEBELOW, LINEBEFORE, LINEAFTER number (width) and colour.
struct TableCommand {
  std::string op;
  int col0 = 0;
  int row0 = 0;
  int col1 = -1;
  int row1 = -1;
  std::string text;    // colour, alignment or font name
  double number = 0;   // size, padding or line width
  std::vector<std::string> colors;  // ROWBACKGROUNDS

  bool operator==(const TableCommand&) const = default;
};

// Defaults of cells no command touches: black text in the default family at 10 pt, leading 12,
// left and bottom aligned, paddings 6 left and right and 3 top and bottom, no lines.
struct Table {
  std::vector<std::vector<Cell>> rows;
  std::vector<double> col_widths;  // points; missing or 0: shared out of the rest of the frame
  int repeat_rows = 0;             // leading rows repeated at the top of every page the table spans
  int h_align = kAlignCenter;
  std::vector<TableCommand> style;
  // Drawn smaller, in proportion, when it would be taller than a page's frame; such a table
  // then never runs over two pages.
  bool shrink_to_page = false;
};

// Its flowables stay on one page when they fit on one.
struct KeepTogether {
  std::vector<Flowable> items;
};

struct Flowable : std::variant<Paragraph, Spacer, Table, Image, KeepTogether, PageBreak> {
  using variant::variant;
};

using Story = std::vector<Flowable>;

// The band across the top of every page.
struct HeaderBand {
  double height = 60;
  std::string color = "#2c3e50";
  std::string logo_png;  // empty: no logo
  double logo_x = 20, logo_bottom = 10, logo_width = 100, logo_height = 40;  // box within the band
  std::string title;
  double title_size = 16;
  double title_baseline = 25;  // above the band's lower edge
  std::string title_color = "#ffffff";
  std::string subtitle;  // a second centred line below the title (empty: none)
  double subtitle_size = 10;
  double subtitle_baseline = 15;
};

// The footer: a rule, a text at the left and the page label "<page_label> N" at the right.
struct Footer {
  std::string rule_color = "#2c3e50";
  double rule_width = 2;
  double rule_y = 30;   // above the page's lower edge
  double inset = 30;    // distance of rule, text and label from the left and right edges
  std::string text;
  double text_size = 9;
  double baseline = 15;  // of text and label, above the page's lower edge
  std::string page_label = "Page";
};

struct DocumentOptions {
  double page_width = 841.89;   // A4 landscape
  double page_height = 595.28;
  double margin_left = 20;
  double margin_right = 20;
  double margin_top = 80;       // keeps the content clear of the header band
  double margin_bottom = 40;    // and of the footer
  double frame_padding = 6;     // inside the margins on every side of every page
  std::optional<HeaderBand> header;
  std::optional<Footer> footer;
  std::string title;            // document title (PDF metadata)
  std::string default_font = "DejaVuSans";
};

// The families the builder embeds: name -> files (regular, bold, oblique, bold oblique) under
// fonts_dir; font names of other families are set in DocumentOptions::default_font.
struct FontFamily {
  std::string name;
  std::string regular, bold, italic, bold_italic;
};
const std::vector<FontFamily>& known_font_families();

// The markup of a paragraph as HTML: the inline tags and entities the markup knows, everything
// else escaped.
std::string markup_to_html(std::string_view markup);

// A "#rgb" or "#rrggbb" colour text as it stands, anything else `fallback`.
std::string css_color(std::string_view color, std::string_view fallback = "#000000");

// The HTML document of the story (without the page decoration).
std::string render_print_html(const Story& story, const DocumentOptions& options);

// Chromium's print settings for the options: page size, margins, header and footer templates.
browser::PdfOptions print_options(const DocumentOptions& options);

// Prints the story: render_print_html with print_options through `browser`.
std::string render_pdf(browser::Browser& browser, const Story& story, const DocumentOptions& options);

}  // namespace vx::document
