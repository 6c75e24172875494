// The subjects area's loaders of subjects.json and charts_config.json on a temporary
// installation: what each file shape gives.
#include "app/foundation/directories.h"
#include "data/subjects/chart_store.h"
#include "data/subjects/subject_store.h"
#include "support/fixture_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vx::subjects {
namespace {

using vx::json::Json;

class Installation : public ::testing::Environment {
 public:
  void SetUp() override {
    foundation::StartupInputs in;
    in.vexorant_env = "production";
    in.vexorant_base_dir = base.str();
    in.vexorant_resource_dir = (base.path / "resources").string();
    in.executable = "/nonexistent/vx/vexorant";
    in.working_dir = "/";
    foundation::init(in, [](const std::string&) {});
  }
  test_support::TempDir base{"vx-subjects"};
};
Installation* const g_installation =
    static_cast<Installation*>(::testing::AddGlobalTestEnvironment(new Installation));

void put_config(const std::string& name, const std::optional<std::string>& content) {
  test_support::put_file(g_installation->base.path / "config" / name, content);
}

TEST(SubjectStores, WhatEachFileShapeGives) {
  struct Case {
    std::optional<std::string> file;  // nullopt: no file
    Json subjects_data, subjects;
  } subject_cases[] = {
      {std::nullopt, {{"subjects", Json::array()}}, Json::array()},
      {R"({"subjects": [{"id": 2, "name": "B"}, {"id": 1}], "extra": true})",
       {{"subjects", {{{"id", 2}, {"name", "B"}}, {{"id", 1}}}}, {"extra", true}},
       {{{"id", 2}, {"name", "B"}}, {{"id", 1}}}},
      {R"({"other": 1})", {{"other", 1}}, Json::array()},
      {R"({"subjects": {"id": 1}})", {{"subjects", {{"id", 1}}}}, Json::array()},
      {"{damaged", {{"subjects", Json::array()}}, Json::array()},
  };
  for (const auto& c : subject_cases) {
    put_config("subjects.json", c.file);
    EXPECT_EQ(load_subjects_data(), c.subjects_data) << c.file.value_or("(none)");
    EXPECT_EQ(load_subjects(), c.subjects) << c.file.value_or("(none)");
  }

  const std::pair<std::optional<std::string>, Json> chart_cases[] = {
      {std::nullopt, Json::array()},
      {R"({"charts": [{"id": 1, "chart_code": "fig = 1", "order": 2}, {"id": 2}, "odd"]})",
       {{{"id", 1}, {"order", 2}}, {{"id", 2}}, "odd"}},
      {R"({"charts": "none"})", Json::array()},
      {R"([1, 2])", Json::array()},
  };
  for (const auto& [file, charts] : chart_cases) {
    put_config("charts_config.json", file);
    EXPECT_EQ(load_charts_config(), charts) << file.value_or("(none)");
  }
}

}  // namespace
}  // namespace vx::subjects
