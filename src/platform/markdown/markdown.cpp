// Markdown over cmark-gfm, with heading ids and the "[TOC]" table of contents.
#include "platform/markdown/markdown.h"

#include "platform/markdown/sanitize.h"
#include "platform/text/slug.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vx::markdown {

namespace {

struct ParserFree {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};

// The buffer cmark returns belongs to the caller. It is freed through the default allocator
// because the parser and the nodes made here use that one.
std::string rendered(cmark_node* node, int options, cmark_llist* extensions) {
  char* html = cmark_render_html(node, options, extensions);
  std::string out(html);
  cmark_get_default_mem_allocator()->free(html);
  return out;
}

// The heading's words as plain text (code spans included, line breaks as blanks).
std::string plain_text(cmark_node* node) {
  std::string out;
  cmark_iter* it = cmark_iter_new(node);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    // Container nodes are reported on entering and on leaving; looking at one of the two is
    // enough. A heading "Use *the* `x` flag" gives "Use the x flag".
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* n = cmark_iter_get_node(it);
    const cmark_node_type t = cmark_node_get_type(n);
    if (t == CMARK_NODE_TEXT || t == CMARK_NODE_CODE) {
      if (const char* lit = cmark_node_get_literal(n)) out += lit;
    } else if (t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK) {
      out += ' ';
    }
  }
  cmark_iter_free(it);
  return out;
}

// Quotes are escaped as well because the result also lands inside id and href attributes.
void append_escaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

struct Heading {
  int level;
  std::string id;
  std::string text;
};

// Each item stays open until the next heading shows whether a deeper list belongs inside it.
// Levels 2, 3, 2 open a list and an item, nest a second list in that item, then close the inner
// list and its parent item before the third item starts.
std::string toc_html(const std::vector<Heading>& headings) {
  std::string out = "<div class=\"toc\">\n";
  std::vector<int> open;  // levels of the open lists
  for (const Heading& h : headings) {
    if (open.empty() || h.level > open.back()) {
      out += "<ul>\n";
      open.push_back(h.level);
    } else {
      out += "</li>\n";
      // The outermost list is never closed here, so a later heading of a higher rank than the
      // first one still lands in it.
      while (open.size() > 1 && h.level < open.back()) {
        out += "</ul>\n</li>\n";
        open.pop_back();
      }
    }
    out += "<li><a href=\"#";
    append_escaped(out, h.id);
    out += "\">";
    append_escaped(out, h.text);
    out += "</a>";
  }
  if (!open.empty()) out += "</li>\n";
  // An inner list sits in an item of its parent, which is closed with it; the outermost list has
  // no such item.
  for (std::size_t i = open.size(); i > 0; --i) out += i > 1 ? "</ul>\n</li>\n" : "</ul>\n";
  out += "</div>\n";
  return out;
}

// cmark prints such a block verbatim only with CMARK_OPT_UNSAFE, so these nodes are of use in
// trusted mode alone. The literal is copied, and the node belongs to the tree once it is inserted.
cmark_node* html_block(const std::string& html) {
  cmark_node* node = cmark_node_new(CMARK_NODE_HTML_BLOCK);
  cmark_node_set_literal(node, html.c_str());
  return node;
}

bool is_toc_marker(cmark_node* paragraph) {
  cmark_node* child = cmark_node_first_child(paragraph);
  // cmark joins neighbouring text nodes when parsing finishes, so a bare "[TOC]" is one text
  // child. Further words or any markup in the paragraph make it an ordinary one.
  if (child == nullptr || cmark_node_next(child) != nullptr || cmark_node_get_type(child) != CMARK_NODE_TEXT)
    return false;
  const char* lit = cmark_node_get_literal(child);
  return lit != nullptr && std::string_view(lit) == "[TOC]";
}

// Every heading becomes its own HTML with an id; every "[TOC]" paragraph the contents.
void add_ids_and_toc(cmark_node* doc, int options, cmark_llist* extensions) {
  // Nodes are collected first and replaced after the walk, since changing the tree under a running
  // iterator is not allowed.
  std::vector<cmark_node*> heading_nodes;
  std::vector<cmark_node*> markers;
  cmark_iter* it = cmark_iter_new(doc);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* n = cmark_iter_get_node(it);
    if (cmark_node_get_type(n) == CMARK_NODE_HEADING) heading_nodes.push_back(n);
    if (cmark_node_get_type(n) == CMARK_NODE_PARAGRAPH && is_toc_marker(n)) markers.push_back(n);
  }
  cmark_iter_free(it);

  std::vector<Heading> headings;
  std::map<std::string, int> used;
  for (cmark_node* h : heading_nodes) {
    Heading entry{cmark_node_get_heading_level(h), heading_id(plain_text(h)), plain_text(h)};
    // The count is kept under the id before its suffix: three headings with the id "setup" get
    // "setup", "setup_1" and "setup_2".
    if (const int seen = used[entry.id]++; seen > 0) entry.id += "_" + std::to_string(seen);
    std::string html = rendered(h, options, extensions);  // "<hN>...</hN>\n"
    std::string id_attr = " id=\"";
    append_escaped(id_attr, entry.id);
    id_attr += '"';
    // Position 3 is just behind "<h2", as heading levels have one digit: "<h2>Setup</h2>" becomes
    // "<h2 id="setup">Setup</h2>".
    html.insert(3, id_attr);
    cmark_node* block = html_block(html);
    cmark_node_replace(h, block);
    // Replacing only unlinks the old node, so it has to be freed here. Its text and HTML were
    // taken above.
    cmark_node_free(h);
    headings.push_back(std::move(entry));
  }
  // Runs after all headings, because a marker may stand before them and the links need the final
  // ids.
  for (cmark_node* m : markers) {
    cmark_node_replace(m, html_block(toc_html(headings)));
    cmark_node_free(m);
  }
}

}  // namespace

std::string heading_id(std::string_view heading_text) {
  std::string id = text::slugify(heading_text);
  return id.empty() ? "section" : id;
}

std::string to_html(std::string_view text, Mode mode) {
  if (text.empty()) return "";
  static std::once_flag registered;
  // The table extension can be looked up by name only after this registration.
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  const bool trusted = mode == Mode::trusted;
  const int options = CMARK_OPT_FOOTNOTES | CMARK_OPT_VALIDATE_UTF8 | (trusted ? CMARK_OPT_UNSAFE : 0);
  std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(options));
  if (cmark_syntax_extension* table = cmark_find_syntax_extension("table"))
    cmark_parser_attach_syntax_extension(parser.get(), table);
  cmark_parser_feed(parser.get(), text.data(), text.size());
  std::unique_ptr<cmark_node, NodeFree> doc(cmark_parser_finish(parser.get()));
  cmark_llist* extensions = cmark_parser_get_syntax_extensions(parser.get());
  // Headings get ids and "[TOC]" is replaced only in trusted mode; in untrusted mode the marker
  // stays as text. The extension list belongs to the parser, which therefore has to live until
  // rendering is done.
  if (trusted) add_ids_and_toc(doc.get(), options, extensions);
  std::string html = rendered(doc.get(), options, extensions);
  return trusted ? html : sanitize_html(html);
}

}  // namespace vx::markdown
