// A named set of URL rules added to an application in one piece.
#include "platform/web/route_group.h"

#include <stdexcept>

namespace vx::web {

// Rules are gathered in call order as plain data, without parsing: both ways of adding append to
// one list. The constructor refuses a name with a dot because the dot separates group and endpoint
// in the full endpoint name.
RouteGroup::RouteGroup(std::string name, std::string url_prefix, std::filesystem::path template_folder)
    : name_(std::move(name)), url_prefix_(std::move(url_prefix)), template_folder_(std::move(template_folder)) {
  if (name_.empty() || name_.find('.') != std::string::npos)
    throw std::invalid_argument("Route group name '" + name_ + "' must be non-empty and without '.'");
}

void RouteGroup::route(std::string_view rule, std::vector<std::string> methods, std::string endpoint,
                       Handler handler) {
  // An empty handler is the mark of an add_rule entry, so it is refused here.
  if (!handler) throw std::invalid_argument("Route '" + std::string(rule) + "' needs a handler");
  rules_.push_back({std::string(rule), std::move(methods), std::move(endpoint), std::move(handler)});
}

void RouteGroup::add_rule(std::string_view rule, std::vector<std::string> methods, std::string endpoint) {
  rules_.push_back({std::string(rule), std::move(methods), std::move(endpoint), nullptr});
}

}  // namespace vx::web
