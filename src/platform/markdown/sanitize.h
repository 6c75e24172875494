// The HTML allow-list for rich text from users and language models. Kept: the tags p, br, b,
// strong, i, em, u, s, span, div, h1-h6, ul, ol, li, blockquote, table, thead, tbody, tr, th,
// td, a, img, with the attributes class, style (without "url(", "expression(" and "@import"),
// align, colspan, rowspan, href and src (http, https, mailto or a relative address; src also
// data:image/), alt and title. Every other tag is dropped; script, style, iframe, object, embed,
// template, noscript, textarea, title, select and xmp are dropped with their content; comments,
// doctypes and processing instructions are dropped. Text is re-escaped and attributes are
// written again in double quotes, so malformed input cannot leave a tag open.
#pragma once

#include <string>
#include <string_view>

namespace vx::markdown {

std::string sanitize_html(std::string_view html);

}  // namespace vx::markdown
