// The resilience suite's test cases.
#include "admin/healthcheck/resilience/cases.h"

#include "data/subjects/fixture_dataset.h"
#include "admin/healthcheck/runtime/runtime.h"
#include "ai/gateway/gateway.h"
#include "ai/gateway/provider_call.h"
#include "app/users/current_user.h"
#include "app/users/user_store.h"
#include "platform/frame/records.h"
#include "platform/http/client.h"
#include "platform/py/str.h"
#include "platform/py/str_methods.h"
#include "platform/py/unicode.h"

#include <set>
#include <string>

namespace vx::admin {

using vx::json::Json;

namespace {

// Checks the fixture dataset and the way the application answers awkward requests. The fixture
// tests load the data through the gateway's subject reader and compare its columns and values with
// fixed expectations. The resilience tests send requests through a test client whose session is
// that of an administrator; the two chat tests also put a scripted substitute in the provider slot
// for the length of the request. Helpers build the request bodies and read the error text, and the
// two functions at the end describe the test classes to the runner.
const char* const kModulePath = "app.test_suite.resilience_cases";

// Text cells are taken as they are, others go through str(), so a year stored as the integer 2003
// compares as "2003".
std::string cell_text(const Json& cell) { return cell.is_string() ? cell.get<std::string>() : vx::py::str(cell); }

// Nulls are left out, so a column with gaps has the same set of values as one without.
std::set<std::string> distinct_texts(const frame::Frame& df, const std::string& name) {
  const frame::Column& column = df.column(name);  // a missing column raises: an error, not a failure
  std::set<std::string> out;
  for (std::size_t i = 0; i < df.num_rows(); ++i)
    if (!column.is_null(i)) out.insert(cell_text(frame::cell_json(column, i)));
  return out;
}

// The set orders the values and drops duplicates, so comparing two such arrays depends neither on
// row order nor on the order in a test's list.
Json as_json(const std::set<std::string>& values) { return Json(std::vector<std::string>(values.begin(), values.end())); }

// Reads the frame through the same slot the gateway holds. An unset slot throws, while a reader
// that finds nothing gives nullopt, which the tests check before they use the frame.
std::optional<frame::Frame> load_fixture_frame() {
  const auto& reader = ai::gateway_slots().get_subject_data;
  if (!reader) throw std::logic_error("the application's subject reader is not set up");
  return reader(Json(HEALTH_CHECK_FIXTURE_SUBJECT_ID), std::string(HEALTH_CHECK_FIXTURE_ETL_ID));
}

// The preview request carries the ETL id under "period", unlike the chat request, which uses
// "etl_id".
Json preview_body(Json metric_spec) {
  return Json{{"subject_id", HEALTH_CHECK_FIXTURE_SUBJECT_ID},
              {"period", std::string(HEALTH_CHECK_FIXTURE_ETL_ID)},
              {"metric_spec", std::move(metric_spec)}};
}

// The message asks in Turkish for total sales by city as a bar chart, in line with the scripted
// intent of the fallback test. The dataset is marked as approved and approval is not required, so
// the request does not depend on an approval step.
Json chat_body() {
  return Json{{"message", "Şehre göre toplam satışları bar chart ver"},
              {"subject_id", HEALTH_CHECK_FIXTURE_SUBJECT_ID},
              {"etl_id", std::string(HEALTH_CHECK_FIXTURE_ETL_ID)},
              {"dataset_approved", true},
              {"require_dataset_approval", false},
              {"conversation_history", Json::array()}};
}

web::TestRequestOptions json_request(Json body) {
  web::TestRequestOptions options;
  options.json = std::move(body);
  return options;
}

// The answer's "error" text, lower-cased; empty when the body is no JSON object or has none.
std::string error_text(web::TestResponse& response) {
  // A body that cannot be parsed becomes empty text, so the test fails on its comparison instead
  // of stopping with an exception.
  try {
    Json payload = vx::json::loads(response.body());
    if (!payload.is_object()) return "";
    auto error = payload.find("error");
    if (error == payload.end() || error->is_null()) return "";
    // Expected fragments have to be written in lower case to match.
    return vx::py::lower(cell_text(*error));
  } catch (const std::exception&) {
    return "";
  }
}

// A provider substitute that answers the scripted replies in turn (the last one again after).
ai::ProviderCall scripted_replies(std::vector<std::string> texts) {
  // The texts and the counter sit behind shared pointers, so copies of the callable go on from the
  // same position instead of each starting at the first reply.
  auto replies = std::make_shared<std::vector<std::string>>(std::move(texts));
  auto next = std::make_shared<std::size_t>(0);
  return [replies, next](const std::string&, const std::optional<std::string>&, double) {
    // With two texts the calls use index 0, 1, 1 and so on. The list must hold at least one text,
    // because size() - 1 has no valid index for an empty one.
    const std::size_t i = std::min(*next, replies->size() - 1);
    ++*next;
    return ai::ProviderReply{.text = (*replies)[i], .confidence = 1};
  };
}

using ProviderSlotGuard = unit::SlotGuard<ai::ProviderCall>;

}  // namespace

// Builds the session from the first user record whose role is "admin", using its key as the user
// code. Without such a record the session falls back to id 1 and code "admin"; a record without an
// id keeps its own code and gets id 1.
Json resilience_session(const Json& users) {
  Json record = Json::object();
  std::string code;
  if (users.is_object()) {
    for (auto it = users.begin(); it != users.end(); ++it) {
      if (it.value().is_object() && it.value().contains("role") && it.value()["role"] == "admin") {
        code = it.key();
        record = it.value();
        break;
      }
    }
  }
  // Role and language are fixed, whatever the record says; the tests compare some answers with
  // Turkish fragments.
  return Json{{"user_id", record.contains("id") ? record["id"] : Json(1)},
              {"user_code", code.empty() ? std::string("admin") : code},
              {"role", "admin"},
              {"lang", "tr"}};
}

// Resolves the fixture in the local store first, then loads it through the application's reader,
// so both routes have to know the same subject and ETL id.
void HealthCheckFixtureTest::test_fixture_target_resolves_and_loads() {
  const Json target = resolve_health_check_fixture_target(local_fixture_store());
  assertEqual(target.at("subject_id"), HEALTH_CHECK_FIXTURE_SUBJECT_ID);
  assertEqual(target.at("etl_id"), std::string(HEALTH_CHECK_FIXTURE_ETL_ID));
  assertTrue(target.at("table_name").is_string() && !target.at("table_name").get<std::string>().empty(), "table_name");
  assertGreater(target.at("row_count").get<double>(), 0);
  const auto df = load_fixture_frame();
  // Has to come before the next line, which dereferences the optional.
  assertTrue(df.has_value(), "the fixture frame");
  assertFalse(df->empty(), "the fixture frame's emptiness");
  std::set<std::string> names;
  // Names are lower-cased before the lookup, so a column "OrderDate" meets the required
  // "orderdate".
  for (const auto& name : df->columns()) names.insert(vx::py::lower(name));
  for (const char* required : {"status", "orderdate", "country", "productline", "city", "sales"})
    assertTrue(names.count(required) > 0, std::string("column ") + required);
}

// Pins the exact sets of statuses, countries and years: one value more or less fails the test.
// Product lines only need three distinct values, and sales only a positive sum. Other tests rely
// on these values, so a change to the dataset has to be matched here.
void HealthCheckFixtureTest::test_fixture_contract_domains_are_stable() {
  const auto df = load_fixture_frame();
  assertTrue(df.has_value(), "the fixture frame");
  assertFalse(df->empty(), "the fixture frame's emptiness");
  assertEqual(as_json(distinct_texts(*df, "status")), as_json({"Shipped", "Cancelled", "Resolved"}));
  assertEqual(as_json(distinct_texts(*df, "country")), as_json({"France", "USA", "Germany"}));
  assertEqual(as_json(distinct_texts(*df, "std_year")), as_json({"2003", "2004"}));
  assertGreaterEqual(static_cast<double>(distinct_texts(*df, "productline").size()), 3);
  const frame::Column& sales = df->column("sales");
  double total = 0;
  for (std::size_t i = 0; i < df->num_rows(); ++i) {
    // Null and non-numeric cells add nothing, so a sales column without numbers leaves the total
    // at 0 and fails the last check.
    if (sales.is_null(i)) continue;
    const Json cell = frame::cell_json(sales, i);
    if (cell.is_number()) total += cell.get<double>();
  }
  assertGreater(total, 0.0);
}

// Creates the client on the running application and copies each field of the administrator session
// into it. APP_MAIN is dereferenced here, so the suite runtime must be set up beforehand.
void HealthCheckResilienceTest::setUp() {
  client = std::make_unique<web::TestClient>(*suite_runtime().APP_MAIN);
  const Json session_user = resilience_session(users::load_users());
  client->session_transaction([&](web::Session& session) {
    for (auto it = session_user.begin(); it != session_user.end(); ++it) session.set(it.key(), it.value());
  });
}

// Filters on the year 2099, while the fixture holds 2003 and 2004, so the request is well formed
// but selects no rows. The answer must be a 400 with a message, not an empty chart.
void HealthCheckResilienceTest::test_preview_chart_empty_result_returns_explicit_message() {
  web::TestResponse response = client->post(
      "/api/preview_chart",
      json_request(preview_body(Json{{"chart_family", "bar"},
                                     {"x_dimension", "city"},
                                     {"base_filters", Json::array({{{"column", "std_year"}, {"operator", "="}, {"value", "2099"}}})},
                                     {"measure_requests", Json::array({{{"label", "record_count"}, {"column", "*"}, {"aggregation", "count"}}})}})));
  assertEqual(response.status(), 400);
  // The fragment stops before the end of the word, so the test does not depend on the ending.
  assertIn("veri bulunamad", error_text(response));
}

// City and sales are columns the fixture test requires, which leaves the chart family "radar" as
// the value to be refused.
void HealthCheckResilienceTest::test_preview_chart_invalid_spec_returns_explicit_message() {
  web::TestResponse response = client->post(
      "/api/preview_chart",
      json_request(preview_body(Json{{"chart_family", "radar"},
                                     {"x_dimension", "city"},
                                     {"measure_requests", Json::array({{{"label", "sales"}, {"column", "sales"}, {"aggregation", "sum"}}})}})));
  assertEqual(response.status(), 400);
  assertIn("metric spec", error_text(response));
}

void HealthCheckResilienceTest::test_chat_stream_falls_back_to_intent_when_spec_is_malformed() {
  // The intent answer is the chart intent itself; the specification answer holds no JSON. The
  // whole streamed body is read while the substitute is in place, so the specification stage
  // meets the substitute and never the configured provider.
  const Json intent{{"response_mode", "chart"},
                    {"chart_intent", {{"edit_mode", "rebuild"},
                                      {"chart_family", "bar"},
                                      {"x_dimension", "city"},
                                      {"measure_requests", Json::array({{{"label", "sales"}, {"column", "sales"}, {"aggregation", "sum"}}})}}}};
  // Declared outside the block so that the results outlive the provider guard and are checked
  // after its scope has ended.
  std::optional<Json> spec;
  int status = 0;
  {
    // The first provider call gets the intent, the second and later ones get "not-json".
    ProviderSlotGuard provider(ai::replace_provider_call, scripted_replies({intent.dump(), "not-json"}));
    web::TestResponse response = client->post("/api/chat_stream", json_request(chat_body()));
    status = response.status();
    // Called for its effect of reading the stream to the end; the text itself is not used.
    response.body();
    spec = decode_metric_spec_header(response);
  }
  assertEqual(status, 200);
  assertTrue(spec.has_value() && spec->is_object(), "the answer's metric specification");
  // A missing key reads as null and fails the comparison instead of throwing. "bar" and "city"
  // stand in the scripted intent, while the other reply offers no specification at all.
  assertEqual(spec->value("chart_family", Json(nullptr)), "bar");
  assertEqual(spec->value("x_dimension", Json(nullptr)), "city");
}

// The substitute throws on each call, so the request meets a timeout at once, without any waiting.
// Status and error text are taken while the substitute is in place and checked afterwards.
void HealthCheckResilienceTest::test_chat_stream_returns_504_on_provider_timeout() {
  int status = 0;
  std::string error;
  {
    ProviderSlotGuard provider(ai::replace_provider_call,
                               [](const std::string&, const std::optional<std::string>&, double) -> ai::ProviderReply {
                                 throw http::TimeoutError("provider timeout");
                               });
    web::TestResponse response = client->post("/api/chat_stream", json_request(chat_body()));
    status = response.status();
    error = error_text(response);
  }
  assertEqual(status, 504);
  assertIn("zaman aşım", error);
}

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. Each entry pairs a reported name with its method; a new test needs an entry here as well
// as its declaration.
const unit::TestCaseClass& health_check_fixture_test_class() {
  static const unit::TestCaseClass cls = unit::test_case_class<HealthCheckFixtureTest>(
      kModulePath, "HealthCheckFixtureTest",
      {{"test_fixture_target_resolves_and_loads", &HealthCheckFixtureTest::test_fixture_target_resolves_and_loads},
       {"test_fixture_contract_domains_are_stable", &HealthCheckFixtureTest::test_fixture_contract_domains_are_stable}});
  return cls;
}

// Works like the function above for the request tests, under the same module path.
const unit::TestCaseClass& health_check_resilience_test_class() {
  using T = HealthCheckResilienceTest;
  static const unit::TestCaseClass cls = unit::test_case_class<T>(
      kModulePath, "HealthCheckResilienceTest",
      {{"test_preview_chart_empty_result_returns_explicit_message", &T::test_preview_chart_empty_result_returns_explicit_message},
       {"test_preview_chart_invalid_spec_returns_explicit_message", &T::test_preview_chart_invalid_spec_returns_explicit_message},
       {"test_chat_stream_falls_back_to_intent_when_spec_is_malformed", &T::test_chat_stream_falls_back_to_intent_when_spec_is_malformed},
       {"test_chat_stream_returns_504_on_provider_timeout", &T::test_chat_stream_returns_504_on_provider_timeout}});
  return cls;
}

}  // namespace vx::admin
