// Bundles of profiles: any input to a valid bundle, and the active profile.
#include "data/semantic/bundle.h"

#include <gtest/gtest.h>

namespace vx::charts {
namespace {

// Feeds JSON texts to the bundle normaliser and checks the record that comes back: its id, its
// profiles and which of them is active. Whatever the input, the cases expect at least one profile
// and an active id that names one of them. D dumps members in their stored order, so its
// comparisons also check the order of keys.
Json J(const char* text) { return json::loads(text); }
std::string D(const Json& v) { return json::dumps(v, {.ensure_ascii = false}); }

std::vector<std::string> profile_ids(const Json& bundle) {
  std::vector<std::string> ids;
  for (const auto& p : bundle["profiles"]) ids.push_back(p["profile_id"]);
  return ids;
}

TEST(NormalizeSemanticBundle, DefaultBundle) {
  const std::string expected =
      R"({"etl_id": "7", "active_profile_id": "default_profile", "profiles": [{"etl_id": "7", "profile_id": "default_profile", )"
      R"("label": "", "description": "", "default_time_dimension": "", "dimensions": [], "measures": [], "updated_at": ""}], "updated_at": ""})";
  EXPECT_EQ(D(_default_bundle(" 7 ")), expected);
  // The number 7 must come out as the text "7". A "profiles" key that holds null still marks the
  // input as a bundle, so the "label" and "updated_at" beside it do not reach the result.
  for (const char* in : {"null", "[1]", "\"x\"", R"({"profiles": null, "updated_at": "2024", "label": "L"})",
                         R"({"profiles": [], "active_profile_id": "a"})", R"({"profiles": ["x", 1]})",
                         R"({"profiles": {"a": {"label": "A"}}})", R"({"profiles": 5})"}) {
    // A text or number in the list yields the default profile; other non-lists hold no profile.
    Json b = normalize_semantic_bundle(J(in), 7);
    // Two unusable entries still give one profile, since a repeated id is kept once.
    if (std::string(in) == R"({"profiles": ["x", 1]})") {
      EXPECT_EQ(profile_ids(b), std::vector<std::string>{"default_profile"});
      continue;
    }
    EXPECT_EQ(D(b), expected) << in;
  }
  // The argument goes first when no profile was usable; else the record's own id.
  EXPECT_EQ(normalize_semantic_bundle(J(R"({"etl_id": "A", "profiles": []})"), "B")["etl_id"], "B");
  EXPECT_EQ(normalize_semantic_bundle(J(R"({"etl_id": "A", "profiles": []})"))["etl_id"], "A");
}

TEST(NormalizeSemanticBundle, OlderOneModelForm) {
  // With no "profiles" key the record itself is read as the one profile: its label "Sales" gives
  // the id sales, and its "updated_at" also becomes the bundle's.
  const Json b = normalize_semantic_bundle(J(R"({"label": "Sales", "updated_at": "2024-01-02T03:04:05", "dimensions": [{"column": "r"}]})"), "9");
  EXPECT_EQ(b["etl_id"], "9");
  EXPECT_EQ(b["active_profile_id"], "sales");
  EXPECT_EQ(b["updated_at"], "2024-01-02T03:04:05");
  ASSERT_EQ(b["profiles"].size(), 1u);
  EXPECT_EQ(b["profiles"][0]["dimensions"][0]["column"], "r");
  // The model's own members, such as "label", must not stay at the top level of the bundle.
  std::vector<std::string> keys;
  for (const auto& [k, v] : b.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"etl_id", "active_profile_id", "profiles", "updated_at"}));
}

TEST(NormalizeSemanticBundle, ProfilesAndTheActiveOne) {
  // In the first case "Sales" and "sales" both become sales, so the later one is dropped. An
  // active id that matches no profile gives way to the first profile, a here.
  const std::tuple<const char*, std::vector<std::string>, const char*> cases[] = {
      {R"({"profiles": [{"label": "Sales"}, {"label": "sales"}, {"label": "Other"}], "active_profile_id": "other"})",
       {"sales", "other"}, "other"},
      // The stored active profile is compared in identifier form.
      {R"({"profiles": [{"label": "other"}, {"label": "Sales"}], "active_profile_id": " Sales "})", {"other", "sales"}, "sales"},
      {R"({"profiles": [{"label": "a"}, {"label": "b"}], "active_profile_id": "Satış Raporu"})", {"a", "b"}, "a"},
      {R"({"profiles": [{"label": "a"}, {"label": "b"}]})", {"a", "b"}, "a"},
      {R"({"profiles": [{"label": "a"}, {"label": "b"}], "active_profile_id": "ŞŞ"})", {"a", "b"}, "a"},
  };
  for (const auto& [in, ids, active] : cases) {
    const Json b = normalize_semantic_bundle(J(in));
    EXPECT_EQ(profile_ids(b), ids) << in;
    EXPECT_EQ(b["active_profile_id"], active) << in;
    // This takes the raw input, not b, so the function has to normalise by itself.
    EXPECT_EQ(get_active_semantic_profile(J(in))["profile_id"], active) << in;
  }
  // Profiles take the bundle's id unless they carry their own.
  const Json b = normalize_semantic_bundle(J(R"({"etl_id": "A", "profiles": [{"label": "x"}, {"label": "y", "etl_id": "C"}]})"), "B");
  // The record's own id beats the argument here because its profiles are usable; with an empty
  // list "B" won above.
  EXPECT_EQ(b["etl_id"], "A");
  EXPECT_EQ(b["profiles"][0]["etl_id"], "A");
  EXPECT_EQ(b["profiles"][1]["etl_id"], "C");
  // Columns filter every profile.
  const Json cols = normalize_semantic_bundle(
      J(R"({"profiles": [{"label": "x", "dimensions": [{"column": "a"}, {"column": "b"}]}]})"), "", J(R"(["A"])"));
  // "A" matches column a despite the case; b is not in the list and goes.
  EXPECT_EQ(cols["profiles"][0]["dimensions"].size(), 1u);
}

}  // namespace
}  // namespace vx::charts
