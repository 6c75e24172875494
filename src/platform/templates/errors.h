// Errors of loading, parsing and rendering templates. Messages start with "name:line: " where the
// place is known, e.g. "users.html:12: unexpected 'endfor'".
#pragma once

#include <stdexcept>
#include <string>

namespace vx::templates {

// Any failure while rendering: undefined callables, bad operands, failing filters or functions.
class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The template text is not valid template syntax.
class TemplateSyntaxError : public TemplateError {
 public:
  using TemplateError::TemplateError;
};

// No loader folder holds the named template (or the name would leave the folders).
class TemplateNotFound : public TemplateError {
 public:
  TemplateNotFound(const std::string& message, std::string name)
      : TemplateError(message), name_(std::move(name)) {}
  const std::string& name() const noexcept { return name_; }

 private:
  std::string name_;
};

}  // namespace vx::templates
