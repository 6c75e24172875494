// The company logo's type, told by its leading bytes rather than by its name: PNG, JPEG, GIF,
// WebP or SVG. The logo is always stored under one name, so it is served with the type of what
// it holds, never sniffed, and an SVG logo only in a sandbox (its scripts never run in the
// application's origin).
#pragma once

#include "platform/web/response.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx::users {

struct ImageType {
  std::string mimetype;
  bool svg = false;
};

// How many leading bytes image_type_of needs at most.
inline constexpr std::size_t kImageSniffBytes = 4096;

// The type of an image from its first bytes; nullopt for anything else.
std::optional<ImageType> image_type_of(std::string_view leading);

// The answer of the stored logo file: its own type, nosniff, and for SVG a sandboxing
// Content-Security-Policy. A file that is no image is sent as a download.
void finish_logo_answer(web::Response& answer, const std::filesystem::path& file);

}  // namespace vx::users
