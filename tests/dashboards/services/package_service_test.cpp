// Dashboard package rules, format and user-chart references.
#include "dashboards/services/package_service.h"

#include <gtest/gtest.h>

namespace vx::dashboards {
namespace {

// Rules are checked from the request scope up to the rights built on it, then the cleaning of an
// imported record, the exported package with its digest and file name, and last the user charts a
// layout refers to. The functions are called directly on JSON literals, with no application or
// stored files. Cleaning and exporting work on copies and leave their input alone, whereas
// remapping chart ids changes the layout in place through its pointer.
Json J(const char* text) { return Json::parse(text); }

// A null pointer leaves the argument out altogether, which differs from an empty one. The query
// text goes into the target as it stands, so callers must percent-encode it; the form value is
// plain text.
web::Request request_with(const char* query_scope, const char* form_scope) {
  web::Request request;
  web::MultiDict form;
  if (form_scope) form.add("scope", form_scope);
  request.set_form(std::move(form), {});
  request.set_target(query_scope ? std::string("/x?scope=") + query_scope : std::string("/x"));
  return request;
}

TEST(DashboardPackageRules, ScopeAndRights) {
  // An empty query value gives way to the form, so "" with "Manager " reads as "manager" after
  // trimming and lower-casing. A query of two spaces is not empty: it wins over the form and then
  // trims to "".
  const std::pair<std::pair<const char*, const char*>, const char*> scopes[] = {
      {{nullptr, nullptr}, "dashboard"},     {{"", "Manager "}, "manager"}, {{"%20MANAGER%20", nullptr}, "manager"},
      {{"dashboard", "manager"}, "dashboard"}, {{"%20%20", "manager"}, ""},
  };
  for (const auto& [in, want] : scopes)
    EXPECT_EQ(request_scope(request_with(in.first, in.second)), want) << (in.first ? in.first : "-") << "|" << (in.second ? in.second : "-");

  const PackageSession admin{Json(1), Json("admin"), false};
  const PackageSession viewing{Json(1), Json("admin"), true};
  const PackageSession capital{Json(1), Json("Admin"), false};
  // The session holds the id as the text "5" while the record has the number 5; ownership must
  // hold across the two types.
  const PackageSession owner{Json("5"), Json("user"), false};
  EXPECT_TRUE(is_manager_scope_admin(admin, std::string("manager")));
  EXPECT_FALSE(is_manager_scope_admin(admin, std::string("dashboard")));
  EXPECT_FALSE(is_manager_scope_admin(viewing, std::string("manager")));
  EXPECT_FALSE(is_manager_scope_admin(capital, std::string("manager")));

  const Json owned = J(R"({"id": "d", "owner_user_id": 5})");
  const Json shared = J(R"({"id": "d"})");
  const Json shared_null = J(R"({"id": "d", "owner_user_id": null})");
  EXPECT_TRUE(may_take_dashboard(owned, owner, "dashboard"));
  EXPECT_TRUE(can_overwrite_dashboard(owned, owner, request_with("manager", nullptr)));
  // Being an administrator is not enough for a dashboard without an owner: the request must also
  // carry the manager scope. A null owner counts as no owner, and the manager scope gives an
  // ordinary user nothing.
  EXPECT_FALSE(may_take_dashboard(shared, admin, "dashboard"));
  EXPECT_FALSE(may_take_dashboard(shared_null, owner, "manager"));
  EXPECT_TRUE(can_export_dashboard(shared, admin, request_with("manager", nullptr)));
  EXPECT_FALSE(can_export_dashboard(owned, viewing, request_with("manager", nullptr)));
}

TEST(DashboardPackageRules, SanitisingForImport) {
  Json raw = J(R"({"id": "x", "owner_user_id": 3, "name": "  Satış  ", "layout": {"a": 1}, "refresh_interval": "30",
                   "load_concurrency": 4, "ai_monitoring_policy": {}, "css": null, "is_default": true})");
  const Json before = raw;
  Json clean = sanitize_dashboard_for_import(raw);
  EXPECT_EQ(raw, before);
  EXPECT_EQ(clean["name"], "Satış");
  // A layout that is not a list is replaced by an empty one, and a missing interaction matrix
  // becomes an empty object. Optional members differ: a null css stays null, and an absent
  // css_preset is not added.
  EXPECT_EQ(clean["layout"], Json::array());
  EXPECT_EQ(clean["interaction_matrix"], Json::object());
  EXPECT_EQ(clean["refresh_interval"], 30);
  EXPECT_TRUE(clean.contains("css") && clean["css"].is_null());
  EXPECT_EQ(clean["is_default"], true);
  for (const char* gone : {"id", "owner_user_id", "load_concurrency", "ai_monitoring_policy", "css_preset"})
    EXPECT_FALSE(clean.contains(gone)) << gone;

