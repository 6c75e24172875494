// The HTML table of a frame as the frame library's to_html writes it: a table element with
// border and the class "dataframe" plus the given classes, a thead row of column names
// (after an empty cell when row labels are shown), one tbody row per frame row with the
// labels in th cells, cell texts escaped (&, <, >), two blanks of indent per level.
#pragma once

#include "platform/frame/display_format.h"
#include "platform/frame/frame.h"

#include <string>

namespace vx::frame {

struct HtmlOptions {
  DisplayOptions display;
  std::string classes;  // added after "dataframe"
  int border = 1;
  bool escape = true;
};

std::string to_html(const Frame& df, const HtmlOptions& options = {});

}  // namespace vx::frame
