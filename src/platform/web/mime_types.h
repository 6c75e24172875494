// Media types of files by their name's extension.
#pragma once

#include <string>
#include <string_view>

namespace vx::web {

// "style.css" -> "text/css"; "application/octet-stream" for unknown extensions.
std::string guess_mimetype(std::string_view filename);

// The Content-Type for a media type: text types (and JavaScript, XML) get "; charset=utf-8".
std::string content_type_for(std::string_view mimetype);

}  // namespace vx::web