  EXPECT_EQ(sanitize_dashboard_for_import(Json::object())["name"], "Imported Dashboard");
  // A blank name is still a text, so it trims to "" and does not take the default that a missing
  // or numeric name gets.
  EXPECT_EQ(sanitize_dashboard_for_import(J(R"({"name": "   "})"))["name"], "");
  EXPECT_EQ(sanitize_dashboard_for_import(J(R"({"name": 12})"))["name"], "Imported Dashboard");

  // Numbers are cut towards zero, so 2.9 gives 2 and -2.9 gives -2, and negative values are kept.
  // Text must be a whole number apart from spaces and a sign: "2.5" and "1_0" give 0.
  const std::pair<Json, std::int64_t> intervals[] = {
      {"2.5", 0}, {2.9, 2}, {-2.9, -2}, {-3, -3}, {"abc", 0}, {nullptr, 0}, {" 15 ", 15}, {true, 1},
      {J("[1]"), 0}, {J(R"({"a": 1})"), 0}, {"", 0}, {"+7", 7}, {"1_0", 0},
  };
  for (const auto& [value, want] : intervals) EXPECT_EQ(package_refresh_interval(value), want) << value.dump();
  EXPECT_EQ(package_refresh_interval(Json(std::numeric_limits<double>::infinity())), 0);
}

TEST(DashboardPackageFormat, PayloadDigestAndText) {
  const Json dashboard = J(R"({"id": 7, "name": "Satış Özeti", "owner_user_id": 2, "layout": [], "b": 1.0, "a": "x/y"})");
  Json package = build_dashboard_export_payload(dashboard, Json("2"), J(R"([{"id": 3}])"), "2024-03-05T14:07:09Z");
  EXPECT_EQ(dashboard["id"], 7) << "the record passed in is unchanged";
  const Json& manifest = package["manifest"];
  // The keys are collected by iteration because their order in the manifest is part of the format,
  // which a lookup by name would not show.
  std::vector<std::string> keys;
  for (auto it = manifest.begin(); it != manifest.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "schema_version", "exported_at", "exported_by_user_id", "source_dashboard_id",
                                            "source_dashboard_name", "dashboard_sha256"}));
  EXPECT_EQ(manifest["source_dashboard_id"], "7");
  EXPECT_EQ(manifest["exported_by_user_id"], "2");
  EXPECT_FALSE(package["dashboard"].contains("id"));
  EXPECT_EQ(package["dependencies"]["user_charts"], J(R"([{"id": 3}])"));

  // The digest: SHA-256 of the sorted one-line text (checked against the same text written by
  // hand), independent of member order and of the id, and of the export time.
  EXPECT_EQ(dashboard_sha256(J(R"({"a": "x/y", "b": 1.0})")),
            dashboard_sha256(J(R"({"b": 1.0, "a": "x/y"})")));
  // The members are in another order and the id differs, while the content is the same, so the
  // digest must not move. Changing b from 1.0 to 2.0 afterwards must move it.
  Json reordered = J(R"({"layout": [], "owner_user_id": 2, "name": "Satış Özeti", "id": "other", "a": "x/y", "b": 1.0})");
  Json again = build_dashboard_export_payload(reordered, Json(2), Json::array(), "2025-01-01T00:00:00.000001Z");
  EXPECT_EQ(again["manifest"]["dashboard_sha256"], manifest["dashboard_sha256"]);
  reordered["b"] = 2.0;
  EXPECT_NE(build_dashboard_export_payload(reordered, Json(2), Json::array())["manifest"]["dashboard_sha256"], manifest["dashboard_sha256"]);
  // echo -n '{"a": "x/y", "b": 1.0}' | sha256sum
  EXPECT_EQ(dashboard_sha256(J(R"({"b": 1.0, "a": "x/y"})")), "2448378cc2d89ef19eba9a9f80b170f2f324dd25adf851f5fbdd0a13160f23ed");
  EXPECT_EQ(manifest["dashboard_sha256"].get<std::string>().size(), 64u);

  const std::string text = dashboard_package_text(package);
  EXPECT_NE(text.find("\"name\": \"Satış Özeti\""), std::string::npos) << "non-ASCII written as it is";
  // Position 1 means directly after the opening brace, which fixes the manifest as the first
  // member and the indentation at two spaces.
  EXPECT_EQ(text.find("\n  \"manifest\": {\n    \"format\": \"vexorant-dashboard-package\",\n"), 1u);
  EXPECT_NE(text.back(), '\n');

  // Turkish letters become their plain Latin forms and a run of other characters becomes one
  // underscore, as " / " does in the next name. When nothing usable is left, as with "../..", the
  // name falls back to "dashboard".
  EXPECT_EQ(dashboard_package_file_name(J(R"({"name": "Satış Özeti 2024"})")), "Satis_Ozeti_2024.vxdash.json");
  EXPECT_EQ(dashboard_package_file_name(J(R"({"name": "Q1 / Q2 sales"})")), "Q1_Q2_sales.vxdash.json");
  for (const char* empty : {R"({"name": ""})", R"({"name": "   "})", R"({"name": "日本"})", R"({})", R"({"name": "../.."})"})
    EXPECT_EQ(dashboard_package_file_name(J(empty)), "dashboard.vxdash.json") << empty;
}

