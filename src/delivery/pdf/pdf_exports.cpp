#include "delivery/pdf/pdf_exports.h"

#include "platform/py/errors.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"
#include "platform/text/regex.h"
#include "platform/text/replace.h"

#include <algorithm>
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

// Every paragraph of the story is made here. The document builder shows markup it cannot
// render as text, so building a paragraph never fails.
document::Paragraph build_paragraph(const std::string& markup, const document::StylePtr& style) {
  return document::Paragraph{markup, style};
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

document::Story html_to_reportlab_story(const Json& html_text, const document::StylePtr& default_style,
                                        std::optional<double> /*full_width*/) {
  document::Story story;
  if (!py::truthy(html_text)) return story;
  const document::StylePtr base = default_style ? default_style : copy_style(nullptr);
  // Scripts and style sheets are code, not text: dropped with their content.
  static const Regex code_elements("<(script|style)\\b[^>]*>.*?</\\1\\s*>", IGNORECASE | text::DOTALL);
  const std::string text = _normalize_pdf_html(code_elements.sub("", text_form(html_text)));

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

  if (story.empty() && !py::strip(text).empty()) {
    std::string clean = clean_html_formatting(text);
    if (_has_visible_pdf_text(clean)) story.push_back(build_flowable(clean, base));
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
