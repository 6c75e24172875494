// Internal: template text to a parse tree (see ast.h).
#pragma once

#include "platform/templates/ast.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vx::templates::detail {

// Throws TemplateSyntaxError("name:line: message"). Filters and tests must be known when the
// template is parsed: built in, or custom filters for which has_filter answers true.
std::unique_ptr<Template> parse(std::string_view source, std::string name, bool autoescape,
                                const std::function<bool(std::string_view)>& has_filter);

// The built-in filters and tests (nullptr when there is none of that name).
FilterFn find_filter(std::string_view name);
TestFn find_test(std::string_view name);
// Throws TypeError when a built-in test gets more or fewer arguments than it takes.
void check_test_args(std::string_view name, const Args& a);

}  // namespace vx::templates::detail
