// The health-check unit-test framework.
#include "admin/healthcheck/unit_test.h"

#include <cmath>
#include <exception>
#include <sstream>

namespace vx::admin::unit {

using vx::json::Json;

namespace {

// Used for messages only, the comparisons themselves work on the full doubles. Default stream
// formatting keeps six significant digits, so 1234567 reads as 1.23457e+06 and two close values
// can look the same in a failure text.
std::string number_text(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Rethrows to recover the type, since an exception_ptr can't be inspected directly. The pointer
// must not be null; step passes the exception it is handling at that moment.
std::string exception_text(std::exception_ptr exc) {
  try {
    std::rethrow_exception(exc);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Runs one step, recording what it raises; true when it ended normally.
bool step(const std::string& test_name, const std::function<void()>& body, TestResult& result) {
  try {
    body();
    // Both special types derive from std::runtime_error, so their handlers have to stay ahead of
    // the catch-all, or every failed assertion and skip would be recorded as an error.
    return true;
  } catch (const AssertionFailure& e) {
    result.failures.emplace_back(test_name, std::string("AssertionError: ") + e.what());
  } catch (const SkipTest& e) {
    result.skips.emplace_back(test_name, e.what());
  } catch (...) {
    result.errors.emplace_back(test_name, "Error: " + exception_text(std::current_exception()));
  }
  return false;
}

}  // namespace

void TestCase::assertTrue(bool value, const std::string& what) const {
  if (!value) throw AssertionFailure(what + " is not true");
}
void TestCase::assertFalse(bool value, const std::string& what) const {
  if (value) throw AssertionFailure(what + " is not false");
}
void TestCase::assertEqual(const Json& first, const Json& second) const {
  if (first != second)
    throw AssertionFailure(vx::json::dumps(first, {.ensure_ascii = false}) +
                           " != " + vx::json::dumps(second, {.ensure_ascii = false}));
}
void TestCase::assertGreater(double first, double second) const {
  // Written as a negated comparison so that a NaN on either side fails the assertion, where first
  // <= second would let it pass.
  if (!(first > second)) throw AssertionFailure(number_text(first) + " not greater than " + number_text(second));
}
void TestCase::assertGreaterEqual(double first, double second) const {
  if (!(first >= second))
    throw AssertionFailure(number_text(first) + " not greater than or equal to " + number_text(second));
}
void TestCase::assertIn(const std::string& member, const std::string& container) const {
  // An empty member is found at position 0 of any container, so it passes.
  if (container.find(member) == std::string::npos)
    throw AssertionFailure("'" + member + "' not found in '" + container + "'");
}
void TestCase::fail(const std::string& message) const { throw AssertionFailure(message); }
void TestCase::skipTest(const std::string& reason) const { throw SkipTest(reason); }

bool TestCaseClass::has(const std::string& method) const {
  for (const auto& [name, body] : methods)
    if (name == method) return true;
  return false;
}

void run(const TestSuite& suite, TestResult& result) {
  for (const Test& test : suite) {
    const std::string test_name = test.cls->module_path + "." + test.cls->name + "." + test.method;
    // Counted before the instance is made, so a test whose construction or set-up fails still
    // counts as run.
    ++result.tests_run;
    std::unique_ptr<TestCase> instance;
    if (!step(test_name, [&] { instance = test.cls->make(); }, result)) continue;
    // Leaving here skips tear-down as well as the method: a set-up that throws halfway must
    // release what it took itself.
    if (!step(test_name, [&] { instance->setUp(); }, result)) continue;
    for (const auto& [name, body] : test.cls->methods) {
      if (name != test.method) continue;
      // The init-capture gives the lambda a plain reference to the structured binding, without
      // copying the stored function.
      step(test_name, [&, &body = body] { body(*instance); }, result);
      break;
    }
    // Runs whatever the method did, and its own exception adds a second entry for the same test.
    step(test_name, [&] { instance->tearDown(); }, result);
  }
}

// Texts are grouped by kind, not by time. If a method fails an assertion and its tear-down then
// throws, the status is "error" and the list holds the assertion text first, the error text
// second.
std::pair<std::string, std::vector<std::string>> status_of(const TestResult& result) {
  std::vector<std::string> issues;
  for (const auto& [test, text] : result.failures) issues.push_back(text);
  for (const auto& [test, text] : result.errors) issues.push_back(text);
  for (const auto& [test, text] : result.skips) issues.push_back(text);
  if (!result.errors.empty()) return {"error", issues};
  if (!result.failures.empty()) return {"failed", issues};
  if (!result.skips.empty()) return {"skipped", issues};
  return {"passed", issues};
}

// The cast truncates toward zero: 1999 microseconds give 1, and anything under a millisecond gives
// 0.
std::int64_t whole_ms(std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point ended) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(ended - started).count();
}

}  // namespace vx::admin::unit
