// The small unit-test framework the health-check suites run inside the server: test-case
// classes with named methods, one test instance per method, a result that records failures,
// errors and skips as (test name, text) pairs in the order they happened, and guards that put a
// replaced process-wide slot back on every way out of a block.
//
// A failed assertion is a failure, a SkipTest a skip, any other exception an error. set-up,
// the method and tear-down each record what they raise; a failing set-up skips the method,
// tear-down always runs once set-up has run.
#pragma once

#include "platform/json/json.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vx::admin::unit {

struct AssertionFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct SkipTest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TestCase {
 public:
  virtual ~TestCase() = default;
  virtual void setUp() {}
  virtual void tearDown() {}

  void assertTrue(bool value, const std::string& what = "value") const;
  void assertFalse(bool value, const std::string& what = "value") const;
  void assertEqual(const vx::json::Json& first, const vx::json::Json& second) const;
  void assertGreater(double first, double second) const;
  void assertGreaterEqual(double first, double second) const;
  void assertIn(const std::string& member, const std::string& container) const;
  void fail(const std::string& message) const;
  void skipTest(const std::string& reason) const;
};

// A test-case class: how to make an instance and its test methods by name, in source order.
struct TestCaseClass {
  std::string module_path;
  std::string name;
  std::function<std::unique_ptr<TestCase>()> make;
  std::vector<std::pair<std::string, std::function<void(TestCase&)>>> methods;

  bool has(const std::string& method) const;
};

// Describes a test-case class whose instances are `T` and whose methods are members of `T`.
template <typename T>
TestCaseClass test_case_class(std::string module_path, std::string name,
                              std::vector<std::pair<std::string, void (T::*)()>> methods) {
  TestCaseClass cls{std::move(module_path), std::move(name), [] { return std::make_unique<T>(); }, {}};
  for (auto& [method_name, member] : methods)
    cls.methods.emplace_back(method_name, [member](TestCase& test) { (static_cast<T&>(test).*member)(); });
  return cls;
}

struct Test {
  const TestCaseClass* cls = nullptr;
  std::string method;
};
using TestSuite = std::vector<Test>;

struct TestResult {
  std::vector<std::pair<std::string, std::string>> failures, errors, skips;
  int tests_run = 0;
};

// Runs each test of the suite on a fresh instance; nothing a test raises leaves this call.
void run(const TestSuite& suite, TestResult& result);

// "passed", "failed", "error" or "skipped" of one test's result, with its texts: failures, then
// errors, then skips. An error outranks a failure, a failure a skip: a recorded failure is
// never hidden by a later skip.
std::pair<std::string, std::vector<std::string>> status_of(const TestResult& result);

// Puts `substitute` into a slot through the slot's own replace function for the life of the
// guard; the slot's earlier value is put back however the block is left.
template <typename Slot>
class SlotGuard {
 public:
  using Replace = Slot (*)(Slot);
  SlotGuard(Replace replace, Slot substitute) : replace_(replace), previous_(replace(std::move(substitute))) {}
  ~SlotGuard() { replace_(std::move(previous_)); }
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;

 private:
  Replace replace_;
  Slot previous_;
};

// Wall-clock milliseconds between two readings, the fraction dropped.
std::int64_t whole_ms(std::chrono::steady_clock::time_point started, std::chrono::steady_clock::time_point ended);

}  // namespace vx::admin::unit
