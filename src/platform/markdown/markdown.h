// Markdown to HTML over cmark-gfm: CommonMark with tables, fenced code and footnotes, an id on
// every heading and a table of contents in place of a paragraph holding only "[TOC]".
//
// Two modes:
//   - trusted (our own guides): raw HTML in the text is passed through;
//   - untrusted (text written by users or language models): raw HTML is omitted, links and
//     images with unsafe targets lose them, and the result then passes the HTML allow-list of
//     sanitize.h, so nothing in it can run a script.
#pragma once

#include <string>
#include <string_view>

namespace vx::markdown {

enum class Mode { trusted, untrusted };

// The HTML of `text` (UTF-8; invalid sequences become U+FFFD). Empty text gives "".
std::string to_html(std::string_view text, Mode mode = Mode::trusted);

// The id a heading with this text gets: lower-case ASCII words joined by "-" ("section" when
// nothing is left); repeated ids get "_1", "_2", ... in document order.
std::string heading_id(std::string_view heading_text);

}  // namespace vx::markdown