TEST(DashboardPackageFormat, UserChartReferences) {
  Json layout = J(R"([
      {"data-widget-type": "Chart", "data-chart-id": "user_12"},
      {"data-widget-type": "Chart", "data-chart-id": "system_12"},
      {"data-widget-type": "Chart", "data-chart-id": "user_abc"},
      {"data-widget-type": "Chart", "data-chart-id": "user_ 007"},
      {"data-widget-type": "chart", "data-chart-id": "user_99"},
      {"data-widget-type": "Slideshow", "data-slideshow-charts": "[\"user_3\", \"system_2\", 5, \"user_12\"]"},
      {"data-widget-type": "Slideshow", "data-slideshow-charts": "not json"},
      {"data-widget-type": "Slideshow", "data-slideshow-charts": "{\"a\": 1}"},
      {"data-widget-type": "Slideshow"},
      "not a widget"])");
  // 12 occurs in a chart and in a slideshow but is listed once, and "user_ 007" reads as 7. The
  // widget type is matched with its case, so the "chart" holding user_99 is passed over.
  EXPECT_EQ(extract_user_chart_ids_from_layout(&layout), (std::set<std::int64_t>{3, 7, 12}));
  EXPECT_TRUE(extract_user_chart_ids_from_layout(nullptr).empty());

  remap_user_chart_ids_in_layout(&layout, J(R"({"user_12": "user_21", "user_3": "user_22", "user_7": "user_1"})"));
  EXPECT_EQ(layout[0]["data-chart-id"], "user_21");
  EXPECT_EQ(layout[1]["data-chart-id"], "system_12");
  EXPECT_EQ(layout[3]["data-chart-id"], "user_ 007") << "only the plain decimal form is rewritten";
  EXPECT_EQ(layout[4]["data-chart-id"], "user_99");
  // The slideshow's list is written back as JSON text with its entries as texts, so 5 becomes "5"
  // and the unmapped "system_2" stays. Text that does not parse, is no list or is missing becomes
  // "[]".
  EXPECT_EQ(layout[5]["data-slideshow-charts"], "[\"user_22\", \"system_2\", \"5\", \"user_21\"]");
  EXPECT_EQ(layout[6]["data-slideshow-charts"], "[]");
  EXPECT_EQ(layout[7]["data-slideshow-charts"], "[]");
  EXPECT_EQ(layout[8]["data-slideshow-charts"], "[]");
  EXPECT_EQ(layout[9], "not a widget");
}

}  // namespace
}  // namespace vx::dashboards
