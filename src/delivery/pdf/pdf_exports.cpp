#include "delivery/pdf/pdf_exports.h"

#include "delivery/pdf/dashboard_pdf.h"

#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/templates/escape.h"
#include "platform/text/regex.h"
#include "platform/text/replace.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

namespace vx::delivery::pdf {

namespace {

using text::IGNORECASE;
using text::Regex;
using text::replace_all;

// The text form of any value: none, false, 0 and "" read as "".
std::string text_form(const Json& value) {
  if (!py::truthy(value)) return "";
  return value.is_string() ? value.get<std::string>() : py::str(value);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

document::StylePtr copy_style(const document::StylePtr& style) {
  return std::make_shared<document::ParagraphStyle>(style ? *style : document::ParagraphStyle{});
}

document::Flowable line_break_spacer() { return document::Spacer{1, 12}; }
document::Flowable heading_break_spacer() { return document::Spacer{1, 14}; }

std::string drawable_markup(const std::string& markup);

// Every paragraph of the story is made here, holding only the tags a paragraph draws, so building
// a paragraph never fails and no tag is printed.
document::Paragraph build_paragraph(const std::string& markup, const document::StylePtr& style) {
  return document::Paragraph{drawable_markup(markup), style};
}
document::Paragraph build_flowable(const std::string& markup, const document::StylePtr& style) {
  return build_paragraph(markup, style);
}

std::optional<int> detect_alignment_hint(std::string_view html_fragment) {
  const std::string lower = py::lower(html_fragment);
  struct Group {
    int hint;
    const char* word;
  };
  static const Group groups[] = {{1, "center"}, {2, "right"}, {4, "justify"}};
  for (const Group& g : groups) {
    const std::string w = g.word;
    if (contains(lower, "text-align: " + w) || contains(lower, "text-align:" + w) ||
        contains(lower, "align=\"" + w + "\"") || contains(lower, "align='" + w + "'"))
      return g.hint;
    static const Regex center("\\balign\\s*=\\s*center\\b"), right("\\balign\\s*=\\s*right\\b"),
        justify("\\balign\\s*=\\s*justify\\b");
    const Regex& re = g.hint == 1 ? center : g.hint == 2 ? right : justify;
    if (re.search(lower)) return g.hint;
  }
  return std::nullopt;
}

std::string balance_inline_tag(const std::string& html, std::string_view tag_name) {
  const Regex token("</?" + std::string(tag_name) + ">", IGNORECASE);
  const std::string opener = "<" + std::string(tag_name) + ">";
  std::deque<std::string> balanced;
  int depth = 0;
  for (const text::Match& m : token.finditer(html)) {
    const std::string tok = py::lower(m.group(0));
    if (tok == opener) {
      ++depth;
      balanced.push_back(tok);
    } else if (depth > 0) {
      --depth;
      balanced.push_back(tok);
    }
  }
  std::string out = token.sub(
      [&](const text::Match&) {
        if (balanced.empty()) return std::string();
        std::string next = std::move(balanced.front());
        balanced.pop_front();
        return next;
      },
      html);
  for (int i = 0; i < depth; ++i) out += "</" + std::string(tag_name) + ">";
  return out;
}

// One block: an element p, div or h1-h6 from its opening tag to the first closing tag of the
// same name (letter case aside) after it, as the expression
// (<(p|div|h[1-6])\b[^>]*>)(.*?)(</\2>) with case folding and the dot taking line ends finds
// them left to right. Found here in one pass over the text: the expression itself takes time
// growing with the square of the text on many unclosed tags ("<p>a<p>b...").
struct Block {
  std::size_t start, open_end, close_start, end;
  std::string name;  // lower case
};

std::vector<Block> find_blocks(const std::string& text) {
  static const Regex opener("<(p|div|h[1-6])\\b", IGNORECASE);
  static const Regex closer("</(p|div|h[1-6])>", IGNORECASE);
  std::map<std::string, std::vector<std::size_t>> closers;  // name -> positions, ascending
  for (const text::Match& c : closer.finditer(text))
    closers[py::lower(c.group(1))].push_back(static_cast<std::size_t>(c.start()));
  std::vector<Block> blocks;
  std::size_t pos = 0;
  std::size_t gt = 0;
  bool gt_known = false;
  // Tag heads cannot overlap (each begins with '<'), so one pass finds every place a block may
  // begin; those inside a block already found are passed over.
  for (const text::Match& m : opener.finditer(text)) {
    const auto start = static_cast<std::size_t>(m.start());
    if (start < pos) continue;
    const auto head_end = static_cast<std::size_t>(m.end());
    // The first '>' at or after the tag name ([^>]*> takes everything up to it).
    if (!gt_known || gt < head_end) {
      gt = text.find('>', head_end);
      gt_known = true;
    }
    if (gt == std::string::npos) break;  // no later tag can close either
    std::string name = py::lower(m.group(1));
    const auto& at = closers[name];
    const auto close = std::lower_bound(at.begin(), at.end(), gt + 1);
    if (close == at.end()) continue;
    const std::size_t end = *close + name.size() + 3;
    blocks.push_back({start, gt + 1, *close, end, std::move(name)});
    pos = end;
  }
  return blocks;
}

// --- Markup the paragraphs cannot draw --------------------------------------------------------

// The value of the attribute `name` in a tag's attribute text ("" when absent); quoted in double
// or single quotes, or bare.
std::string attribute_of(std::string_view attributes, std::string_view name) {
  const Regex attr("\\b" + std::string(name) + "\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))", IGNORECASE);
  const auto m = attr.search(attributes);
  if (!m) return {};
  for (int g = 1; g <= 3; ++g)
    if (m->matched(g)) return std::string(m->group(g));
  return {};
}

// Only the tags a paragraph draws stay (b, i, u and s without attributes, the line breaks); every
// other tag goes and its text stays.
std::string drawable_markup(const std::string& markup) {
  static const Regex tag("<(/?)([A-Za-z][A-Za-z0-9]*)\\b([^>]*)>");
  return tag.sub(
      [](const text::Match& m) {
        const std::string name = py::lower(std::string(m.group(2)));
        const std::string rest = py::strip(std::string(m.group(3)));
        if ((name == "b" || name == "i" || name == "u" || name == "s") && rest.empty())
          return "<" + std::string(m.group(1)) + name + ">";
        if (name == "br" && std::string(m.group(1)).empty() && (rest.empty() || rest == "/")) return std::string("<br/>");
        return std::string();
      },
      markup);
}

// A link as its text followed by its address in brackets; the text alone when the link has no
// address or its text is the address.
std::string links_as_text(const std::string& html) {
  static const Regex link("<a\\b([^>]*)>(.*?)</a\\s*>", IGNORECASE | text::DOTALL);
  static const Regex stray("</?a\\b[^>]*>", IGNORECASE);
  static const Regex tags("<[^>]*>");
  const std::string out = link.sub(
      [](const text::Match& m) {
        const std::string href = py::strip(attribute_of(std::string(m.group(1)), "href"));
        const std::string label = std::string(m.group(2));
        if (href.empty() || py::strip(tags.sub("", label)) == href) return label;
        return label + " (" + href + ")";
      },
      html);
  return stray.sub("", out);
}

// The pixel size of a PNG, GIF or JPEG picture; nullopt for anything else.
std::optional<std::pair<int, int>> picture_size(std::string_view b) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n")
    return std::pair{static_cast<int>(byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19)),
                     static_cast<int>(byte(20) << 24 | byte(21) << 16 | byte(22) << 8 | byte(23))};
  if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a"))
    return std::pair{static_cast<int>(byte(6) | byte(7) << 8), static_cast<int>(byte(8) | byte(9) << 8)};
  if (b.size() >= 4 && byte(0) == 0xFF && byte(1) == 0xD8) {
    std::size_t i = 2;
    while (i + 9 < b.size()) {
      if (byte(i) != 0xFF) return std::nullopt;
      const unsigned marker = byte(i + 1);
      const std::size_t length = byte(i + 2) << 8 | byte(i + 3);
      const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (sof) return std::pair{static_cast<int>(byte(i + 7) << 8 | byte(i + 8)), static_cast<int>(byte(i + 5) << 8 | byte(i + 6))};
      if (length < 2) return std::nullopt;
      i += 2 + length;
    }
  }
  return std::nullopt;
}

// An img tag as a placed picture: a base64 data: picture (PNG, GIF or JPEG) at its own size (96
// pixels to the inch) or at its width/height attributes, aspect kept, at most `max_width` wide
// and 400 pt high. nullopt for any other source.
std::optional<document::Image> data_picture(std::string_view tag, double max_width) {
  const std::string src = py::strip(attribute_of(tag, "src"));
  static const Regex data_uri("data:image/(png|gif|jpe?g);base64,(.*)", IGNORECASE | text::DOTALL);
  const auto m = data_uri.fullmatch(src);
  if (!m) return std::nullopt;
  std::optional<std::string> bytes = decode_base64_lenient(m->group(2));
  if (!bytes) return std::nullopt;
  const auto size = picture_size(*bytes);
  if (!size || size->first <= 0 || size->second <= 0) return std::nullopt;
  const double aspect = static_cast<double>(size->second) / size->first;
  double width = size->first * 0.75;
  const auto px = [&](const char* name) -> std::optional<double> {
    try {
      const std::string v = attribute_of(tag, name);
      if (v.empty()) return std::nullopt;
      const double n = std::stod(v);
      return n > 0 && std::isfinite(n) ? std::optional<double>(n * 0.75) : std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  if (const auto w = px("width")) width = *w;
  else if (const auto h = px("height")) width = *h / aspect;
  width = std::min(width, max_width);
  if (width * aspect > 400) width = 400 / aspect;
  return document::Image{std::move(*bytes), width, width * aspect, document::kAlignCenter};
}

// A picture that cannot be placed reads as its alternative text.
std::string pictures_as_text(const std::string& html) {
  static const Regex img("<img\\b[^>]*>", IGNORECASE);
  return img.sub([](const text::Match& m) { return templates::escape_html(attribute_of(std::string(m.group(0)), "alt")); }, html);
}

// One table cell's content as paragraph markup.
std::string cell_markup(const std::string& html) {
  std::string markup = clean_html_formatting(_normalize_pdf_html(Json(pictures_as_text(html))));
  return drawable_markup(replace_all(std::move(markup), "\n", "<br/>"));
}

// A table element as a table of its cells' texts, rows padded to the widest, `width` shared out
// evenly among its columns; a first row of header cells is set in bold on a shaded band. nullopt
// for a table without cells.
std::optional<document::Table> table_of(const std::string& inner, const document::StylePtr& style, double width) {
  static const Regex row("<tr\\b[^>]*>(.*?)</tr\\s*>", IGNORECASE | text::DOTALL);
  static const Regex cell("<(td|th)\\b[^>]*>(.*?)</\\1\\s*>", IGNORECASE | text::DOTALL);
  document::Table table;
  bool header = false;
  std::size_t columns = 0;
  for (const text::Match& r : row.finditer(inner)) {
    std::vector<document::Cell> cells;
    bool all_th = true;
    for (const text::Match& c : cell.finditer(r.group(1))) {
      all_th = all_th && py::lower(std::string(c.group(1))) == "th";
      std::string markup = cell_markup(std::string(c.group(2)));
      if (py::lower(std::string(c.group(1))) == "th" && !markup.empty()) markup = "<b>" + markup + "</b>";
      cells.emplace_back(document::Paragraph{markup, style});
    }
    if (cells.empty()) continue;
    if (table.rows.empty()) header = all_th;
    columns = std::max(columns, cells.size());
    table.rows.push_back(std::move(cells));
  }
  if (table.rows.empty()) return std::nullopt;
  for (auto& r : table.rows)
    while (r.size() < columns) r.emplace_back(document::Paragraph{"", style});
  table.col_widths.assign(columns, width / static_cast<double>(columns));
  table.h_align = document::kAlignLeft;
  table.style = {{.op = "GRID", .text = "#cbd5e0", .number = 0.5},
                 {.op = "VALIGN", .text = "TOP"},
                 {.op = "TOPPADDING", .number = 4},
                 {.op = "BOTTOMPADDING", .number = 4}};
  if (header) table.style.push_back({.op = "BACKGROUND", .col0 = 0, .row0 = 0, .col1 = -1, .row1 = 0, .text = "#e2e8f0"});
  table.repeat_rows = header ? 1 : 0;
  return table;
}

// A fragment cut where it holds tables and pictures: the HTML between them, and those in order.
struct Piece {
  enum class Kind { html, table, picture } kind;
  std::string text;
};

std::vector<Piece> embedded_pieces(const std::string& html) {
  static const Regex embedded("<table\\b[^>]*>(.*?)</table\\s*>|<img\\b[^>]*>", IGNORECASE | text::DOTALL);
  std::vector<Piece> pieces;
  std::size_t pos = 0;
  for (const text::Match& m : embedded.finditer(html)) {
    const auto start = static_cast<std::size_t>(m.start());
    if (start > pos) pieces.push_back({Piece::Kind::html, html.substr(pos, start - pos)});
    if (m.matched(1)) pieces.push_back({Piece::Kind::table, std::string(m.group(1))});
    else pieces.push_back({Piece::Kind::picture, std::string(m.group(0))});
    pos = static_cast<std::size_t>(m.end());
  }
  if (pos < html.size()) pieces.push_back({Piece::Kind::html, html.substr(pos)});
  return pieces;
}

}  // namespace

std::string _t(const PdfExportDeps* deps, std::string_view key, std::string_view default_text) {
  try {
    const auto& translate = _require_dep(deps, &PdfExportDeps::t, "t");
    if (!translate) throw std::bad_function_call();
    const Json value = translate(key);
    return value.is_string() ? value.get<std::string>() : py::str(value);
  } catch (...) {
    return std::string(default_text.empty() ? key : default_text);
  }
}

std::string _normalize_pdf_html(const Json& html_text) {
  std::string text = text_form(html_text);
  text = replace_all(std::move(text), "\r\n", "\n");
  text = replace_all(std::move(text), "\r", "\n");
  static const Regex center_open("<\\s*center\\b[^>]*>", IGNORECASE);
  static const Regex center_close("<\\s*/\\s*center\\s*>", IGNORECASE);
  static const Regex br("<br\\s*/?>", IGNORECASE);
  // The content alternatives never match the "</" of the closing tag, so taking them
  // possessively finds the same matches without backtracking over long blank runs.
  static const Regex empty_block("<(p|div)\\b[^>]*>\\s*+(?:&nbsp;|\\s|<br/>)*+\\s*</\\1>", IGNORECASE);
  static const Regex break_run("(<br/>\\s*){4,}", IGNORECASE);
  text = center_open.sub("<div style=\"text-align:center;\">", text);
  text = center_close.sub("</div>", text);
  text = br.sub("<br/>", text);
  text = empty_block.sub("<br/>", text);
  text = break_run.sub("<br/><br/><br/>", text);
  return text;
}

std::string clean_html_formatting(std::string_view input) {
  static const Regex strong("<strong.*?>", IGNORECASE);
  static const Regex em("<em.*?>", IGNORECASE);
  static const Regex lists("</?(ul|ol).*?>", IGNORECASE);
  static const Regex li_open("<li.*?>", IGNORECASE);
  static const Regex li_close("</li>", IGNORECASE);
  static const Regex span("<span.*?>", IGNORECASE);
  static const Regex blocks("</?(p|div|center|h[1-6]).*?>", IGNORECASE);
  std::string text = strong.sub("<b>", input);
  text = replace_all(std::move(text), "</strong>", "</b>");
  text = em.sub("<i>", text);
  text = replace_all(std::move(text), "</em>", "</i>");
  text = lists.sub("", text);
  text = li_open.sub("\n&nbsp;&nbsp;\u2022 ", text);
  text = li_close.sub("", text);
  text = span.sub("", text);
  text = replace_all(std::move(text), "</span>", "");
  text = blocks.sub("", text);
  text = replace_all(std::move(text), "<br/>", "\n");
  text = replace_all(std::move(text), "<br />", "\n");
  text = replace_all(std::move(text), "<br>", "\n");
  text = balance_inline_tag(text, "b");
  text = balance_inline_tag(text, "i");
  return py::strip(text);
}

bool _has_visible_pdf_text(const Json& value) {
  static const Regex inline_tags("</?(b|i)>", IGNORECASE);
  std::string plain = inline_tags.sub("", text_form(value));
  plain = replace_all(std::move(plain), "&nbsp;", " ");
  plain = replace_all(std::move(plain), "\n", " ");
  return !py::strip(plain).empty();
}

std::string _prepare_pdf_text(const Json& text, std::optional<std::int64_t> max_len) {
  std::string value = py::strip(text_form(text));
  if (max_len && *max_len != 0 && static_cast<std::int64_t>(py::len_code_points(value)) > *max_len)
    value = py::rstrip(py::slice(value, std::nullopt, *max_len - 3)) + "...";
  value = replace_all(std::move(value), "&", "&amp;");
  value = replace_all(std::move(value), "<", "&lt;");
  value = replace_all(std::move(value), ">", "&gt;");
  return value;
}

namespace {

// The story of HTML without tables and pictures (the steps of html_to_reportlab_story).
void add_html_story(document::Story& story, const std::string& html, const document::StylePtr& base) {
  const std::string text = _normalize_pdf_html(Json(html));

  const std::size_t first = story.size();
  auto loose_text = [&](const std::string& loose) {
    for (const std::string& piece : py::split(loose, "<br/>")) {
      if (py::strip(piece).empty()) {
        story.push_back(line_break_spacer());
        continue;
      }
      std::string clean = clean_html_formatting(piece);
      if (_has_visible_pdf_text(clean)) story.push_back(build_flowable(clean, base));
    }
  };

  std::size_t pos = 0;
  for (const Block& m : find_blocks(text)) {
    const std::string before = py::strip(std::string_view(text).substr(pos, m.start - pos));
    if (!before.empty()) loose_text(before);
    const std::string tag_name = m.name;
    const std::string content = text.substr(m.open_end, m.close_start - m.open_end);
    auto style = std::make_shared<document::ParagraphStyle>(*base);
    std::optional<int> hint = detect_alignment_hint(std::string_view(text).substr(m.start, m.open_end - m.start));
    if (!hint) hint = detect_alignment_hint(content);
    if (hint) style->alignment = *hint;
    pos = m.end;

    if (tag_name[0] == 'h') {
      std::string clean = clean_html_formatting(content);
      if (!_has_visible_pdf_text(clean)) {
        if (contains(content, "<br/>") || contains(py::lower(content), "&nbsp;")) story.push_back(heading_break_spacer());
        continue;
      }
      if (tag_name == "h1") {
        style->font_size = 16, style->leading = 20, style->space_after = 12;
      } else if (tag_name == "h2") {
        style->font_size = 14, style->leading = 18, style->space_after = 10;
      } else {
        style->font_size = 12, style->leading = 16, style->space_after = 8;
      }
      story.push_back(build_flowable("<b>" + clean + "</b>", style));
      continue;
    }

    std::vector<std::string> parts;
    for (const std::string& piece : py::split(content, "<br/>")) parts.push_back(clean_html_formatting(py::strip(piece)));
    std::vector<std::string> visible;
    for (const std::string& p : parts)
      if (_has_visible_pdf_text(p)) visible.push_back(p);
    if (!visible.empty() && style->alignment != base->alignment) {
      for (std::size_t i = 0; i < visible.size(); ++i) {
        if (i > 0) story.push_back(document::Spacer{1, 4});
        story.push_back(build_flowable(visible[i], style));
      }
    } else if (!visible.empty() && contains(content, "<br/>")) {
      std::string joined;
      for (std::size_t i = 0; i < visible.size(); ++i) joined += (i > 0 ? "<br/>" : "") + visible[i];
      story.push_back(build_flowable(joined, style));
    } else {
      for (const std::string& p : parts) {
        if (_has_visible_pdf_text(p)) story.push_back(build_flowable(p, style));
        else story.push_back(line_break_spacer());
      }
    }
  }
  const std::string after = py::strip(std::string_view(text).substr(pos));
  if (!after.empty()) loose_text(after);

  if (story.size() == first && !py::strip(text).empty()) {
    std::string clean = clean_html_formatting(text);
    if (_has_visible_pdf_text(clean)) story.push_back(build_flowable(clean, base));
  }
}

}  // namespace

document::Story html_to_reportlab_story(const Json& html_text, const document::StylePtr& default_style,
                                        std::optional<double> full_width) {
  document::Story story;
  if (!py::truthy(html_text)) return story;
  const document::StylePtr base = default_style ? default_style : copy_style(nullptr);
  // Scripts and style sheets are code, not text: dropped with their content.
  static const Regex code_elements("<(script|style)\\b[^>]*>.*?</\\1\\s*>", IGNORECASE | text::DOTALL);
  // A quotation is a block of its text; a link its text and address.
  static const Regex quote_open("<blockquote\\b[^>]*>", IGNORECASE);
  static const Regex quote_close("</blockquote\\s*>", IGNORECASE);
  std::string text = code_elements.sub("", text_form(html_text));
  text = quote_close.sub("</div>", quote_open.sub("<div>", text));
  text = links_as_text(text);
  // Pictures and tables fit the frame they are given (480 pt without one).
  const double picture_width = full_width && *full_width > 0 ? *full_width : 480.0;
  for (const Piece& piece : embedded_pieces(text)) {
    if (piece.kind == Piece::Kind::table) {
      if (auto table = table_of(piece.text, base, picture_width)) {
        story.push_back(std::move(*table));
        story.push_back(document::Spacer{1, 6});
      } else {
        add_html_story(story, piece.text, base);
      }
    } else if (piece.kind == Piece::Kind::picture) {
      if (auto picture = data_picture(piece.text, picture_width)) story.push_back(std::move(*picture));
      else add_html_story(story, pictures_as_text(piece.text), base);
    } else {
      add_html_story(story, piece.text, base);
    }
  }
  return story;
}

document::Table create_stats_table_for_pdf(const Json& stats, std::string_view font_name) {
  if (!stats.is_array()) throw py::TypeError("stats must be a list");
  if (stats.empty()) throw std::invalid_argument("a statistics table needs at least one entry");
  document::Table table;
  table.col_widths = {120, 80, 120, 80, 120, 80};
  std::vector<document::Cell> row;
  const std::size_t n = stats.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Json& entry = stats[i];
    if (!entry.is_object()) throw py::TypeError("a statistic must be an object");
    auto title = entry.find("title");
    auto value = entry.find("value");
    row.emplace_back(title == entry.end() ? std::string() : title->is_string() ? title->get<std::string>() : py::str(*title));
    row.emplace_back(value == entry.end() ? std::string("0") : value->is_string() ? value->get<std::string>() : py::str(*value));
    if (row.size() == 6 || i == n - 1) {
      while (row.size() < 6) row.emplace_back(std::string());
      table.rows.push_back(std::move(row));
      row.clear();
    }
  }
  const std::string font(font_name);
  table.style = {
      {.op = "BACKGROUND", .col0 = 0, .row0 = 0, .col1 = -1, .row1 = 0, .text = "#e2e8f0"},
      {.op = "BACKGROUND", .col0 = 0, .row0 = 1, .col1 = -1, .row1 = -1, .text = "#f7fafc"},
      {.op = "ALIGN", .text = "CENTER"},
      {.op = "FONTNAME", .text = font},
      {.op = "FONTSIZE", .number = 10},
      {.op = "BOTTOMPADDING", .number = 8},
      {.op = "TOPPADDING", .number = 8},
      {.op = "GRID", .text = "#cbd5e0", .number = 0.5},
  };
  return table;
}

std::string report_primary_color(const Json& color) {
  if (!color.is_string()) return "#2c3e50";
  return document::css_color(color.get<std::string>(), "#2c3e50");
}

}  // namespace vx::delivery::pdf
