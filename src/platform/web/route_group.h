// A named set of URL rules with a URL prefix, a template folder and hooks of its own, added to
// an application in one piece.
#pragma once

#include "platform/web/handlers.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vx::web {

class RouteGroup {
 public:
  // Endpoints become "<name>.<endpoint>"; rules are prefixed with `url_prefix`.
  explicit RouteGroup(std::string name, std::string url_prefix = "", std::filesystem::path template_folder = {});

  void route(std::string_view rule, std::vector<std::string> methods, std::string endpoint, Handler handler);
  // Another rule for an endpoint of this group (its handler is reused).
  void add_rule(std::string_view rule, std::vector<std::string> methods, std::string endpoint);

  // Hooks and processors that run only for requests of this group's rules, after (before-hooks,
  // processors) or before (after-hooks, teardown) the application's own.
  void before_request(BeforeRequestHook hook) { before_.push_back(std::move(hook)); }
  void after_request(AfterRequestHook hook) { after_.push_back(std::move(hook)); }
  void teardown_request(TeardownHook hook) { teardown_.push_back(std::move(hook)); }
  void context_processor(ContextProcessor processor) { processors_.push_back(std::move(processor)); }

  const std::string& name() const { return name_; }
  const std::string& url_prefix() const { return url_prefix_; }
  const std::filesystem::path& template_folder() const { return template_folder_; }

 private:
  friend class App;
  struct RuleEntry {
    std::string rule;
    std::vector<std::string> methods;
    std::string endpoint;
    Handler handler;  // empty for add_rule
  };
  std::string name_, url_prefix_;
  std::filesystem::path template_folder_;
  std::vector<RuleEntry> rules_;
  std::vector<BeforeRequestHook> before_;
  std::vector<AfterRequestHook> after_;
  std::vector<TeardownHook> teardown_;
  std::vector<ContextProcessor> processors_;
};

}  // namespace vx::web
