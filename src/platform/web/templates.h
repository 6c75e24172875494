// What the framework needs of a template engine: render a named template over a Json context,
// looked up in the application's and the route groups' template folders.
#pragma once

#include "platform/json/json.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::web {

using vx::json::Json;

struct TemplateLoader {
  // The application's template folder first, then the route groups' folders in registration order.
  std::vector<std::filesystem::path> search_path;
  // Changed template files are picked up without a restart.
  bool auto_reload = false;
};

// Called from many request threads at once: implementations must be thread-safe. Templates
// reach url_for, get_flashed_messages and the session through the request-scoped functions of
// context.h, which work while render() runs.
class TemplateRenderer {
 public:
  virtual ~TemplateRenderer() = default;
  // Renders template `name` (a "/"-separated relative name) found first along loader.search_path.
  virtual std::string render(std::string_view name, const Json& context, const TemplateLoader& loader) = 0;
  // The same over a context the renderer may take apart (the framework's merged context, built
  // for this one rendering). Renders a copy unless overridden.
  virtual std::string render_owned(std::string_view name, Json&& context, const TemplateLoader& loader) {
    return render(name, context, loader);
  }
  // The same with the application's constants (App::context_constant), seen under the context's
  // own values: a key of the context wins. Copies them into the context unless overridden.
  using Constants = std::vector<std::pair<std::string, std::shared_ptr<const Json>>>;
  virtual std::string render_with_constants(std::string_view name, Json&& context, const Constants& constants,
                                            const TemplateLoader& loader) {
    for (const auto& [key, value] : constants)
      if (context.is_object() && !context.contains(key)) context[key] = *value;
    return render_owned(name, std::move(context), loader);
  }
};

}  // namespace vx::web
