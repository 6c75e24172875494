// The column profile of a data frame: its columns grouped by kind (numbers, date-times, the
// rest) and ranked as time axis, measure and series candidates by their names.
#pragma once

#include "charts/common/column_profile.h"
#include "platform/frame/frame.h"

#include <string>
#include <utility>
#include <vector>

namespace vx::charts::code {

// A weight and the words (matched as substrings of the lower-cased name) that earn it.
using KeywordGroup = std::pair<int, std::vector<std::string>>;

// `cols_in` ordered by the summed weights of the groups each name matches, less 0.001 per
// position, highest first; equal scores keep their order.
std::vector<std::string> _rank(const std::vector<std::string>& cols_in, const std::vector<KeywordGroup>& keyword_groups);

// Numbers (booleans included), date-times (then text columns whose sample of up to 300 values
// looks like dates: at least 0.4 match "dd-d" shapes and at least 0.7 parse), the rest as
// categories; time_pref over the date-times and the number columns named like a year, month,
// week or day. Reads the frame only; a frame without columns gives empty lists.
ColumnProfile infer_profile(const vx::frame::Frame& df);

}  // namespace vx::charts::code
