// The template engine behind the web framework's renderer interface: the application's and the
// route groups' template folders become the engine's loader folders, and templates get the
// request-scoped helpers (url_for, get_flashed_messages) and the callables bound per rendering.
#pragma once

#include "platform/templates/environment.h"
#include "platform/web/app.h"
#include "platform/web/templates.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

namespace vx::server {

using vx::json::Json;

// Makes a template function for one rendering from its merged context, e.g. the translator of
// the context's language. Context processors can only hand over values; this is how they hand
// over callables. A function without `find` is called as a plain Function.
using ContextFunction = std::function<templates::LookupFunction(const Json& context)>;

class TemplateBridge final : public web::TemplateRenderer {
 public:
  TemplateBridge();
  ~TemplateBridge() override;

  // Registered before serving. A value of the same name passed to the template wins.
  void add_context_function(std::string name, ContextFunction make);

  std::string render(std::string_view name, const Json& context, const web::TemplateLoader& loader) override;
  std::string render_owned(std::string_view name, Json&& context, const web::TemplateLoader& loader) override;
  std::string render_with_constants(std::string_view name, Json&& context, const Constants& constants,
                                    const web::TemplateLoader& loader) override;

 private:
  // Built on the first rendering: by then every route group has brought its folder.
  const templates::Environment& environment(const web::TemplateLoader& loader);

  // The URLs of endpoints named without values, or with a few texts and whole numbers (a chart's
  // id), per application and route table.
  class PlainUrls {
   public:
    PlainUrls();
    std::string url(std::string_view endpoint);
    // `args` names an endpoint of the application and plain values; the URL is kept under `key`,
    // which tells apart every endpoint and set of values.
    std::string url(std::string_view key, const templates::CallArgs& args);

    struct Hash {
      using is_transparent = void;
      std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };

   private:
    template <class Build>
    std::string kept(std::string_view key, Build build);
    static constexpr std::size_t kMaxUrls = 1024;  // endpoints are the route table's names
    const std::uint64_t id_;  // never the same for two tables, so a thread's copy is never taken for another's
  };

  // The URLs of endpoints named alone, of one application and route table, each kept where it
  // stays while the table lives: what a url_for('login') written in a template finds once per
  // template (the renderings' url_for is a lookup function of the table's generation).
  class EndpointUrls {
   public:
    EndpointUrls(const web::App* app, std::size_t rules);
    // The URL of `endpoint`; nullptr for a name that is not plainly an endpoint of the
    // application or that has no URL (url_for then answers as it does).
    const Json* find(std::string_view endpoint);
    bool serves(const web::App* app, std::size_t rules) const { return app == app_ && rules == rules_; }
    const std::uint64_t generation;

   private:
    const web::App* const app_;
    const std::size_t rules_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<const Json>, PlainUrls::Hash, std::equal_to<>> urls_;
    static constexpr std::size_t kMaxUrls = 1024;
  };
  // The table of the current application and route table.
  std::shared_ptr<EndpointUrls> endpoint_urls();
  templates::CallResult url_for_call(const templates::CallArgs& args);

  // Pages rendered before from the same inputs, written again as they were (template_bridge.cpp).
  struct RenderMemos;
  struct MemoInputs;
  std::optional<std::string> remembered(const MemoInputs& inputs);
  void remember(MemoInputs&& inputs, const std::string& text);

  std::once_flag built_;
  std::shared_ptr<RenderMemos> memos_;
  PlainUrls plain_urls_;
  std::mutex endpoint_urls_mutex_;
  std::shared_ptr<EndpointUrls> endpoint_urls_;
  std::unique_ptr<templates::Environment> env_;
  std::vector<std::pair<std::string, ContextFunction>> context_functions_;
};

}  // namespace vx::server
