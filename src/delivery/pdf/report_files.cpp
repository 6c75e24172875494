/*
 * Turns values into text, escapes markup, reads the logo and keeps a call's picture files on a
 * list that the destructor empties from disk.
 */
#include "delivery/pdf/report_files.h"

#include "platform/py/str.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vx::delivery::pdf {

std::string text_of(const json::Json& value) { return value.is_string() ? value.get<std::string>() : py::str(value); }

std::string text_or_empty(const json::Json& value) { return py::truthy(value) ? text_of(value) : std::string(); }

namespace fs = std::filesystem;

TempPictures::~TempPictures() {
  for (const fs::path& p : paths_) {
    // The error_code form of remove reports failure without throwing, so one file that cannot be
    // removed does not stop the others.
    std::error_code ec;
    fs::remove(p, ec);
  }
}

void TempPictures::write(const fs::path& file, const std::string& png) {
  // Recorded before the file is opened, so a write that throws below still leaves the path listed
  // for removal.
  paths_.push_back(file);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  // Closing flushes the buffer, so the check after it also catches a disk error that write() had
  // not yet met.
  out.close();
  if (!out) throw std::runtime_error("Cannot write " + file.string());
}

std::string company_logo_png(const fs::path& base_dir) {
  const fs::path logo = base_dir / "static" / "images" / "company_logo.png";
  std::error_code ec;
  if (!fs::is_regular_file(logo, ec)) return {};
  std::ifstream in(logo, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string png = s.str();
  if (png.size() <= 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
  return png;
}

std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out.push_back(c);
  }
  return out;
}

}  // namespace vx::delivery::pdf
