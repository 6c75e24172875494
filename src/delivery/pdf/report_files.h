// What the report builders share around their pictures and texts: the landscape page they print
// on, the text forms of values, the temporary picture files of one call (removed when the call
// ends however it ends), writing one, the company logo, and a plain text made safe as paragraph
// markup.
#pragma once

#include "platform/json/json.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vx::delivery::pdf {

// A4 landscape, in points.
inline constexpr double kPageWidth = 841.89;
inline constexpr double kPageHeight = 595.28;

// The text form of a value: strings as they are, others as str() shows them.
std::string text_of(const json::Json& value);
// none, false, 0 and "" read as ""; others by their text form.
std::string text_or_empty(const json::Json& value);

// The picture files one report call wrote; each is removed when the object goes, errors ignored.
class TempPictures {
 public:
  TempPictures() = default;
  TempPictures(const TempPictures&) = delete;
  TempPictures& operator=(const TempPictures&) = delete;
  ~TempPictures();

  // Writes `png` to `file` (created or replaced) and keeps the path for removal. Throws
  // std::runtime_error when the file cannot be written (a partial file is removed all the same).
  void write(const std::filesystem::path& file, const std::string& png);
  const std::vector<std::filesystem::path>& paths() const { return paths_; }

 private:
  std::vector<std::filesystem::path> paths_;
};

// The PNG bytes of BASE_DIR/static/images/company_logo.png, or "" when there is no such regular
// file or it is not a PNG.
std::string company_logo_png(const std::filesystem::path& base_dir);

// `text` with &, < and > written as entities: shown as typed in a paragraph.
std::string escape_markup(std::string_view text);

}  // namespace vx::delivery::pdf
