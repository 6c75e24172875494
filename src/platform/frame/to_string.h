// The plain-text table of a frame, laid out as the frame library's to_string does: a header
// line, one line per row, columns right-aligned and separated by blanks, row labels first
// (left-aligned) unless left out; "Empty DataFrame" with the column and row lists when there
// are no rows or no columns.
#pragma once

#include "platform/frame/display_format.h"
#include "platform/frame/frame.h"

#include <string>

namespace vx::frame {

std::string to_string(const Frame& df, const DisplayOptions& options = {});

}  // namespace vx::frame
