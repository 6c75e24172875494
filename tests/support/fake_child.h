// The path of the fake_child program of tests/support (see fake_child_main.cpp), built beside
// the tests that use it.
#pragma once

#include <string>

namespace vx::test_support {

inline std::string fake_child_path() { return VX_FAKE_CHILD; }

}  // namespace vx::test_support
