// Image types by their leading bytes.
#include "app/users/logo_type.h"

#include <fstream>

namespace vx::users {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An XML text whose first element is <svg>: prolog, comments and a document type may come first.
bool is_svg(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Each pass drops white space and one leading construct, so the text shrinks until something
  // else comes first. For `<?xml version="1.0"?> <!-- a --><svg>` two passes remove the prolog and
  // the comment, and the third stops at `<svg`.
  for (;;) {
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    auto skip_past = [&](std::string_view end) {
      std::size_t at = text.find(end);
      // A construct with no end in the text, even one cut off by the sniffing limit, makes the
      // text no SVG.
      if (at == std::string_view::npos) return false;
      text.remove_prefix(at + end.size());
      return true;
    };
    if (text.starts_with("<?xml")) {
      if (!skip_past("?>")) return false;
    } else if (text.starts_with("<!--")) {
      if (!skip_past("-->")) return false;
    } else if (text.starts_with("<!DOCTYPE")) {
      if (!skip_past(">")) return false;
    } else {
      break;
    }
  }
  // Five characters are needed because text[4] is read next; that character rules out longer names
  // such as `<svgx>`.
  if (!text.starts_with("<svg") || text.size() < 5) return false;
  const char next = text[4];
  return space(next) || next == '>' || next == '/';
}

}  // namespace

std::optional<ImageType> image_type_of(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1A\n")) return ImageType{"image/png"};
  if (b.starts_with("\xFF\xD8\xFF")) return ImageType{"image/jpeg"};
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return ImageType{"image/gif"};
  // Bytes 4 to 7 hold the RIFF size and are not compared; the length test keeps substr(8, 4)
  // within the data.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return ImageType{"image/webp"};
  if (is_svg(b.substr(0, kImageSniffBytes))) return ImageType{"image/svg+xml", true};
  return std::nullopt;
}

void finish_logo_answer(web::Response& answer, const std::filesystem::path& file) {
  std::string leading(kImageSniffBytes, '\0');
  std::ifstream in(file, std::ios::binary);
  in.read(leading.data(), static_cast<std::streamsize>(leading.size()));
  // Cuts the zero padding after a file shorter than the buffer. A file that cannot be opened
  // leaves an empty text, which matches no type and takes the download branch.
  leading.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  answer.headers.set("X-Content-Type-Options", "nosniff");
  std::optional<ImageType> type = image_type_of(leading);
  if (!type) {
    // A file stored before uploads were checked, or put there by hand.
    answer.set_content_type("application/octet-stream");
    answer.headers.set("Content-Disposition", "attachment");
    return;
  }
  answer.set_content_type(type->mimetype);
  if (type->svg) answer.headers.set("Content-Security-Policy", "sandbox");
}

}  // namespace vx::users
