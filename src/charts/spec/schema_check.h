// A metric spec checked against the table it is drawn from: every column it names must
// exist (ignoring letter case), and sum, avg, min and max need a numeric column.
#pragma once

#include "platform/frame/frame.h"
#include "platform/json/json.h"

#include <string>
#include <vector>

namespace vx::charts {

using Json = vx::json::Json;

// The problems found, as fixed English texts in a fixed order (x dimension, breakout, base
// filters, then per measure its column or aggregation and its filters); empty when the
// metric spec fits. Only the frame's column names and types are read, never its rows.
std::vector<std::string> validate_metric_spec_against_schema(const Json& spec, const vx::frame::Frame& df);

}  // namespace vx::charts
