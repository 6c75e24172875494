// Request options for the in-process test client: a form of fields (a field may repeat) and a
// JSON body.
#pragma once

#include "platform/json/json.h"
#include "platform/web/test_client.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace vx::test_support {

inline web::TestRequestOptions form(const std::vector<std::pair<std::string, std::string>>& fields) {
  web::TestRequestOptions options;
  web::MultiDict data;
  for (const auto& [k, v] : fields) data.add(k, v);
  options.form = std::move(data);
  return options;
}

inline web::TestRequestOptions form(std::initializer_list<std::pair<std::string, std::string>> fields) {
  return form(std::vector<std::pair<std::string, std::string>>(fields));
}

inline web::TestRequestOptions json_body(vx::json::Json value) {
  web::TestRequestOptions options;
  options.json = std::move(value);
  return options;
}

}  // namespace vx::test_support
