// Helpers shared by the SQL wrapper tests: a private temporary folder and a fail-hook reset.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/sql/fail_hook.h"
#include "support/temp_dir.h"

namespace vx::sql::testing {

using TempDir = vx::test_support::TempDir;

// Removes the process-wide fail hook when the test ends, whatever happens.
struct FailHookReset {
  ~FailHookReset() { set_fail_hook({}); }
};

}  // namespace vx::sql::testing
