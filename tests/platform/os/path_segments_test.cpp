// The lexical splitting that directory normalisation and the containment of client-given names
// share: which parts are dropped and which are kept for the caller.
#include "platform/os/path_segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(PathSegments, EmptyAndDotPartsGoDotDotStays) {
  using V = std::vector<std::string>;
  const std::pair<const char*, V> cases[] = {
      {"", {}},
      {"/", {}},
      {"a", {"a"}},
      {"/a/b", {"a", "b"}},
      {"a//./b/", {"a", "b"}},
      {"./../a/..", {"..", "a", ".."}},
      {"...", {"..."}},
      {".hidden/x", {".hidden", "x"}},
      {"a\\b/c", {"a\\b", "c"}},  // only "/" separates
  };
  for (const auto& [text, expected] : cases) {
    V got;
    for (auto part : vx::os::path_segments(text)) got.emplace_back(part);
    EXPECT_EQ(got, expected) << text;
  }
}
