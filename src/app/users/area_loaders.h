// What the users area shows of other areas' stores: the subject list of the user form and the
// setup checklist of the administrator dashboard. The owners of those files build on the users
// area (the signed-in user, the user store), so the users area does not call them: the server
// hands their loaders over at start-up, before serving.
#pragma once

#include "platform/json/json.h"

#include <functional>
#include <string>
#include <vector>

namespace vx::users {

struct AreaLoaders {
  std::function<vx::json::Json()> load_subjects;       // the subject list (subjects area)
  std::function<vx::json::Json()> load_db_config;      // the connection registry (data sources)
  std::function<vx::json::Json()> load_charts_config;  // the system chart list (subjects area)
  std::function<vx::json::Json()> load_dashboards;     // dashboards.json (dashboard store)
  // The configuration files the loaders read. Given, the checklist is kept while none of them
  // (nor the company profile) changes; empty, it is computed for every page.
  std::vector<std::string> files;
};

void set_area_loaders(AreaLoaders loaders);
// A copy of the loaders handed over; throws std::logic_error before set_area_loaders.
AreaLoaders area_loaders();

}  // namespace vx::users
