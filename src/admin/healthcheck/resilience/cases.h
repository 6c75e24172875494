// The resilience suite's test cases. HealthCheckFixtureTest checks that the built-in fixture
// resolves to a store table, loads through the application's subject reader and keeps its fixed
// columns and value domains. HealthCheckResilienceTest drives the chart preview and the chart
// assistant in process, as a signed-in administrator, and checks that an empty result, a refused
// specification, a broken model answer and a provider time-out each get an explicit answer.
// Both always work on the fixture subject and dataset.
#pragma once

#include "admin/healthcheck/unit_test.h"
#include "platform/json/json.h"
#include "platform/web/test_client.h"

#include <memory>
#include <vector>

namespace vx::admin {

class HealthCheckFixtureTest : public unit::TestCase {
 public:
  void test_fixture_target_resolves_and_loads();
  void test_fixture_contract_domains_are_stable();
};

class HealthCheckResilienceTest : public unit::TestCase {
 public:
  void setUp() override;
  void test_preview_chart_empty_result_returns_explicit_message();
  void test_preview_chart_invalid_spec_returns_explicit_message();
  void test_chat_stream_falls_back_to_intent_when_spec_is_malformed();
  void test_chat_stream_returns_504_on_provider_timeout();

  std::unique_ptr<web::TestClient> client;
};

// The two classes with their methods in source order, under the module path
// "app.test_suite.resilience_cases".
const unit::TestCaseClass& health_check_fixture_test_class();
const unit::TestCaseClass& health_check_resilience_test_class();

// The session user of the resilience cases: the first record of the user store, in its order,
// whose "role" is exactly "admin". {"user_id" (its "id", 1 when it has none), "user_code"
// ("admin" when none or empty), "role": "admin", "lang": "tr"}.
vx::json::Json resilience_session(const vx::json::Json& users);

}  // namespace vx::admin
