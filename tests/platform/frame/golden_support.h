// Reading frames of the Python-made golden table (tests/fixtures/platform/frame/golden.json)
// and comparing frames cell by cell, floats within a relative tolerance.
#pragma once

#include "golden_codec.h"
#include "platform/frame/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::frame::testing {

// Cases of one kind, read once.
const std::vector<Json>& golden_cases(const std::string& kind);

// Same column names, dtypes, missing cells, values (floats within 1e-9 relative) and row
// labels (a frame without "index" in the golden has labels 0..n-1).
void expect_same_frame(const Frame& got, const Frame& want, const std::string& what);
void expect_same_column(const Column& got, const Column& want, const std::string& what);
// A JSON list of numbers / nulls (NaN) against doubles.
void expect_near_values(const std::vector<double>& got, const Json& want, const std::string& what);

}  // namespace vx::frame::testing
